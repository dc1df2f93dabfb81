/*
 * Gives every filter the IBaseFilter and IMediaFilter behaviour: class id, state changes, clock,
 * graph membership, pin lookup and event notice. Its IUnknown methods forward to the outer
 * unknown, so the filter and its pins share one lifetime. The state methods hold the filter lock
 * and walk the pins that PinCount and PinAt report. They act only on connected pins: Active and
 * Run going up, Inactive going down.
 */
#include "BaseFilter.h"

#include "BasePin.h"
#include "PinEnumerator.h"

#include <cwchar>
#include <new>

namespace DShow {

// A null name becomes an empty one, so name_ always holds a valid string for QueryFilterInfo.
BaseFilter::BaseFilter(const wchar_t* name, IUnknown* outer, CriticalSection& filterLock, REFCLSID clsid)
    : UnknownBase(outer), state_(State_Stopped), filterLock_(filterLock), clsid_(clsid),
      name_(name != nullptr ? name : L""), start_(0), graph_(nullptr), eventSink_(nullptr)
{
}

BaseFilter::~BaseFilter() = default;

HRESULT STDMETHODCALLTYPE BaseFilter::QueryInterface(REFIID iid, void** object) { return Outer()->QueryInterface(iid, object); }
ULONG STDMETHODCALLTYPE BaseFilter::AddRef() { return Outer()->AddRef(); }
ULONG STDMETHODCALLTYPE BaseFilter::Release() { return Outer()->Release(); }

HRESULT STDMETHODCALLTYPE BaseFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    // IMediaFilter and IPersist both come through IBaseFilter, so one cast answers all three
    // interfaces.
    if (iid == IID_IBaseFilter || iid == IID_IMediaFilter || iid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), object);
    return UnknownBase::NonDelegatingQueryInterface(iid, object);
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetClassID(CLSID* clsid)
{
    if (clsid == nullptr)
        return E_POINTER;
    *clsid = clsid_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Stop()
{
    Lock lock(filterLock_);
    HRESULT result = S_OK;
    // Every connected pin is deactivated even after one fails; the first failure is what is
    // returned. The state becomes Stopped whatever the pins answered.
    if (state_ != State_Stopped) {
        for (int index = 0; index < PinCount(); ++index) {
            BasePin* pin = PinAt(index);
            if (pin->IsConnected()) {
                HRESULT pinResult = pin->Inactive();
                if (FAILED(pinResult) && SUCCEEDED(result))
                    result = pinResult;
            }
        }
    }
    state_ = State_Stopped;
    return result;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Pause()
{
    Lock lock(filterLock_);
    // Pins are activated only when leaving Stopped; Paused from Running just changes the state. On
    // the first failing pin the state stays as it was, and pins activated before it stay active.
    if (state_ == State_Stopped) {
        for (int index = 0; index < PinCount(); ++index) {
            BasePin* pin = PinAt(index);
            if (pin->IsConnected()) {
                HRESULT result = pin->Active();
                if (FAILED(result))
                    return result;
            }
        }
    }
    state_ = State_Paused;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::Run(REFERENCE_TIME start)
{
    Lock lock(filterLock_);
    // The start time is stored before any pin is told, so StreamStart() already reports it during
    // the pins' Active and Run calls.
    start_ = start;
    if (state_ == State_Stopped) {
        // Pause takes the filter lock again while Run holds it, so the lock must let one thread
        // enter it twice.
        HRESULT result = Pause();
        if (FAILED(result))
            return result;
    }
    // From Running, neither block applies: the pins are not told a second time and only start_
    // changes.
    if (state_ == State_Paused) {
        for (int index = 0; index < PinCount(); ++index) {
            BasePin* pin = PinAt(index);
            if (pin->IsConnected()) {
                HRESULT result = pin->Run(start);
                if (FAILED(result))
                    return result;
            }
        }
    }
    state_ = State_Running;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetState(DWORD milliseconds, FILTER_STATE* state)
{
    (void)milliseconds;
    if (state == nullptr)
        return E_POINTER;
    *state = state_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::SetSyncSource(IReferenceClock* clock)
{
    Lock lock(filterLock_);
    // Share holds its own reference; a null clock clears it.
    clock_ = ComPtr<IReferenceClock>::Share(clock);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::GetSyncSource(IReferenceClock** clock)
{
    Lock lock(filterLock_);
    return clock_.CopyTo(clock);
}

HRESULT STDMETHODCALLTYPE BaseFilter::EnumPins(IEnumPins** pins)
{
    if (pins == nullptr)
        return E_POINTER;
    *pins = new (std::nothrow) PinEnumerator(*this, 0);
    return *pins != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE BaseFilter::FindPin(LPCWSTR id, IPin** pin)
{
    if (id == nullptr || pin == nullptr)
        return E_POINTER;
    *pin = nullptr;
    for (int index = 0; index < PinCount(); ++index) {
        BasePin* candidate = PinAt(index);
        // Pins are found by their name, the same string QueryId hands out. The reference added is
        // the filter's, since pins share its count.
        if (candidate->Name() == id) {
            *pin = candidate;
            candidate->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryFilterInfo(FILTER_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    Lock lock(filterLock_);
    // Names longer than MAX_FILTER_NAME - 1 characters are cut, and the terminator is written
    // explicitly because wcsncpy adds none when it cuts. The caller must release pGraph when it is
    // not null.
    wcsncpy(info->achName, name_.c_str(), MAX_FILTER_NAME - 1);
    info->achName[MAX_FILTER_NAME - 1] = L'\0';
    info->pGraph = graph_;
    if (graph_ != nullptr)
        graph_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::JoinFilterGraph(IFilterGraph* graph, LPCWSTR name)
{
    Lock lock(filterLock_);
    // A null graph means the filter is leaving; the event sink is cleared either way and looked up
    // again only for a new graph.
    graph_ = graph;
    eventSink_ = nullptr;
    if (graph != nullptr) {
        IMediaEventSink* sink = nullptr;
        if (SUCCEEDED(graph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&sink)))) {
            // Kept without a reference: the graph outlives its membership of the filter.
            eventSink_ = sink;
            sink->Release();
        }
    }
    name_ = name != nullptr ? name : L"";
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BaseFilter::QueryVendorInfo(LPWSTR* info)
{
    (void)info;
    return E_NOTIMPL;
}

HRESULT BaseFilter::NotifyEvent(long code, LONG_PTR first, LONG_PTR second)
{
    IMediaEventSink* sink = eventSink_;
    // Outside a graph, or in one without an event sink, events are refused rather than dropped
    // silently.
    if (sink == nullptr)
        return E_NOTIMPL;
    // EC_COMPLETE names the filter that completed.
    if (code == EC_COMPLETE && second == 0)
        second = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(code, first, second);
}

} // namespace DShow
