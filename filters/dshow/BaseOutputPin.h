#pragma once
// An output pin that delivers samples to an IMemInputPin and negotiates its allocator.
//
// Allocator negotiation, on connection: the downstream pin's requirements are asked first,
// then its own allocator is tried and, failing that, a fresh memory allocator; for each the
// derived pin sets the buffer count and size (DecideBufferSize) and the downstream pin is
// told (NotifyAllocator). Active commits the allocator, Inactive decommits it, which also
// releases a streaming thread blocked in GetDeliveryBuffer.
#include "BasePin.h"

namespace DShow {

class BaseOutputPin : public BasePin {
public:
    BaseOutputPin(const wchar_t* name, BaseFilter& filter, CriticalSection& lock);

    // Control calls that only input pins take.
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    HRESULT Active() override;
    HRESULT Inactive() override;

    // Sets the allocator's buffer count and size for this connection.
    virtual HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) = 0;

    // Streaming, towards the connected input pin.
    HRESULT GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags);
    HRESULT Deliver(IMediaSample* sample);
    HRESULT DeliverEndOfStream();
    HRESULT DeliverBeginFlush();
    HRESULT DeliverEndFlush();
    HRESULT DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate);

    IMemAllocator* Allocator() const noexcept { return allocator_.Get(); }

protected:
    HRESULT CheckConnect(IPin* pin) override;
    HRESULT CompleteConnect(IPin* receivePin) override;
    HRESULT BreakConnect() override;
    virtual HRESULT DecideAllocator(IMemInputPin* input, ComPtr<IMemAllocator>& chosen);

private:
    HRESULT TryAllocator(IMemInputPin* input, IMemAllocator* allocator, ALLOCATOR_PROPERTIES requested);

    ComPtr<IMemInputPin> input_;
    ComPtr<IMemAllocator> allocator_;
};

} // namespace DShow
