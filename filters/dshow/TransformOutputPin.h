#pragma once
// The output pin of a TransformFilter: types follow the input connection; seeking commands
// are passed upstream (IMediaSeeking through SeekingPassThrough); quality messages go to
// the upstream pin.
#include "BaseOutputPin.h"
#include "SeekingPassThrough.h"

namespace DShow {

class TransformFilter;

class TransformOutputPin : public BaseOutputPin {
public:
    TransformOutputPin(const wchar_t* name, TransformFilter& filter, CriticalSection& lock);

    HRESULT CheckMediaType(const MediaType& type) override;
    HRESULT GetMediaType(int position, MediaType& type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override;
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;

protected:
    HRESULT QueryPinInterface(REFIID iid, void** object) override;
    HRESULT CheckConnect(IPin* pin) override;

private:
    IPin* UpstreamPin() const;

    TransformFilter& transform_;
    SeekingPassThrough seeking_;
};

} // namespace DShow
