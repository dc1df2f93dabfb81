#pragma once
// The IBaseFilter every filter of ours derives from: state, clock, graph membership, pins.
//
// A derived filter says which pins it has (PinCount, PinAt); the pins live as long as the
// filter and share its reference count. State changes run under the filter lock given to
// the constructor: Pause from Stopped activates every connected pin (allocators are
// committed, source workers start), Stop deactivates them, Run pauses first when needed and
// then tells the pins the stream's start time.
#include "ComPtr.h"
#include "CriticalSection.h"
#include "UnknownBase.h"

#include <windows.h>
#include <dshow.h>

#include <string>

namespace DShow {

class BasePin;

class BaseFilter : public IBaseFilter, public UnknownBase {
public:
    BaseFilter(const wchar_t* name, IUnknown* outer, CriticalSection& filterLock, REFCLSID clsid);
    ~BaseFilter() override;

    // IUnknown, delegated to the outer unknown.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // IPersist
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* clsid) override;
    // IMediaFilter
    HRESULT STDMETHODCALLTYPE Stop() override;
    HRESULT STDMETHODCALLTYPE Pause() override;
    HRESULT STDMETHODCALLTYPE Run(REFERENCE_TIME start) override;
    HRESULT STDMETHODCALLTYPE GetState(DWORD milliseconds, FILTER_STATE* state) override;
    HRESULT STDMETHODCALLTYPE SetSyncSource(IReferenceClock* clock) override;
    HRESULT STDMETHODCALLTYPE GetSyncSource(IReferenceClock** clock) override;
    // IBaseFilter
    HRESULT STDMETHODCALLTYPE EnumPins(IEnumPins** pins) override;
    HRESULT STDMETHODCALLTYPE FindPin(LPCWSTR id, IPin** pin) override;
    HRESULT STDMETHODCALLTYPE QueryFilterInfo(FILTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE JoinFilterGraph(IFilterGraph* graph, LPCWSTR name) override;
    HRESULT STDMETHODCALLTYPE QueryVendorInfo(LPWSTR* info) override;

    // The filter's pins; PinAt returns null outside 0 .. PinCount() - 1.
    virtual int PinCount() = 0;
    virtual BasePin* PinAt(int index) = 0;

    bool IsStopped() const noexcept { return state_ == State_Stopped; }
    bool IsActive() const noexcept { return state_ != State_Stopped; }
    FILTER_STATE State() const noexcept { return state_; }
    CriticalSection& FilterLock() const noexcept { return filterLock_; }
    REFERENCE_TIME StreamStart() const noexcept { return start_; }

    // Sends an event to the graph's event sink, when the filter is in a graph.
    HRESULT NotifyEvent(long code, LONG_PTR first, LONG_PTR second);

protected:
    FILTER_STATE state_;

private:
    CriticalSection& filterLock_;
    CLSID clsid_;
    std::wstring name_;
    ComPtr<IReferenceClock> clock_;
    REFERENCE_TIME start_;
    // The graph owns the filter; holding a reference back would make a cycle, so the
    // graph and its event sink are kept as plain pointers while the filter is in it.
    IFilterGraph* graph_;
    IMediaEventSink* eventSink_;
};

} // namespace DShow
