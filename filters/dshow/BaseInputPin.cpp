/*
 * Provides the IMemInputPin side of an input pin: allocator bookkeeping, flushing and
 * runtime-error flags, and a Receive that only reports whether streaming may go on. Upstream asks
 * for an allocator through GetAllocator and confirms its choice with NotifyAllocator.
 * BaseFilter::Stop reaches Inactive, which clears the flags and decommits that allocator.
 */
#include "BaseInputPin.h"

#include "BaseFilter.h"

namespace DShow {

BaseInputPin::BaseInputPin(const wchar_t* name, BaseFilter& filter, CriticalSection& lock)
    : BasePin(name, filter, lock, PINDIR_INPUT), readOnly_(false), flushing_(false), runtimeError_(false)
{
}

// IPin and IMemInputPin each bring their own IUnknown; these single overrides answer both through
// BasePin.
HRESULT STDMETHODCALLTYPE BaseInputPin::QueryInterface(REFIID iid, void** object) { return BasePin::QueryInterface(iid, object); }
ULONG STDMETHODCALLTYPE BaseInputPin::AddRef() { return BasePin::AddRef(); }
ULONG STDMETHODCALLTYPE BaseInputPin::Release() { return BasePin::Release(); }

HRESULT BaseInputPin::QueryPinInterface(REFIID iid, void** object)
{
    if (iid == IID_IMemInputPin) {
        *object = static_cast<IMemInputPin*>(this);
        AddRef();
        return S_OK;
    }
    // Any other interface falls to BasePin, whose own answer is E_NOINTERFACE.
    return BasePin::QueryPinInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE BaseInputPin::BeginFlush()
{
    flushing_ = true;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::EndFlush()
{
    flushing_ = false;
    // Leaving a flush also clears a streaming error, so the next sample is accepted again.
    runtimeError_ = false;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::GetAllocator(IMemAllocator** allocator)
{
    if (allocator == nullptr)
        return E_POINTER;
    Lock lock(lock_);
    // Created once on first request under the pin lock and handed out again each time. It lasts
    // until NotifyAllocator replaces it or BreakConnect drops it.
    if (!allocator_) {
        HRESULT result = CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                                          reinterpret_cast<void**>(allocator_.Address()));
        if (FAILED(result))
            return result;
    }
    return allocator_.CopyTo(allocator);
}

HRESULT STDMETHODCALLTYPE BaseInputPin::NotifyAllocator(IMemAllocator* allocator, BOOL readOnly)
{
    if (allocator == nullptr)
        return E_POINTER;
    Lock lock(lock_);
    allocator_ = ComPtr<IMemAllocator>::Share(allocator);
    readOnly_ = readOnly != FALSE;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties)
{
    (void)properties;
    return E_NOTIMPL;
}

// The checks run in order and the first that applies wins. For example, a stopped filter that is
// also flushing answers VFW_E_WRONG_STATE, not S_FALSE.
HRESULT BaseInputPin::CheckStreaming()
{
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    if (Filter().IsStopped())
        return VFW_E_WRONG_STATE;
    if (flushing_)
        return S_FALSE;
    if (runtimeError_)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::Receive(IMediaSample* sample)
{
    if (sample == nullptr)
        return E_POINTER;
    return CheckStreaming();
}

HRESULT STDMETHODCALLTYPE BaseInputPin::ReceiveMultiple(IMediaSample** samples, long count, long* processed)
{
    if (samples == nullptr || processed == nullptr)
        return E_POINTER;
    HRESULT result = S_OK;
    *processed = 0;
    // Stops at the first result other than S_OK, including S_FALSE while flushing. For example,
    // with three samples and a flush starting before the second, processed is 1 and S_FALSE is
    // returned.
    while (*processed < count) {
        result = Receive(samples[*processed]);
        if (result != S_OK)
            break;
        ++*processed;
    }
    return result;
}

HRESULT STDMETHODCALLTYPE BaseInputPin::ReceiveCanBlock() { return S_OK; }

HRESULT BaseInputPin::Inactive()
{
    runtimeError_ = false;
    flushing_ = false;
    // Without an allocator this reports VFW_E_NO_ALLOCATOR. Stop records that as its result but
    // still deactivates the other pins.
    if (!allocator_)
        return VFW_E_NO_ALLOCATOR;
    return allocator_->Decommit();
}

HRESULT BaseInputPin::BreakConnect()
{
    allocator_.Reset();
    return S_OK;
}

} // namespace DShow
