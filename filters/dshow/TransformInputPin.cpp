/*
 * Ties the transform's input pin to its filter. Type checks defer to the filter's CheckInputType
 * and CheckTransform, and samples, end of stream, flushes and new segments are passed to the
 * TransformFilter, which does the work.
 */
#include "TransformInputPin.h"

#include "TransformFilter.h"
#include "TransformOutputPin.h"

namespace DShow {

TransformInputPin::TransformInputPin(const wchar_t* name, TransformFilter& filter, CriticalSection& lock)
    : BaseInputPin(name, filter, lock), transform_(filter)
{
}

HRESULT TransformInputPin::CheckMediaType(const MediaType& type)
{
    HRESULT result = transform_.CheckInputType(type);
    // A success code other than S_OK, such as S_FALSE, counts as a refusal and becomes
    // VFW_E_TYPE_NOT_ACCEPTED.
    if (result != S_OK)
        return FAILED(result) ? result : VFW_E_TYPE_NOT_ACCEPTED;
    // A reconnected input must still fit the output already chosen.
    TransformOutputPin* output = transform_.OutputPin();
    if (output->IsConnected())
        return transform_.CheckTransform(type, output->CurrentMediaType());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE TransformInputPin::Receive(IMediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    // Any answer from CheckStreaming other than S_OK goes back upstream unchanged, and the sample
    // is not processed.
    HRESULT result = CheckStreaming();
    if (result != S_OK)
        return result;
    return transform_.Receive(sample);
}

HRESULT STDMETHODCALLTYPE TransformInputPin::EndOfStream()
{
    HRESULT result = CheckStreaming();
    if (result != S_OK)
        return result;
    return transform_.EndOfStream();
}

HRESULT STDMETHODCALLTYPE TransformInputPin::BeginFlush()
{
    Lock lock(lock_);
    // A flush is passed on only when both pins are connected, since the filter forwards it through
    // the output pin.
    if (!IsConnected() || !transform_.OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return transform_.BeginFlush();
}

HRESULT STDMETHODCALLTYPE TransformInputPin::EndFlush()
{
    Lock lock(lock_);
    if (!IsConnected() || !transform_.OutputPin()->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return transform_.EndFlush();
}

HRESULT STDMETHODCALLTYPE TransformInputPin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // The base pin's handling runs first and its result is ignored; the filter's answer is what
    // gets returned.
    BasePin::NewSegment(start, stop, rate);
    return transform_.NewSegment(start, stop, rate);
}

} // namespace DShow
