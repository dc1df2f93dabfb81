#pragma once
// A filter with one input and one output pin that turns each input sample into one output
// sample (copying transform).
//
// The derived filter says which input types it takes (CheckInputType), which output types
// fit a given input (CheckTransform), which output types it offers (GetMediaType), how big
// the output buffers are (DecideBufferSize) and what a frame becomes (Transform). The base
// does the rest: Receive on the input pin takes an output buffer, calls Transform and
// delivers the result (S_FALSE from Transform drops the sample); end of stream, flushing
// and new segments are passed downstream; a failing Transform is a streaming error
// (EC_ERRORABORT, end of stream downstream, the input refuses samples until stopped).
//
// Locks: the filter lock guards state and connections; the streaming lock is held while a
// sample is processed, so Stop can wait for the sample in progress before it decommits the
// output allocator.
#include "BaseFilter.h"
#include "MediaType.h"

namespace DShow {

class TransformInputPin;
class TransformOutputPin;

class TransformFilter : public BaseFilter {
public:
    TransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid,
                    const wchar_t* inputPinName = L"In", const wchar_t* outputPinName = L"Out");
    ~TransformFilter() override;

    int PinCount() override;
    BasePin* PinAt(int index) override;

    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;

    // What a derived filter decides.
    virtual HRESULT CheckInputType(const MediaType& input) = 0;
    virtual HRESULT CheckTransform(const MediaType& input, const MediaType& output) = 0;
    virtual HRESULT GetMediaType(int position, MediaType& type) = 0;
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) = 0;
    virtual HRESULT Transform(IMediaSample* input, IMediaSample* output) = 0;

    // Streaming hooks: the filter leaves Stopped, or returns to it.
    virtual HRESULT StartStreaming() { return S_OK; }
    virtual HRESULT StopStreaming() { return S_OK; }

    // Called by the input pin for each sample, under the streaming lock.
    virtual HRESULT Receive(IMediaSample* sample);
    // Called by the input pin; passed downstream.
    virtual HRESULT EndOfStream();
    virtual HRESULT BeginFlush();
    virtual HRESULT EndFlush();
    virtual HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    TransformInputPin* InputPin() const noexcept { return input_; }
    TransformOutputPin* OutputPin() const noexcept { return output_; }
    CriticalSection& StreamingLock() noexcept { return streamingLock_; }

private:
    CriticalSection filterLock_;
    CriticalSection streamingLock_;
    // Both pins are created and deleted with the filter; output first, as the
    // registration lists them.
    TransformOutputPin* output_;
    TransformInputPin* input_;
};

} // namespace DShow
