/*
 * Builds the harness the TextStamp tests share. Picture lays out 24-bit frames with padded rows in
 * bottom-up or top-down order, and TextStampTest loads the DLL for each test and makes filters
 * straight from its class factory. It then pushes frames through a graph running from the source
 * through the filter to a sample grabber and null renderer, collecting what the grabber sees.
 * SetUp must run first, since NewFilter needs the module handle and WriteBmp needs the folder
 * SetUp makes. Run takes the filter back out of its graph, so one filter can go through several
 * runs.
 */
#include "TextStampFixture.h"

#include <fstream>

namespace FilterTests {

// Every pixel is filled through Set, so the padding bytes at row ends keep the zeros from the
// vector's construction.
Picture::Picture(int width, int height, bool topDown, Pixel fill)
    : width(width), height(height), topDown(topDown), bytes(FrameBytes(width, height, 24))
{
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            Set(x, y, fill);
}

size_t Picture::Offset(int x, int y) const
{
    size_t stride = FrameBytes(width, 1, 24);
    // Bottom-up frames store the picture's last row first: with height 6, y = 0 is buffer row 5,
    // and for width 20 (stride 60) pixel (1, 0) starts at 5 * 60 + 3 = 303.
    size_t row = static_cast<size_t>(topDown ? y : height - 1 - y);
    return row * stride + static_cast<size_t>(x) * 3;
}

Pixel Picture::At(int x, int y) const { return At(bytes, *this, x, y); }

Pixel Picture::At(const std::vector<BYTE>& data, const Picture& layout, int x, int y)
{
    size_t offset = layout.Offset(x, y);
    // Pixels are stored blue, green, red, so the red byte is the last of the three.
    return Pixel{data[offset + 2], data[offset + 1], data[offset]};
}

void Picture::Set(int x, int y, Pixel pixel)
{
    size_t offset = Offset(x, y);
    // Each channel keeps only its low byte.
    bytes[offset] = static_cast<BYTE>(pixel.blue);
    bytes[offset + 1] = static_cast<BYTE>(pixel.green);
    bytes[offset + 2] = static_cast<BYTE>(pixel.red);
}

// A negative height marks the type as top-down.
DShow::MediaType Picture::Type() const { return VideoType(MEDIASUBTYPE_RGB24, width, topDown ? -height : height, 24); }

void TextStampTest::SetUp()
{
    // The test thread joins the multithreaded apartment, the DLL is loaded by name, and each
    // process gets its own folder under the temp path; the result of CreateDirectoryW is not
    // checked, so a folder already there is simply used.
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
    module_ = LoadLibraryW(L"TextStamp.dll");
    ASSERT_NE(nullptr, module_);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder_ = std::wstring(temp) + L"textstamp-tests-" + std::to_wstring(GetCurrentProcessId()) + L"\\";
    CreateDirectoryW(folder_.c_str(), nullptr);
}

void TextStampTest::TearDown()
{
    // The test body's ComPtr locals are gone by now, so COM is closed before the module that
    // implemented those objects is freed.
    CoUninitialize();
    if (module_ != nullptr)
        FreeLibrary(module_);
}

DShow::ComPtr<IBaseFilter> TextStampTest::NewFilter()
{
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    // The class object comes from the loaded module's own DllGetClassObject, so no registry entry
    // is needed; any failure returns an empty pointer.
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module_, "DllGetClassObject")));
    DShow::ComPtr<IClassFactory> factory;
    DShow::ComPtr<IBaseFilter> filter;
    if (get == nullptr || FAILED(get(CLSID_TextStamp, IID_IClassFactory, reinterpret_cast<void**>(factory.Address()))))
        return filter;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.Address()));
    return filter;
}

DShow::ComPtr<IOverlaySettings> TextStampTest::Settings(IBaseFilter* filter)
{
    DShow::ComPtr<IOverlaySettings> settings;
    filter->QueryInterface(IID_IOverlaySettings, reinterpret_cast<void**>(settings.Address()));
    return settings;
}

std::vector<GrabbedSample> TextStampTest::Run(IBaseFilter* filter, const DShow::MediaType& type,
                                              std::vector<TestFrame> frames, int repeat)
{
    // The recorder outlives the graph, so the samples it gathered are still there after the graph
    // is torn down.
    SampleRecorder recorder;
    {
        TestGraph graph;
        auto source = DShow::ComPtr<FrameSource>::Share(new FrameSource(type, std::move(frames), repeat));
        graph.Add(source.Get(), L"source");
        graph.Add(filter, L"TextStamp");
        auto grabber = graph.AddPlatform(sampleGrabberClsid, L"grabber");
        auto renderer = graph.AddPlatform(nullRendererClsid, L"renderer");
        DShow::ComPtr<ISampleGrabber> grab;
        grabber.QueryInterface(IID_ISampleGrabber, grab);
        // Only the major type and subtype are given to the grabber; the format fields stay empty.
        AM_MEDIA_TYPE wanted = {};
        wanted.majortype = MEDIATYPE_Video;
        wanted.subtype = MEDIASUBTYPE_RGB24;
        grab->SetMediaType(&wanted);
        // Callback mode 0 makes the grabber hand each sample to the recorder's SampleCB.
        grab->SetCallback(&recorder, 0);
        EXPECT_EQ(S_OK, graph.ConnectDirect(source->Output(), FindPin(filter, PINDIR_INPUT).Get()));
        EXPECT_EQ(S_OK, graph.ConnectDirect(FindPin(filter, PINDIR_OUTPUT).Get(), FindPin(grabber.Get(), PINDIR_INPUT).Get()));
        EXPECT_EQ(S_OK, graph.ConnectDirect(FindPin(grabber.Get(), PINDIR_OUTPUT).Get(),
                                            FindPin(renderer.Get(), PINDIR_INPUT).Get()));
        // Waits until the graph reports completion; a graph that stops short of it fails this
        // check.
        EXPECT_EQ(EC_COMPLETE, graph.RunToCompletion());
        graph.Stop();
        // The callback is cleared after stopping and before the recorder leaves scope.
        grab->SetCallback(nullptr, 0);
        // The filter leaves the graph so the caller may use it in another one.
        graph.Builder()->RemoveFilter(filter);
    }
    return recorder.samples;
}

std::vector<BYTE> TextStampTest::RunPicture(IBaseFilter* filter, const Picture& picture)
{
    TestFrame frame;
    frame.bytes = picture.bytes;
    auto samples = Run(filter, picture.Type(), {frame});
    // Anything but exactly one sample gives an empty vector, which no picture's bytes equal.
    if (samples.size() != 1)
        return std::vector<BYTE>();
    return samples[0].bytes;
}

std::string TextStampTest::WriteBmp(const char* name, int width, int height, Pixel colour)
{
    Picture picture(width, height, false, colour);
    BITMAPFILEHEADER file = {};
    BITMAPINFOHEADER info = {};
    info.biSize = sizeof(info);
    info.biWidth = width;
    info.biHeight = height;
    info.biPlanes = 1;
    info.biBitCount = 24;
    // The BMP signature; the pixel data follows directly after both headers, and the body is the
    // picture's padded bottom-up rows.
    file.bfType = 0x4D42;
    file.bfOffBits = sizeof(file) + sizeof(info);
    file.bfSize = static_cast<DWORD>(file.bfOffBits + picture.bytes.size());
    std::string path;
    // The wide folder path is narrowed unit by unit into the ANSI path.
    for (wchar_t c : folder_)
        path += static_cast<char>(c);
    path += name;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(&file), sizeof(file));
    out.write(reinterpret_cast<const char*>(&info), sizeof(info));
    out.write(reinterpret_cast<const char*>(picture.bytes.data()), static_cast<std::streamsize>(picture.bytes.size()));
    return path;
}

} // namespace FilterTests
