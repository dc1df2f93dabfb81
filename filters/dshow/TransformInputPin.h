#pragma once
// The input pin of a TransformFilter: the filter decides the types and handles the samples.
#include "BaseInputPin.h"

namespace DShow {

class TransformFilter;

class TransformInputPin : public BaseInputPin {
public:
    TransformInputPin(const wchar_t* name, TransformFilter& filter, CriticalSection& lock);

    HRESULT CheckMediaType(const MediaType& type) override;

    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // For the filter's own BeginFlush and EndFlush.
    HRESULT BeginFlushOnly() { return BaseInputPin::BeginFlush(); }
    HRESULT EndFlushOnly() { return BaseInputPin::EndFlush(); }

private:
    TransformFilter& transform_;
};

} // namespace DShow
