#include "TransformFilter.h"

#include "TransformInputPin.h"
#include "TransformOutputPin.h"

namespace DShow {

TransformFilter::TransformFilter(const wchar_t* name, IUnknown* outer, REFCLSID clsid, const wchar_t* inputPinName,
                                 const wchar_t* outputPinName)
    : BaseFilter(name, outer, filterLock_, clsid), output_(nullptr), input_(nullptr)
{
    output_ = new TransformOutputPin(outputPinName, *this, filterLock_);
    input_ = new TransformInputPin(inputPinName, *this, filterLock_);
}

TransformFilter::~TransformFilter()
{
    delete input_;
    delete output_;
}

int TransformFilter::PinCount() { return 2; }

BasePin* TransformFilter::PinAt(int index)
{
    switch (index) {
    case 0:
        return input_;
    case 1:
        return output_;
    default:
        return nullptr;
    }
}

HRESULT STDMETHODCALLTYPE TransformFilter::Stop()
{
    Lock lock(FilterLock());
    if (IsStopped())
        return S_OK;
    // The input first: its allocator is decommitted, so upstream sends no more samples.
    if (input_->IsConnected())
        input_->Inactive();
    // Then wait for the sample in progress before the output's buffers go away.
    Lock streaming(streamingLock_);
    if (output_->IsConnected())
        output_->Inactive();
    HRESULT result = StopStreaming();
    state_ = State_Stopped;
    return result;
}

HRESULT STDMETHODCALLTYPE TransformFilter::Pause()
{
    Lock lock(FilterLock());
    if (IsStopped()) {
        HRESULT result = StartStreaming();
        if (FAILED(result))
            return result;
    }
    return BaseFilter::Pause();
}

HRESULT TransformFilter::Receive(IMediaSample* sample)
{
    Lock streaming(streamingLock_);
    IMediaSample* output = nullptr;
    HRESULT result = output_->GetDeliveryBuffer(&output, nullptr, nullptr, 0);
    if (FAILED(result))
        return result;
    result = Transform(sample, output);
    if (result == S_OK) {
        result = output_->Deliver(output);
    } else if (result == S_FALSE) {
        result = S_OK;  // the derived filter dropped this sample
    } else {
        // A streaming error: the graph hears of it and downstream sees the stream end.
        input_->SetRuntimeError();
        NotifyEvent(EC_ERRORABORT, result, 0);
        output_->DeliverEndOfStream();
    }
    output->Release();
    return result;
}

HRESULT TransformFilter::EndOfStream()
{
    Lock streaming(streamingLock_);
    return output_->DeliverEndOfStream();
}

HRESULT TransformFilter::BeginFlush()
{
    // Not under the streaming lock: a sample may be blocked downstream, and the flush is
    // what releases it.
    input_->BeginFlushOnly();
    return output_->DeliverBeginFlush();
}

HRESULT TransformFilter::EndFlush()
{
    HRESULT result = output_->DeliverEndFlush();
    input_->EndFlushOnly();
    return result;
}

HRESULT TransformFilter::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    return output_->DeliverNewSegment(start, stop, rate);
}

} // namespace DShow
