#pragma once
// An input pin that takes samples through IMemInputPin.
//
// It hands out a memory allocator when the upstream pin asks, accepts the one upstream
// chooses (NotifyAllocator), and keeps the streaming flags: while flushing, Receive answers
// S_FALSE; after a streaming error it answers VFW_E_RUNTIME_ERROR until the next stop or
// flush; when the filter is stopped, VFW_E_WRONG_STATE. Derived pins call CheckStreaming at
// the top of their Receive.
#include "BasePin.h"

#include <atomic>

namespace DShow {

class BaseInputPin : public BasePin, public IMemInputPin {
public:
    BaseInputPin(const wchar_t* name, BaseFilter& filter, CriticalSection& lock);

    // IUnknown, once for both IPin and IMemInputPin.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPin
    HRESULT STDMETHODCALLTYPE BeginFlush() override;
    HRESULT STDMETHODCALLTYPE EndFlush() override;

    // IMemInputPin
    HRESULT STDMETHODCALLTYPE GetAllocator(IMemAllocator** allocator) override;
    HRESULT STDMETHODCALLTYPE NotifyAllocator(IMemAllocator* allocator, BOOL readOnly) override;
    HRESULT STDMETHODCALLTYPE GetAllocatorRequirements(ALLOCATOR_PROPERTIES* properties) override;
    HRESULT STDMETHODCALLTYPE Receive(IMediaSample* sample) override;
    HRESULT STDMETHODCALLTYPE ReceiveMultiple(IMediaSample** samples, long count, long* processed) override;
    HRESULT STDMETHODCALLTYPE ReceiveCanBlock() override;

    HRESULT Inactive() override;

    // S_OK when a sample may be processed now; otherwise what Receive must answer.
    HRESULT CheckStreaming();
    bool IsFlushing() const noexcept { return flushing_; }
    void SetRuntimeError() noexcept { runtimeError_ = true; }
    IMemAllocator* Allocator() const noexcept { return allocator_.Get(); }
    bool IsReadOnly() const noexcept { return readOnly_; }

protected:
    HRESULT QueryPinInterface(REFIID iid, void** object) override;
    HRESULT BreakConnect() override;

private:
    ComPtr<IMemAllocator> allocator_;
    bool readOnly_;
    std::atomic<bool> flushing_;
    std::atomic<bool> runtimeError_;
};

} // namespace DShow
