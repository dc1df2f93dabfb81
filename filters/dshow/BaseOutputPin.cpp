/*
 * Provides the output side of a connection: it keeps the downstream pin's IMemInputPin, negotiates
 * an allocator, and forwards samples and stream notices downstream. CheckConnect captures the
 * input interface, and CompleteConnect chooses the allocator once the other pin has accepted the
 * connection. Active, Inactive and BreakConnect commit, decommit and drop it, and
 * GetDeliveryBuffer and Deliver use it and the input on the streaming thread.
 */
#include "BaseOutputPin.h"

#include <cstring>

namespace DShow {

BaseOutputPin::BaseOutputPin(const wchar_t* name, BaseFilter& filter, CriticalSection& lock)
    : BasePin(name, filter, lock, PINDIR_OUTPUT)
{
}

// End-of-stream and flush travel downstream to input pins, so an output pin refuses them.
HRESULT STDMETHODCALLTYPE BaseOutputPin::EndOfStream() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE BaseOutputPin::BeginFlush() { return E_UNEXPECTED; }
HRESULT STDMETHODCALLTYPE BaseOutputPin::EndFlush() { return E_UNEXPECTED; }

HRESULT BaseOutputPin::CheckConnect(IPin* pin)
{
    HRESULT result = BasePin::CheckConnect(pin);
    if (FAILED(result))
        return result;
    ComPtr<IMemInputPin> input;
    // The downstream pin must take samples through IMemInputPin. If it does not, AttemptConnection
    // calls BreakConnect, which clears any earlier input_.
    if (FAILED(pin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(input.Address()))))
        return E_NOINTERFACE;
    input_ = std::move(input);
    return S_OK;
}

HRESULT BaseOutputPin::CompleteConnect(IPin* receivePin)
{
    (void)receivePin;
    ComPtr<IMemAllocator> chosen;
    // Runs after the downstream pin has accepted the connection. A failure here makes
    // AttemptConnection disconnect that pin again.
    HRESULT result = DecideAllocator(input_.Get(), chosen);
    if (SUCCEEDED(result))
        allocator_ = std::move(chosen);
    return result;
}

HRESULT BaseOutputPin::BreakConnect()
{
    if (allocator_) {
        // Decommitted before release so a thread waiting in GetDeliveryBuffer is let go.
        allocator_->Decommit();
        allocator_.Reset();
    }
    input_.Reset();
    return S_OK;
}

HRESULT BaseOutputPin::DecideAllocator(IMemInputPin* input, ComPtr<IMemAllocator>& chosen)
{
    ALLOCATOR_PROPERTIES requested;
    // Zeroed because the downstream pin may not fill it; BaseInputPin answers E_NOTIMPL.
    std::memset(&requested, 0, sizeof(requested));
    // The downstream pin's needs (alignment, prefix) are a starting point, when it has any.
    input->GetAllocatorRequirements(&requested);
    // An alignment of 0 is invalid, so 1 (no alignment) is used instead.
    if (requested.cbAlign == 0)
        requested.cbAlign = 1;

    ComPtr<IMemAllocator> offered;
    // For a BaseInputPin downstream, GetAllocator creates and returns its memory allocator. That
    // allocator is tried first, and a new one is made only if DecideBufferSize or NotifyAllocator
    // refuses it.
    if (SUCCEEDED(input->GetAllocator(offered.Address()))) {
        if (SUCCEEDED(TryAllocator(input, offered.Get(), requested))) {
            chosen = std::move(offered);
            return S_OK;
        }
    }
    ComPtr<IMemAllocator> own;
    HRESULT result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                      reinterpret_cast<void**>(own.Address()));
    if (FAILED(result))
        return result;
    result = TryAllocator(input, own.Get(), requested);
    if (SUCCEEDED(result))
        chosen = std::move(own);
    return result;
}

// requested is taken by value, so the downstream allocator and our own both start from the same
// request even if DecideBufferSize changes it.
HRESULT BaseOutputPin::TryAllocator(IMemInputPin* input, IMemAllocator* allocator, ALLOCATOR_PROPERTIES requested)
{
    HRESULT result = DecideBufferSize(allocator, &requested);
    if (FAILED(result))
        return result;
    // FALSE tells the downstream pin that it may change the samples it receives.
    return input->NotifyAllocator(allocator, FALSE);
}

HRESULT BaseOutputPin::Active()
{
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Commit();
}

HRESULT BaseOutputPin::Inactive()
{
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

HRESULT BaseOutputPin::GetDeliveryBuffer(IMediaSample** sample, REFERENCE_TIME* start, REFERENCE_TIME* stop, DWORD flags)
{
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    // GetBuffer on the stored allocator; it fails once that allocator has been decommitted by
    // Inactive or BreakConnect.
    return allocator_->GetBuffer(sample, start, stop, flags);
}

HRESULT BaseOutputPin::Deliver(IMediaSample* sample)
{
    if (!input_)
        return VFW_E_NOT_CONNECTED;
    // Calls the downstream Receive directly, so the sample is handled on the calling thread before
    // this returns.
    return input_->Receive(sample);
}

HRESULT BaseOutputPin::DeliverEndOfStream()
{
    IPin* connected = GetConnected();
    return connected != nullptr ? connected->EndOfStream() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverBeginFlush()
{
    IPin* connected = GetConnected();
    return connected != nullptr ? connected->BeginFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverEndFlush()
{
    IPin* connected = GetConnected();
    return connected != nullptr ? connected->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT BaseOutputPin::DeliverNewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    // Recorded on this pin as well, before the connected pin is told.
    NewSegment(start, stop, rate);
    IPin* connected = GetConnected();
    return connected != nullptr ? connected->NewSegment(start, stop, rate) : VFW_E_NOT_CONNECTED;
}

} // namespace DShow
