/*
 * Builds and runs the tests' graphs through the platform's filter graph manager, and records what
 * the Sample Grabber passes on. TestGraph holds one graph builder: filters are created and added,
 * pins are found with FindPin and linked with ConnectDirect, then RunToCompletion runs the graph
 * and blocks until an event code arrives. SampleRecorder is the grabber's callback object: each
 * sample reaches SampleCB on the streaming thread, is copied into a GrabbedSample, is shown to
 * onSample and is kept in samples.
 */
#include "PlatformFilters.h"

namespace FilterTests {

const CLSID sampleGrabberClsid = {0xC1F400A0, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};
const CLSID nullRendererClsid = {0xC1F400A4, 0x3F08, 0x11d3, {0x9F, 0x0B, 0x00, 0x60, 0x08, 0x03, 0x9E, 0x37}};

TestGraph::TestGraph()
{
    CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                     reinterpret_cast<void**>(graph_.Address()));
}

HRESULT TestGraph::Add(IBaseFilter* filter, const wchar_t* name) { return graph_->AddFilter(filter, name); }

// Returns an empty pointer when creation fails, and then nothing is added to the graph.
DShow::ComPtr<IBaseFilter> TestGraph::AddPlatform(const CLSID& clsid, const wchar_t* name)
{
    DShow::ComPtr<IBaseFilter> filter;
    if (SUCCEEDED(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(filter.Address()))))
        graph_->AddFilter(filter.Get(), name);
    return filter;
}

HRESULT TestGraph::ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type)
{
    return graph_->ConnectDirect(output, input, type);
}

long TestGraph::RunToCompletion()
{
    DShow::ComPtr<IMediaFilter> media;
    graph_.QueryInterface(IID_IMediaFilter, media);
    // With no reference clock, samples are not held back until their time stamps, so a run lasts
    // only as long as the filters take.
    media->SetSyncSource(nullptr);
    DShow::ComPtr<IMediaControl> control;
    graph_.QueryInterface(IID_IMediaControl, control);
    // -1 marks a Run that failed before any event could be waited for.
    if (FAILED(control->Run()))
        return -1;
    DShow::ComPtr<IMediaEvent> events;
    graph_.QueryInterface(IID_IMediaEvent, events);
    long code = 0;
    // A generous bound that only a hung graph reaches; completion ends the wait at once.
    events->WaitForCompletion(60000, &code);
    return code;
}

HRESULT TestGraph::Stop()
{
    DShow::ComPtr<IMediaControl> control;
    graph_.QueryInterface(IID_IMediaControl, control);
    return control->Stop();
}

DShow::ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction)
{
    DShow::ComPtr<IEnumPins> pins;
    filter->EnumPins(pins.Address());
    // Takes pins one at a time in enumeration order. Next answers S_FALSE at the end, so a filter
    // with no pin in that direction gives an empty pointer.
    for (;;) {
        DShow::ComPtr<IPin> pin;
        if (pins->Next(1, pin.Address(), nullptr) != S_OK)
            return DShow::ComPtr<IPin>();
        PIN_DIRECTION found;
        pin->QueryDirection(&found);
        if (found == direction)
            return pin;
    }
}

HRESULT STDMETHODCALLTYPE SampleRecorder::QueryInterface(REFIID iid, void** object)
{
    if (iid == IID_IUnknown || iid == IID_ISampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB*>(this);
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE SampleRecorder::SampleCB(double time, IMediaSample* sample)
{
    (void)time;
    GrabbedSample grabbed;
    BYTE* data = nullptr;
    // The sample's buffer goes back to its allocator once the callback returns, so the bytes,
    // times and flags are copied out now.
    sample->GetPointer(&data);
    grabbed.length = sample->GetActualDataLength();
    grabbed.bytes.assign(data, data + grabbed.length);
    // The HRESULTs are kept so that a test can tell a time that was never set from one that is
    // zero.
    grabbed.timeResult = sample->GetTime(&grabbed.start, &grabbed.stop);
    grabbed.mediaTimeResult = sample->GetMediaTime(&grabbed.mediaStart, &grabbed.mediaStop);
    grabbed.syncPoint = sample->IsSyncPoint() == S_OK;
    grabbed.discontinuity = sample->IsDiscontinuity() == S_OK;
    grabbed.preroll = sample->IsPreroll() == S_OK;
    // onSample sees the record before it is moved into samples.
    if (onSample)
        onSample(grabbed);
    samples.push_back(std::move(grabbed));
    return S_OK;
}

// Only SampleCB records anything; this callback keeps nothing.
HRESULT STDMETHODCALLTYPE SampleRecorder::BufferCB(double time, BYTE* buffer, long length)
{
    (void)time;
    (void)buffer;
    (void)length;
    return S_OK;
}

} // namespace FilterTests
