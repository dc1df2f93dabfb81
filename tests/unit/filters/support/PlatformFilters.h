#pragma once
// The platform filters the tests put in graphs, and a graph helper.
//
// mingw's headers do not declare the Sample Grabber's and Null Renderer's class ids, so
// they are written here once.
#include "dshow/ComPtr.h"

#include <dshow.h>
#include <qedit.h>

#include <functional>
#include <vector>

namespace FilterTests {

extern const CLSID sampleGrabberClsid;
extern const CLSID nullRendererClsid;

// One graph built by the filter graph manager, without a clock so it runs as fast as the
// filters go.
class TestGraph {
public:
    TestGraph();
    IGraphBuilder* Builder() const { return graph_.Get(); }
    // Adds a filter (the graph takes its own reference).
    HRESULT Add(IBaseFilter* filter, const wchar_t* name);
    // Creates a platform filter by class id and adds it.
    DShow::ComPtr<IBaseFilter> AddPlatform(const CLSID& clsid, const wchar_t* name);
    HRESULT ConnectDirect(IPin* output, IPin* input, const AM_MEDIA_TYPE* type = nullptr);
    // Runs until the graph reports completion (or an abort); the event code is returned.
    long RunToCompletion();
    HRESULT Stop();

private:
    DShow::ComPtr<IGraphBuilder> graph_;
};

// The first pin of `filter` in `direction`.
DShow::ComPtr<IPin> FindPin(IBaseFilter* filter, PIN_DIRECTION direction);

// What the Sample Grabber saw of one sample.
struct GrabbedSample {
    std::vector<BYTE> bytes;
    HRESULT timeResult = E_FAIL;
    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    HRESULT mediaTimeResult = E_FAIL;
    LONGLONG mediaStart = 0;
    LONGLONG mediaStop = 0;
    bool syncPoint = false;
    bool discontinuity = false;
    bool preroll = false;
    long length = 0;
};

// Keeps every sample the grabber passes on. Lives on the stack of a test; the grabber's
// references do not own it.
class SampleRecorder : public ISampleGrabberCB {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE SampleCB(double time, IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE BufferCB(double time, BYTE* buffer, long length) override;

    std::vector<GrabbedSample> samples;
    std::function<void(const GrabbedSample&)> onSample;
};

} // namespace FilterTests
