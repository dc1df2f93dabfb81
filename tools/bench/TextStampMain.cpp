// Times TextStamp on 1920 x 1080 RGB24 frames (no effect; all six effects; all effects with
// three text items and one picture) against a memcpy of a frame and one GDI+ 1:1 draw of
// it, in the same run; run by scripts/bench-textstamp, not a test.
//
//   textstamp_bench <frames> <picture.bmp>      prints one line per measurement
//   textstamp_bench pictures <folder>           writes before.png and after.png for the README
#include "support/FrameSource.h"
#include "support/PlatformFilters.h"
#include "textstamp/IOverlaySettings.h"

#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

using namespace FilterTests;
using DShow::ComPtr;
namespace Gp = Gdiplus::DllExports;

namespace {

// The benchmark frame size, also assumed by TimeGdiplusDraw; Pictures uses its own smaller size.
const int width = 1920;
const int height = 1080;

// Current counter reading in milliseconds; only differences between two calls are meaningful.
double Now()
{
    LARGE_INTEGER counter;
    LARGE_INTEGER frequency;
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Builds a bottom-up RGB24 frame: row y is stored at pictureHeight - 1 - y, blue rises left to
// right, green rises downward, and red is a diagonal sine wave, so every pixel carries distinct
// values for effects to change.
std::vector<BYTE> TestPicture(int pictureWidth, int pictureHeight)
{
    std::vector<BYTE> bytes(FrameBytes(pictureWidth, pictureHeight, 24));
    // Rows are addressed with FrameBytes' size for one row, the same measure that sized the whole
    // buffer.
    size_t stride = FrameBytes(pictureWidth, 1, 24);
    for (int y = 0; y < pictureHeight; ++y)
        for (int x = 0; x < pictureWidth; ++x) {
            BYTE* pixel = &bytes[static_cast<size_t>(pictureHeight - 1 - y) * stride + static_cast<size_t>(x) * 3];
            pixel[0] = static_cast<BYTE>(255 * x / pictureWidth);                       // blue
            pixel[1] = static_cast<BYTE>(255 * y / pictureHeight);                      // green
            // sin stays within -1..1, so red stays within 1..255 and fits a byte.
            pixel[2] = static_cast<BYTE>(128 + 127 * std::sin((x + y) * 0.05));         // red
        }
    return bytes;
}

// Takes the filter from the DLL's class factory directly, so it needs no registration; the result
// is empty when the DLL, its export or the creation fails.
ComPtr<IBaseFilter> NewTextStamp()
{
    HMODULE module = LoadLibraryW(L"TextStamp.dll");
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ComPtr<IClassFactory> factory;
    ComPtr<IBaseFilter> filter;
    if (get != nullptr && SUCCEEDED(get(CLSID_TextStamp, IID_IClassFactory, reinterpret_cast<void**>(factory.Address()))))
        factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(filter.Address()));
    return filter;
}

// Milliseconds for `frames` frames from our source, through `filter` when given, into the
// Null Renderer.
double TimeGraph(IBaseFilter* filter, const std::vector<BYTE>& picture, int frames, int pictureWidth, int pictureHeight,
                 std::vector<BYTE>* last = nullptr)
{
    TestFrame frame;
    frame.bytes = picture;
    TestGraph graph;
    auto source = ComPtr<FrameSource>::Share(
        new FrameSource(VideoType(MEDIASUBTYPE_RGB24, pictureWidth, pictureHeight, 24), {frame}, frames));
    graph.Add(source.Get(), L"source");
    SampleRecorder recorder;
    ComPtr<IBaseFilter> grabber;
    // upstream is the pin the next filter connects to, building the chain source, optional
    // TextStamp, optional grabber, renderer.
    IPin* upstream = source->Output();
    // Holds the filter's output pin so the raw pointer in upstream stays valid until it is
    // connected.
    ComPtr<IPin> filterOutput;
    if (filter != nullptr) {
        graph.Add(filter, L"TextStamp");
        graph.ConnectDirect(upstream, FindPin(filter, PINDIR_INPUT).Get());
        filterOutput = FindPin(filter, PINDIR_OUTPUT);
        upstream = filterOutput.Get();
    }
    ComPtr<IPin> grabberOutput;
    // The sample grabber is added only when the output is wanted, so timed benchmark runs carry no
    // callback cost.
    if (last != nullptr) {
        grabber = graph.AddPlatform(sampleGrabberClsid, L"grabber");
        ComPtr<ISampleGrabber> grab;
        grabber.QueryInterface(IID_ISampleGrabber, grab);
        grab->SetCallback(&recorder, 0);
        graph.ConnectDirect(upstream, FindPin(grabber.Get(), PINDIR_INPUT).Get());
        grabberOutput = FindPin(grabber.Get(), PINDIR_OUTPUT);
        upstream = grabberOutput.Get();
    }
    auto renderer = graph.AddPlatform(nullRendererClsid, L"renderer");
    graph.ConnectDirect(upstream, FindPin(renderer.Get(), PINDIR_INPUT).Get());
    // Only the run to completion is timed, not building or connecting the graph.
    double begin = Now();
    graph.RunToCompletion();
    double elapsed = Now() - begin;
    graph.Stop();
    if (filter != nullptr)
        graph.Builder()->RemoveFilter(filter);
    // Keeps only the final recorded frame; with no samples, *last is left as it was.
    if (last != nullptr && !recorder.samples.empty())
        *last = recorder.samples.back().bytes;
    return elapsed;
}

// Average milliseconds for copying one whole frame.
double TimeMemcpy(const std::vector<BYTE>& picture, int rounds)
{
    std::vector<BYTE> copy(picture.size());
    double begin = Now();
    for (int round = 0; round < rounds; ++round) {
        std::memcpy(copy.data(), picture.data(), picture.size());
        // Keeps the copies from being optimised away.
        copy[static_cast<size_t>(round) % copy.size()] ^= 1;
    }
    return (Now() - begin) / rounds;
}

// Average milliseconds for one 1:1 GDI+ draw of a width x height frame into a same-size 24-bit
// bitmap; creating the bitmaps and graphics stays outside the timing.
double TimeGdiplusDraw(std::vector<BYTE>& picture, int rounds)
{
    std::vector<BYTE> target(picture.size());
    const INT stride = static_cast<INT>(FrameBytes(width, 1, 24));
    Gdiplus::GpBitmap* source = nullptr;
    Gdiplus::GpBitmap* output = nullptr;
    Gdiplus::GpGraphics* graphics = nullptr;
    // Both bitmaps wrap the vectors' memory directly, so picture and target must outlive them;
    // they are disposed before the function returns.
    Gp::GdipCreateBitmapFromScan0(width, height, stride, PixelFormat24bppRGB, picture.data(), &source);
    Gp::GdipCreateBitmapFromScan0(width, height, stride, PixelFormat24bppRGB, target.data(), &output);
    Gp::GdipGetImageGraphicsContext(output, &graphics);
    double begin = Now();
    for (int round = 0; round < rounds; ++round)
        Gp::GdipDrawImageRectRectI(graphics, source, 0, 0, width, height, 0, 0, width, height, Gdiplus::UnitPixel,
                                   nullptr, nullptr, nullptr);
    double elapsed = (Now() - begin) / rounds;
    Gp::GdipDeleteGraphics(graphics);
    Gp::GdipDisposeImage(output);
    Gp::GdipDisposeImage(source);
    return elapsed;
}

// Turns on all six effects for the all-effects and effects-and-items configurations.
void AllEffects(IOverlaySettings* settings)
{
    settings->SetSaturation(80);
    settings->SetContrast(120);
    settings->SetBrightness(10);
    settings->SetInvert(1);
    settings->SetTint(200, 150, 100);
    settings->SetColorBalance(90, 110, 70);
}

// Three text items in slots 0 to 2, starting at y = 60 and 80 pixels apart (60, 140, 220), and the
// picture in slot 3 at (1500, 800) on the 1920 x 1080 frame.
void Items(IOverlaySettings* settings, const char* picturePath)
{
    const char* texts[] = {"Norvane TextStamp", "1920 x 1080", "00:00:12:07"};
    for (int item = 0; item < 3; ++item) {
        settings->SetItemText(item, texts[item]);
        settings->SetItemFont(item, "Arial", 48);
        settings->SetTextPosition(item, 60, 60 + item * 80);
    }
    settings->SetImageFile(3, picturePath);
    settings->SetImagePosition(3, 1500, 800);
}

// Prints the reference lines, then per configuration: the name, the filter's milliseconds per
// frame minus the source baseline, and that time as a multiple of the memcpy and of the draw, e.g.
// 3.0 ms against a 0.5 ms memcpy prints 6.00.
int Benchmark(int frames, const char* picturePath)
{
    std::vector<BYTE> picture = TestPicture(width, height);
    double memcpyMs = TimeMemcpy(picture, 50);
    double drawMs = TimeGdiplusDraw(picture, 20);
    // The source's own cost (one copy per frame into its sample), taken off the filter's times.
    double baseline = TimeGraph(nullptr, picture, frames, width, height) / frames;
    std::printf("memcpy %.3f\ngdiplus-draw %.3f\nsource-baseline %.3f\n", memcpyMs, drawMs, baseline);

    // "brightness-only" separates the cost of the two extra draws from the effects' arithmetic.
    const char* names[] = {"no-effect", "all-effects", "effects-and-items", "brightness-only"};
    // Each configuration gets a new filter instance, so no setting carries over from the one
    // before.
    for (int config = 0; config < 4; ++config) {
        ComPtr<IBaseFilter> filter = NewTextStamp();
        ComPtr<IOverlaySettings> settings;
        filter->QueryInterface(IID_IOverlaySettings, reinterpret_cast<void**>(settings.Address()));
        if (config == 1 || config == 2)
            AllEffects(settings.Get());
        if (config == 3)
            settings->SetBrightness(10);
        if (config == 2)
            Items(settings.Get(), picturePath);
        double perFrame = TimeGraph(filter.Get(), picture, frames, width, height) / frames - baseline;
        std::printf("%s %.3f %.2f %.2f\n", names[config], perFrame, perFrame / memcpyMs, perFrame / drawMs);
    }
    return 0;
}

bool SavePng(const std::vector<BYTE>& bytes, int pictureWidth, int pictureHeight, const std::wstring& path)
{
    const INT stride = static_cast<INT>(FrameBytes(pictureWidth, 1, 24));
    // The bitmap needs a writable buffer, and bytes is const, so it wraps a copy.
    std::vector<BYTE> copy = bytes;
    Gdiplus::GpBitmap* bitmap = nullptr;
    // Bottom-up frame: the last row first, with a negative stride.
    Gp::GdipCreateBitmapFromScan0(pictureWidth, pictureHeight, -stride, PixelFormat24bppRGB,
                                  copy.data() + static_cast<size_t>(pictureHeight - 1) * stride, &bitmap);
    const CLSID pngEncoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    bool saved = Gp::GdipSaveImageToFile(bitmap, path.c_str(), &pngEncoder, nullptr) == Gdiplus::Ok;
    Gp::GdipDisposeImage(bitmap);
    return saved;
}

// Runs one 320 x 180 frame through a filter set up with a tint, a plain white text, an outlined
// text on a fill colour and a picture, then saves the frame before and after as PNG files; returns
// 0 only when both are written.
int Pictures(const std::wstring& folder, const char* picturePath)
{
    const int pictureWidth = 320;
    const int pictureHeight = 180;
    std::vector<BYTE> picture = TestPicture(pictureWidth, pictureHeight);
    ComPtr<IBaseFilter> filter = NewTextStamp();
    ComPtr<IOverlaySettings> settings;
    filter->QueryInterface(IID_IOverlaySettings, reinterpret_cast<void**>(settings.Address()));
    settings->SetTint(255, 160, 60);
    settings->SetItemText(0, "TextStamp");
    settings->SetItemFont(0, "Arial", 36);
    settings->SetTextPosition(0, 16, 16);
    settings->SetTextColor(0, 255, 255, 255);
    settings->SetItemText(1, "outlined");
    settings->SetItemFont(1, "Arial", 28);
    settings->SetTextPosition(1, 16, 110);
    settings->SetTextStyle(1, 2);
    settings->SetFillColor(1, 40, 40, 160);
    settings->SetOutlineColor(1, 255, 255, 255);
    settings->SetImageFile(2, picturePath);
    settings->SetImagePosition(2, 240, 100);
    std::vector<BYTE> after;
    // A one-frame run; its time is ignored, and only the captured output is used.
    TimeGraph(filter.Get(), picture, 1, pictureWidth, pictureHeight, &after);
    // The after picture is written only if the before picture was saved.
    bool saved = SavePng(picture, pictureWidth, pictureHeight, folder + L"\\textstamp-before.png") &&
                 SavePng(after, pictureWidth, pictureHeight, folder + L"\\textstamp-after.png");
    return saved ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: textstamp_bench <frames> <picture.bmp> | pictures <folder> <picture.bmp>\n");
        return 2;
    }
    // COM and GDI+ are started once here because both modes build DirectShow graphs and use GDI+,
    // for the draw or for saving PNG files.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    Gdiplus::GdiplusStartupInput startup;
    ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &startup, nullptr);
    int result;
    if (std::wstring(argv[1]) == L"pictures" && argc >= 4) {
        std::string path;
        // Narrows each UTF-16 unit to a char by truncation, so only paths in the ASCII range pass
        // through unchanged.
        for (const wchar_t* c = argv[3]; *c != 0; ++c)
            path += static_cast<char>(*c);
        result = Pictures(argv[2], path.c_str());
    } else {
        std::string path;
        for (const wchar_t* c = argv[2]; *c != 0; ++c)
            path += static_cast<char>(*c);
        // In benchmark mode the first argument is the frame count and the second the picture path.
        result = Benchmark(_wtoi(argv[1]), path.c_str());
    }
    Gdiplus::GdiplusShutdown(token);
    CoUninitialize();
    return result;
}
