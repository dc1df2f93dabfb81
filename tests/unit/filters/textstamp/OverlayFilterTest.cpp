// TextStamp as a filter: registration, the types it takes, pass-through of frames and
// sample properties, the settings interface, and settings changed while frames stream.
#include "TextStampFixture.h"

#include "support/WaitFor.h"

#include <atomic>
#include <cstring>
#include <thread>

using namespace FilterTests;
using DShow::ComPtr;

namespace {

// Registry keys looked up under HKEY_CLASSES_ROOT: classKey is the class entry whose default value
// and InprocServer32 subkey are checked, and mapperKey is the instance entry holding the
// FriendlyName and FilterData values.
const wchar_t classKey[] = L"CLSID\\{ADD6A365-6983-4201-BE90-1F0513D79496}";
const wchar_t mapperKey[] =
    L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\{ADD6A365-6983-4201-BE90-1F0513D79496}";

// Full path of TextStamp.dll, resolved against the current directory; regsvr32 is handed this
// path, and the InprocServer32 value it writes must name the same file.
std::wstring DllPath()
{
    wchar_t path[MAX_PATH];
    GetFullPathNameW(L"TextStamp.dll", MAX_PATH, path, nullptr);
    return path;
}

// Runs regsvr32 with the given switches on the quoted DLL path, waits for it to exit and returns
// its exit code. CreateProcessW may write into the command line, so it gets the string's own
// buffer rather than a literal. If the process cannot start, 0xFFFFFFFF comes back, which fails
// the tests' check for 0.
DWORD RunRegsvr32(const std::wstring& arguments)
{
    std::wstring line = L"regsvr32.exe " + arguments + L" \"" + DllPath() + L"\"";
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return 0xFFFFFFFF;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return code;
}

// Reads a REG_SZ value from HKEY_CLASSES_ROOT, or the key's default value when name is null. Any
// failure, including a value too long for the 1024-byte buffer, becomes the text <missing>, so a
// test shows a plain mismatch instead of a separate error.
std::wstring ReadText(const wchar_t* key, const wchar_t* name)
{
    wchar_t value[512] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
        return L"<missing>";
    return value;
}

bool KeyExists(const wchar_t* key)
{
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

TEST_F(TextStampTest, Regsvr32RegistersTheFilterAndUnregisteringLeavesNothing)
{
    // The /s switch keeps regsvr32 silent so no dialog blocks the test; registration must succeed
    // before anything is read back.
    ASSERT_EQ(0u, RunRegsvr32(L"/s"));
    EXPECT_EQ(L"TextStamp Filter", ReadText(classKey, nullptr));
    std::wstring server = std::wstring(classKey) + L"\\InprocServer32";
    // Paths are compared without regard to case, as Windows treats them.
    EXPECT_EQ(0, _wcsicmp(DllPath().c_str(), ReadText(server.c_str(), nullptr).c_str()));
    EXPECT_EQ(L"Both", ReadText(server.c_str(), L"ThreadingModel"));
    EXPECT_EQ(L"Halvorn Text & Image Overlay Filter", ReadText(mapperKey, L"FriendlyName"));
    BYTE data[512] = {};
    DWORD size = sizeof(data);
    ASSERT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, mapperKey, L"FilterData", RRF_RT_REG_BINARY, nullptr,
                                          data, &size));
    DWORD merit = 0;
    // The merit is read as the DWORD at byte offset 4 of the FilterData blob.
    std::memcpy(&merit, data + 4, sizeof(merit));
    EXPECT_EQ(0x00200000u, merit);
    {
        // In its own scope so the instance made through the registry is released before the DLL is
        // unregistered; unlike NewFilter, CoCreateInstance goes through the registration just
        // written.
        ComPtr<IBaseFilter> created;
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_TextStamp, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                         reinterpret_cast<void**>(created.Address())));
    }

    ASSERT_EQ(0u, RunRegsvr32(L"/u /s"));
    EXPECT_FALSE(KeyExists(classKey));
    EXPECT_FALSE(KeyExists(mapperKey));
}

TEST_F(TextStampTest, TheVersionResourceMarksTheModuleSelfRegistering)
{
    std::wstring path = DllPath();
    DWORD ignored = 0;
    DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
    void* value = nullptr;
    UINT length = 0;
    // Only the presence of the OLESelfRegister string is tested, not its value.
    EXPECT_TRUE(VerQueryValueW(block.data(), L"\\StringFileInfo\\040904b0\\OLESelfRegister", &value, &length));
    // The root query yields the fixed file information, whose version is checked in both its most
    // and least significant halves.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", &value, &length));
    auto* fixed = static_cast<VS_FIXEDFILEINFO*>(value);
    EXPECT_EQ(0x00020000u, fixed->dwFileVersionMS);
    EXPECT_EQ(0u, fixed->dwFileVersionLS);
}

// One input type the filter must refuse, with a bit count that fits its subtype.
struct RefusedType {
    const char* name;
    GUID subtype;
    WORD bitCount;
};

TEST_F(TextStampTest, InputsOtherThanRgb24AreRefused)
{
    const RefusedType cases[] = {
        {"RGB32", MEDIASUBTYPE_RGB32, 32},
        {"YUY2", MEDIASUBTYPE_YUY2, 16},
        {"UYVY", MEDIASUBTYPE_UYVY, 16},
    };
    auto filter = NewFilter();
    auto input = FindPin(filter.Get(), PINDIR_INPUT);
    for (const RefusedType& refused : cases) {
        SCOPED_TRACE(refused.name);
        // A 16x8 frame of the refused subtype; RGB24 of the same size is accepted below, so the
        // refusal rests on the subtype alone.
        DShow::MediaType type = VideoType(refused.subtype, 16, 8, refused.bitCount);
        EXPECT_EQ(S_FALSE, input->QueryAccept(&type));
        // A source with no frames: only its output pin is used, so that a real connection attempt
        // is made beside QueryAccept.
        auto source = ComPtr<FrameSource>::Share(new FrameSource(type, {}));
        EXPECT_TRUE(FAILED(source->Output()->Connect(input.Get(), nullptr)));
        ComPtr<IPin> other;
        // A refused Connect must leave the input pin unconnected, not half joined.
        EXPECT_EQ(VFW_E_NOT_CONNECTED, input->ConnectedTo(other.Address()));
    }
    DShow::MediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24, 16, 8, 24);
    EXPECT_EQ(S_OK, input->QueryAccept(&rgb24));
}

TEST_F(TextStampTest, AnOutputTypeOtherThanTheInputTypeIsRefused)
{
    auto filter = NewFilter();
    DShow::MediaType rgb24 = VideoType(MEDIASUBTYPE_RGB24, 16, 8, 24);
    auto source = ComPtr<FrameSource>::Share(new FrameSource(rgb24, {}));
    auto input = FindPin(filter.Get(), PINDIR_INPUT);
    auto output = FindPin(filter.Get(), PINDIR_OUTPUT);
    // Connecting the input as 16x8 RGB24 fixes the one type the output then accepts.
    ASSERT_EQ(S_OK, source->Output()->Connect(input.Get(), nullptr));
    DShow::MediaType taller = VideoType(MEDIASUBTYPE_RGB24, 16, 9, 24);
    DShow::MediaType rgb32 = VideoType(MEDIASUBTYPE_RGB32, 16, 8, 32);
    // One type differs only in height, the other only in subtype, and each is refused.
    EXPECT_EQ(S_FALSE, output->QueryAccept(&taller));
    EXPECT_EQ(S_FALSE, output->QueryAccept(&rgb32));
    EXPECT_EQ(S_OK, output->QueryAccept(&rgb24));
    // Both ends are disconnected, because IPin::Disconnect clears only the pin it is called on,
    // and these pins were joined outside any graph.
    source->Output()->Disconnect();
    input->Disconnect();
}

TEST_F(TextStampTest, WithDefaultSettingsEveryFrameAndItsPropertiesPassUnchanged)
{
    const int width = 33;  // rows padded to 4 bytes
    const int height = 7;
    std::vector<TestFrame> frames;
    for (int index = 0; index < 4; ++index) {
        TestFrame frame;
        frame.bytes.resize(FrameBytes(width, height, 24));
        // Pixel bytes vary; the rows' padding bytes are zero, as the filter leaves them.
        const size_t stride = FrameBytes(width, 1, 24);
        // Only pixel bytes take the varying pattern: at % stride is the byte's place within its
        // row, and places from width*3 on are padding. With a stride of 100, bytes 0 to 98 of each
        // row are pixels and byte 99 stays zero.
        for (size_t at = 0; at < frame.bytes.size(); ++at)
            frame.bytes[at] = at % stride < static_cast<size_t>(width) * 3 ? static_cast<BYTE>(at * 7 + index * 31) : 0;
        // Frames are 400000 units long and back to back from 1000; frame 2, for example, runs from
        // 801000 to 1201000.
        frame.start = 1000 + index * 400000;
        frame.stop = frame.start + 400000;
        // The flags vary so each one comes through both set and clear: media times on frames 0 and
        // 2, sync point on all but frame 1, discontinuity only on frame 2, preroll only on frame
        // 3.
        frame.hasMediaTime = index % 2 == 0;
        frame.mediaStart = index;
        frame.mediaStop = index + 1;
        frame.syncPoint = index != 1;
        frame.discontinuity = index == 2;
        frame.preroll = index == 3;
        frames.push_back(frame);
    }
    auto filter = NewFilter();
    auto samples = Run(filter.Get(), VideoType(MEDIASUBTYPE_RGB24, width, height, 24), frames);
    ASSERT_EQ(frames.size(), samples.size());
    for (size_t index = 0; index < frames.size(); ++index) {
        SCOPED_TRACE(index);
        const TestFrame& sent = frames[index];
        const GrabbedSample& got = samples[index];
        EXPECT_EQ(sent.bytes, got.bytes);
        // The length covers the whole frame, row padding included.
        EXPECT_EQ(static_cast<long>(sent.bytes.size()), got.length);
        EXPECT_TRUE(SUCCEEDED(got.timeResult));
        EXPECT_EQ(sent.start, got.start);
        EXPECT_EQ(sent.stop, got.stop);
        // Media times are compared only on frames that carried them; on the others the grabbed
        // sample must not report S_OK for them.
        EXPECT_EQ(sent.hasMediaTime, got.mediaTimeResult == S_OK);
        if (sent.hasMediaTime) {
            EXPECT_EQ(sent.mediaStart, got.mediaStart);
            EXPECT_EQ(sent.mediaStop, got.mediaStop);
        }
        EXPECT_EQ(sent.syncPoint, got.syncPoint);
        EXPECT_EQ(sent.discontinuity, got.discontinuity);
        EXPECT_EQ(sent.preroll, got.preroll);
    }
}

TEST_F(TextStampTest, TopDownFramesPassUnchangedToo)
{
    // A top-down 20x6 picture with one odd pixel at (0, 0), which in top-down order lies at the
    // start of the buffer; flipping the rows would move it into the last row.
    Picture picture(20, 6, true, Pixel{1, 2, 3});
    picture.Set(0, 0, Pixel{250, 0, 0});
    auto filter = NewFilter();
    EXPECT_EQ(picture.bytes, RunPicture(filter.Get(), picture));
}

TEST_F(TextStampTest, EveryItemStartsFromItsDefaults)
{
    auto filter = NewFilter();
    ComPtr<IOverlaySettingsView> view;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IOverlaySettingsView, reinterpret_cast<void**>(view.Address())));
    // Every item index, not just the first, must report the same defaults.
    for (int index = 0; index < overlayItemCount; ++index) {
        SCOPED_TRACE(index);
        OverlayItemSettings item;
        ASSERT_EQ(S_OK, view->GetItemSettings(index, &item));
        EXPECT_STREQ("Arial", item.fontFamily);
        EXPECT_EQ(20, item.fontSize);
        EXPECT_EQ(255, item.textColor.red);
        EXPECT_EQ(0, item.textColor.green + item.textColor.blue);
        EXPECT_EQ(255, item.outlineColor.green);
        EXPECT_EQ(0, item.outlineColor.red + item.outlineColor.blue);
        EXPECT_EQ(255, item.fillColor.red);
        EXPECT_EQ(0, item.fillColor.green + item.fillColor.blue);
        EXPECT_EQ(0, item.textStyle);
        EXPECT_EQ(0, item.fontStyle);
        EXPECT_EQ(255, item.textOpacity);
        EXPECT_EQ(0, item.textX + item.textY + item.imageX + item.imageY);
        EXPECT_STREQ("", item.text);
        EXPECT_STREQ("", item.imagePath);
        EXPECT_EQ(0, item.keyColor.red + item.keyColor.green + item.keyColor.blue);
        EXPECT_EQ(255, item.imageOpacity);
        EXPECT_EQ(0, item.stretch);
    }
    OverlayEffectSettings effects;
    ASSERT_EQ(S_OK, view->GetEffectSettings(&effects));
    EXPECT_EQ(-1, effects.saturation);
    EXPECT_EQ(-1, effects.contrast);
    EXPECT_EQ(0, effects.brightness);
    EXPECT_EQ(0, effects.invert);
    int width = -1;
    int height = -1;
    // Width and height start at -1, so a pair left untouched would sum to -2 and fail the zero
    // check.
    EXPECT_EQ(S_OK, view->GetLastTextSize(&width, &height));
    EXPECT_EQ(0, width + height);
}

TEST_F(TextStampTest, SettersStoreLowBytesAndRefuseBadIndexes)
{
    auto filter = NewFilter();
    auto settings = Settings(filter.Get());
    ComPtr<IOverlaySettingsView> view;
    filter->QueryInterface(IID_IOverlaySettingsView, reinterpret_cast<void**>(view.Address()));

    // Setters keep only the low byte of their value: SetInvert(256) stores 0, and
    // SetImageStretch(3, 0x101) stores 1.
    EXPECT_EQ(S_OK, settings->SetInvert(256));
    OverlayEffectSettings effects;
    view->GetEffectSettings(&effects);
    EXPECT_EQ(0, effects.invert);
    EXPECT_EQ(S_OK, settings->SetImageStretch(3, 0x101));
    OverlayItemSettings item;
    view->GetItemSettings(3, &item);
    EXPECT_EQ(1, item.stretch);

    // Indexes out of range on both sides; every setter tried and the getter must refuse each of
    // them with E_INVALIDARG.
    const int badIndexes[] = {45, -1, 1000};
    for (int bad : badIndexes) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(E_INVALIDARG, settings->SetItemText(bad, "x"));
        EXPECT_EQ(E_INVALIDARG, settings->SetTextPosition(bad, 1, 1));
        EXPECT_EQ(E_INVALIDARG, settings->SetImageKey(bad, 1, 1, 1, 1));
        EXPECT_EQ(E_INVALIDARG, view->GetItemSettings(bad, &item));
    }
    // A refused call must have written nothing, so every item still has its default position and
    // empty text.
    for (int index = 0; index < overlayItemCount; ++index) {
        view->GetItemSettings(index, &item);
        EXPECT_EQ(0, item.textX);
        EXPECT_STREQ("", item.text);
    }
    EXPECT_EQ(E_POINTER, settings->SetItemText(0, nullptr));
}

TEST_F(TextStampTest, OverLongStringsAreCutToTheirBuffersAndTheFilterKeepsWorking)
{
    auto filter = NewFilter();
    auto settings = Settings(filter.Get());
    // 5000 characters, far beyond every string field, used for the text, the font family and the
    // image path of three different items.
    std::string longText(5000, 'W');
    ASSERT_EQ(S_OK, settings->SetItemText(0, longText.c_str()));
    ASSERT_EQ(S_OK, settings->SetItemFont(1, longText.c_str(), 20));
    ASSERT_EQ(S_OK, settings->SetImageFile(2, longText.c_str()));
    ComPtr<IOverlaySettingsView> view;
    filter->QueryInterface(IID_IOverlaySettingsView, reinterpret_cast<void**>(view.Address()));
    OverlayItemSettings item;
    view->GetItemSettings(0, &item);
    // Each string is cut short enough to leave room for its terminator: 1023 characters of text,
    // 254 of font family and 259 of image path.
    EXPECT_EQ(1023u, std::strlen(item.text));
    view->GetItemSettings(1, &item);
    EXPECT_EQ(254u, std::strlen(item.fontFamily));
    view->GetItemSettings(2, &item);
    EXPECT_EQ(259u, std::strlen(item.imagePath));
    // The neighbouring item is untouched.
    view->GetItemSettings(3, &item);
    EXPECT_STREQ("Arial", item.fontFamily);

    // A black 64x32 picture; the frame must still come out at full size and differ from the input,
    // so the cut text is drawn.
    Picture picture(64, 32, false, Pixel{0, 0, 0});
    std::vector<BYTE> output = RunPicture(filter.Get(), picture);
    ASSERT_EQ(picture.bytes.size(), output.size());
    EXPECT_NE(picture.bytes, output);  // the long text is drawn
}

TEST_F(TextStampTest, SettingsChangedWhileFramesStreamLeaveEveryFrameWhole)
{
    auto filter = NewFilter();
    auto settings = Settings(filter.Get());
    std::atomic<bool> streaming{true};
    // The changer thread joins the multithreaded apartment, as SetUp did for the test thread, so
    // it may call the shared settings pointer directly while frames stream.
    std::thread changer([&] {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        int round = 0;
        while (streaming) {
            // Each round changes the text length (0 to 39 characters), the item it targets, its
            // position and the effect settings; round 27, for example, writes 27 'B's to item 27 %
            // overlayItemCount.
            std::string text(static_cast<size_t>(round % 40), static_cast<char>('A' + round % 26));
            settings->SetItemText(round % overlayItemCount, text.c_str());
            settings->SetTextPosition(round % overlayItemCount, round % 50, round % 30);
            settings->SetTint(round % 256, 100, round % 2 == 0 ? -1 : 50);
            settings->SetBrightness(round % 3 - 1);
            settings->SetInvert(round % 2);
            ++round;
        }
        CoUninitialize();
    });
    const int frameCount = 60;
    Picture picture(96, 64, false, Pixel{20, 40, 60});
    TestFrame frame;
    frame.bytes = picture.bytes;
    // One frame repeated 60 times keeps the filter streaming long enough for settings changes to
    // land while frames pass.
    auto samples = Run(filter.Get(), picture.Type(), {frame}, frameCount);
    // The changer is stopped and joined before the checks and before settings goes out of scope,
    // so no call reaches a released interface.
    streaming = false;
    changer.join();
    ASSERT_EQ(static_cast<size_t>(frameCount), samples.size());
    // Every repeated frame must arrive at its full length, whatever settings it met.
    for (const GrabbedSample& sample : samples)
        EXPECT_EQ(static_cast<long>(picture.bytes.size()), sample.length);
}

} // namespace
