/*
 * Output pin of a transform filter that leaves type checks, type enumeration and buffer sizing to
 * the filter, and refuses all of them until the filter's input pin is connected. IMediaSeeking is
 * answered by the embedded seeking_ object, which reaches the upstream pin through a callback.
 * Quality messages go to that same upstream pin, with the filter named as sender.
 */
#include "TransformOutputPin.h"

#include "TransformFilter.h"
#include "TransformInputPin.h"

namespace DShow {

// The callback gets this pin as its context and looks up the upstream pin on every call, so
// seeking follows whatever the input is connected to at that moment.
TransformOutputPin::TransformOutputPin(const wchar_t* name, TransformFilter& filter, CriticalSection& lock)
    : BaseOutputPin(name, filter, lock), transform_(filter),
      seeking_(*static_cast<IPin*>(this),
               [](void* context) -> IPin* { return static_cast<TransformOutputPin*>(context)->UpstreamPin(); }, this)
{
}

IPin* TransformOutputPin::UpstreamPin() const
{
    TransformInputPin* input = transform_.InputPin();
    return input != nullptr ? input->GetConnected() : nullptr;
}

HRESULT TransformOutputPin::QueryPinInterface(REFIID iid, void** object)
{
    if (iid == IID_IMediaSeeking) {
        *object = static_cast<IMediaSeeking*>(&seeking_);
        // The reference is taken on the pin, because seeking_ lives inside it.
        AddRef();
        return S_OK;
    }
    return BaseOutputPin::QueryPinInterface(iid, object);
}

HRESULT TransformOutputPin::CheckConnect(IPin* pin)
{
    // The output's types follow the input's, so the input connects first.
    if (!transform_.InputPin()->IsConnected())
        return E_UNEXPECTED;
    return BaseOutputPin::CheckConnect(pin);
}

HRESULT TransformOutputPin::CheckMediaType(const MediaType& type)
{
    TransformInputPin* input = transform_.InputPin();
    if (!input->IsConnected())
        return E_UNEXPECTED;
    return transform_.CheckTransform(input->CurrentMediaType(), type);
}

HRESULT TransformOutputPin::GetMediaType(int position, MediaType& type)
{
    if (!transform_.InputPin()->IsConnected())
        return E_UNEXPECTED;
    return transform_.GetMediaType(position, type);
}

HRESULT TransformOutputPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested)
{
    return transform_.DecideBufferSize(allocator, requested);
}

HRESULT STDMETHODCALLTYPE TransformOutputPin::Notify(IBaseFilter* sender, Quality quality)
{
    (void)sender;
    IPin* upstream = UpstreamPin();
    if (upstream == nullptr)
        return VFW_E_NOT_FOUND;
    IQualityControl* control = nullptr;
    if (FAILED(upstream->QueryInterface(IID_IQualityControl, reinterpret_cast<void**>(&control))))
        return VFW_E_NOT_FOUND;
    HRESULT result = control->Notify(&transform_, quality);
    control->Release();
    return result;
}

} // namespace DShow
