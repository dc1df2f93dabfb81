// Times ReelDecoder delivering a whole movie to a Null Renderer, without a clock; run by
// scripts/bench-reeldecoder, not a test. The filter is taken from the DLL beside this program
// through its class factory, so no registration is needed.
// Usage: reeldecoder_bench <movie>   prints "frames <n> seconds <s> duration <d>": the first
// pin's frames, the seconds it took, and the pin's duration in seconds (for a sound-only
// movie the first pin is the audio pin, and the duration is the seconds of sound delivered).
#include <windows.h>
#include <dshow.h>

#include <cstdio>

namespace {

const CLSID kReelDecoder = {0xC9FD7FF0, 0xF906, 0x4A4E, {0x89, 0x63, 0x44, 0x14, 0xEB, 0xFD, 0x93, 0xF1}};
const CLSID kNullRenderer = {0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

template <typename T>
struct Owned {
    T* p = nullptr;
    ~Owned()
    {
        if (p != nullptr)
            p->Release();
    }
};

IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    Owned<IEnumPins> pins;
    filter->EnumPins(&pins.p);
    IPin* pin = nullptr;
    while (pins.p->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        pin->QueryDirection(&direction);
        if (direction == wanted)
            return pin;
        pin->Release();
    }
    return nullptr;
}

int Run(const wchar_t* movie)
{
    HMODULE module = ::LoadLibraryW(L"ReelDecoder.dll");
    using GetClassObject = HRESULT(WINAPI*)(REFCLSID, REFIID, void**);
    auto get = module ? reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(::GetProcAddress(module, "DllGetClassObject"))) : nullptr;
    Owned<IClassFactory> factory;
    Owned<IBaseFilter> source, renderer;
    Owned<IGraphBuilder> graph;
    Owned<IFileSourceFilter> file;
    if (get == nullptr || FAILED(get(kReelDecoder, IID_IClassFactory, reinterpret_cast<void**>(&factory.p))) ||
        FAILED(factory.p->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&source.p))) ||
        FAILED(source.p->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(&file.p))) ||
        FAILED(file.p->Load(movie, nullptr)) ||
        FAILED(::CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                  reinterpret_cast<void**>(&graph.p))) ||
        FAILED(::CoCreateInstance(kNullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                  reinterpret_cast<void**>(&renderer.p)))) {
        std::fprintf(stderr, "reeldecoder_bench: cannot build the graph\n");
        return 1;
    }
    graph.p->AddFilter(source.p, L"ReelDecoder");
    graph.p->AddFilter(renderer.p, L"Null");
    Owned<IPin> output, input;
    output.p = FirstPin(source.p, PINDIR_OUTPUT);
    input.p = FirstPin(renderer.p, PINDIR_INPUT);
    Owned<IMediaFilter> media;
    Owned<IMediaControl> control;
    Owned<IMediaEvent> events;
    Owned<IMediaSeeking> seeking;
    graph.p->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(&media.p));
    graph.p->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control.p));
    graph.p->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events.p));
    output.p->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking.p));
    if (output.p == nullptr || FAILED(graph.p->ConnectDirect(output.p, input.p, nullptr))) {
        std::fprintf(stderr, "reeldecoder_bench: cannot connect\n");
        return 1;
    }
    media.p->SetSyncSource(nullptr);
    LONGLONG duration = 0;
    seeking.p->GetDuration(&duration);
    seeking.p->SetTimeFormat(&TIME_FORMAT_FRAME);
    LONGLONG frames = 0;
    seeking.p->GetDuration(&frames);
    LARGE_INTEGER frequency, begin, end;
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&begin);
    control.p->Run();
    long code = 0;
    events.p->WaitForCompletion(INFINITE, &code);
    ::QueryPerformanceCounter(&end);
    control.p->Stop();
    std::printf("frames %lld seconds %.4f duration %.4f\n", frames,
                double(end.QuadPart - begin.QuadPart) / frequency.QuadPart, double(duration) / 10000000.0);
    return code == EC_COMPLETE ? 0 : 1;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: reeldecoder_bench <movie>\n");
        return 2;
    }
    ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const int result = Run(argv[1]);
    ::CoUninitialize();
    return result;
}
