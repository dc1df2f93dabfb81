/*
 * Provides the IPin behaviour shared by input and output pins: connection, media-type negotiation,
 * pin information and quality-control hooks. Reference counting is the filter's. Connect and
 * ReceiveConnection run the same checks, CheckConnect then CheckMediaType, then record the peer
 * and type. After that they call CompleteConnect. Each failure is undone with BreakConnect, and
 * with ForgetConnection once the peer was recorded. Derived pins extend the steps through
 * CheckConnect, CheckMediaType, SetMediaType, CompleteConnect, BreakConnect and QueryPinInterface.
 */
#include "BasePin.h"

#include "BaseFilter.h"
#include "MediaTypeEnumerator.h"

#include <cstring>
#include <new>

namespace DShow {

BasePin::BasePin(const wchar_t* name, BaseFilter& filter, CriticalSection& lock, PIN_DIRECTION direction)
    : lock_(lock), qualitySink_(nullptr), name_(name != nullptr ? name : L""), filter_(filter),
      direction_(direction), segmentStart_(0), segmentStop_(0), segmentRate_(1.0)
{
}

BasePin::~BasePin() = default;

HRESULT STDMETHODCALLTYPE BasePin::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // IUnknown maps to the IPin base, so every interface reached from this pin gives the same
    // IUnknown pointer for it.
    if (iid == IID_IUnknown || iid == IID_IPin)
        *object = static_cast<IPin*>(this);
    else if (iid == IID_IQualityControl)
        *object = static_cast<IQualityControl*>(this);
    else
        return QueryPinInterface(iid, object);
    AddRef();
    return S_OK;
}

// Pins have no count of their own; a reference to a pin keeps the whole filter alive.
ULONG STDMETHODCALLTYPE BasePin::AddRef() { return filter_.AddRef(); }
ULONG STDMETHODCALLTYPE BasePin::Release() { return filter_.Release(); }

HRESULT BasePin::QueryPinInterface(REFIID iid, void** object)
{
    (void)iid;
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE BasePin::Connect(IPin* receivePin, const AM_MEDIA_TYPE* type)
{
    if (receivePin == nullptr)
        return E_POINTER;
    // The pin lock is held for the whole negotiation, including the calls into the other pin.
    Lock lock(lock_);
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!filter_.IsStopped())
        return VFW_E_NOT_STOPPED;
    return AgreeMediaType(receivePin, type);
}

HRESULT BasePin::AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* pattern)
{
    // A fully specified type is tried alone, with no fallback to enumeration. For example, a
    // rejected complete type ends Connect with that rejection's result.
    if (pattern != nullptr && MediaType::IsFullySpecified(*pattern))
        return AttemptConnection(receivePin, MediaType(*pattern));
    // The receiving pin's wishes first, then ours.
    if (SUCCEEDED(TryTypesOf(receivePin, receivePin, pattern)))
        return S_OK;
    if (SUCCEEDED(TryTypesOf(this, receivePin, pattern)))
        return S_OK;
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT BasePin::TryTypesOf(IPin* enumerated, IPin* receivePin, const AM_MEDIA_TYPE* pattern)
{
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(enumerated->EnumMediaTypes(types.Address())))
        return VFW_E_NO_ACCEPTABLE_TYPES;
    for (;;) {
        AM_MEDIA_TYPE* offered = nullptr;
        ULONG fetched = 0;
        // Anything other than exactly one fetched type ends the enumeration as a failure for this
        // pin's list.
        if (types->Next(1, &offered, &fetched) != S_OK || fetched != 1 || offered == nullptr)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        MediaType candidate(*offered);
        // The offered type is copied first, then the enumerator's task-memory copy is freed
        // whichever way the loop goes.
        MediaType::DeleteTaskMemType(offered);
        if (pattern != nullptr && !candidate.MatchesPattern(*pattern))
            continue;
        if (SUCCEEDED(AttemptConnection(receivePin, candidate)))
            return S_OK;
    }
}

HRESULT BasePin::AttemptConnection(IPin* receivePin, const MediaType& type)
{
    HRESULT result = CheckConnect(receivePin);
    if (FAILED(result)) {
        BreakConnect();
        return result;
    }
    result = CheckMediaType(type);
    // S_FALSE from CheckMediaType also counts as a refusal and is reported as
    // VFW_E_TYPE_NOT_ACCEPTED.
    if (result != S_OK) {
        BreakConnect();
        return FAILED(result) ? result : VFW_E_TYPE_NOT_ACCEPTED;
    }
    // The peer is recorded before SetMediaType, ReceiveConnection and CompleteConnect, so
    // IsConnected already holds while they run.
    connected_ = ComPtr<IPin>::Share(receivePin);
    result = SetMediaType(type);
    if (SUCCEEDED(result)) {
        result = receivePin->ReceiveConnection(this, &type);
        if (SUCCEEDED(result)) {
            result = CompleteConnect(receivePin);
            if (SUCCEEDED(result))
                return S_OK;
            // The other pin accepted the connection, so its side is undone before ours.
            receivePin->Disconnect();
        }
    }
    ForgetConnection();
    BreakConnect();
    return result;
}

HRESULT STDMETHODCALLTYPE BasePin::ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type)
{
    if (connector == nullptr || type == nullptr)
        return E_POINTER;
    Lock lock(lock_);
    // The receiving side runs the same checks as AttemptConnection but does not call back into the
    // connector.
    if (IsConnected())
        return VFW_E_ALREADY_CONNECTED;
    if (!filter_.IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT result = CheckConnect(connector);
    if (FAILED(result)) {
        BreakConnect();
        return result;
    }
    MediaType offered(*type);
    if (CheckMediaType(offered) != S_OK) {
        BreakConnect();
        return VFW_E_TYPE_NOT_ACCEPTED;
    }
    connected_ = ComPtr<IPin>::Share(connector);
    result = SetMediaType(offered);
    if (SUCCEEDED(result))
        result = CompleteConnect(connector);
    if (FAILED(result)) {
        ForgetConnection();
        BreakConnect();
        return result;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::Disconnect()
{
    Lock lock(lock_);
    if (!filter_.IsStopped())
        return VFW_E_NOT_STOPPED;
    // Not being connected is S_FALSE, not an error.
    if (!IsConnected())
        return S_FALSE;
    // BreakConnect runs while the peer and type are still recorded, so derived teardown can still
    // use them.
    BreakConnect();
    ForgetConnection();
    return S_OK;
}

void BasePin::ForgetConnection()
{
    connected_.Reset();
    mediaType_.Clear();
}

HRESULT BasePin::SetMediaType(const MediaType& type)
{
    mediaType_ = type;
    return S_OK;
}

HRESULT BasePin::CheckConnect(IPin* pin)
{
    PIN_DIRECTION other;
    HRESULT result = pin->QueryDirection(&other);
    if (FAILED(result))
        return result;
    // Only the direction is checked here. Two pins of the same direction are refused; a failed
    // QueryDirection is returned as it is.
    return other == direction_ ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectedTo(IPin** pin)
{
    if (pin == nullptr)
        return E_POINTER;
    Lock lock(lock_);
    *pin = nullptr;
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    return connected_.CopyTo(pin);
}

HRESULT STDMETHODCALLTYPE BasePin::ConnectionMediaType(AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return E_POINTER;
    Lock lock(lock_);
    if (!IsConnected()) {
        // Zeroed so the caller has nothing to free when the call fails.
        std::memset(type, 0, sizeof(*type));
        return VFW_E_NOT_CONNECTED;
    }
    return mediaType_.CopyTo(*type);
}

HRESULT STDMETHODCALLTYPE BasePin::QueryPinInfo(PIN_INFO* info)
{
    if (info == nullptr)
        return E_POINTER;
    // The caller must release pFilter. The name is cut to MAX_PIN_NAME - 1 characters and ended
    // explicitly.
    info->pFilter = &filter_;
    filter_.AddRef();
    wcsncpy(info->achName, name_.c_str(), MAX_PIN_NAME - 1);
    info->achName[MAX_PIN_NAME - 1] = L'\0';
    info->dir = direction_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryDirection(PIN_DIRECTION* direction)
{
    if (direction == nullptr)
        return E_POINTER;
    *direction = direction_;
    return S_OK;
}

// The pin's name is its id, the same string FindPin looks up. The caller frees it with
// CoTaskMemFree.
HRESULT STDMETHODCALLTYPE BasePin::QueryId(LPWSTR* id) { return CopyToTaskMem(name_, id); }

HRESULT STDMETHODCALLTYPE BasePin::QueryAccept(const AM_MEDIA_TYPE* type)
{
    if (type == nullptr)
        return E_POINTER;
    // Any answer other than S_OK from CheckMediaType, including a failure code, is reported as
    // S_FALSE.
    return CheckMediaType(MediaType(*type)) == S_OK ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE BasePin::EnumMediaTypes(IEnumMediaTypes** types)
{
    if (types == nullptr)
        return E_POINTER;
    *types = new (std::nothrow) MediaTypeEnumerator(*this, 0);
    return *types != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT BasePin::GetMediaType(int position, MediaType& type)
{
    (void)position;
    (void)type;
    // Without an override, every position answers E_UNEXPECTED.
    return E_UNEXPECTED;
}

HRESULT STDMETHODCALLTYPE BasePin::QueryInternalConnections(IPin** pins, ULONG* count)
{
    (void)pins;
    (void)count;
    return E_NOTIMPL;
}

// An end-of-stream notice is accepted and nothing is done with it.
HRESULT STDMETHODCALLTYPE BasePin::EndOfStream() { return S_OK; }

HRESULT STDMETHODCALLTYPE BasePin::NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate)
{
    segmentStart_ = start;
    segmentStop_ = stop;
    segmentRate_ = rate;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE BasePin::Notify(IBaseFilter* sender, Quality quality)
{
    (void)sender;
    (void)quality;
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE BasePin::SetSink(IQualityControl* sink)
{
    // Kept without a reference, as the quality-control contract asks.
    qualitySink_ = sink;
    return S_OK;
}

HRESULT CopyToTaskMem(const std::wstring& text, LPWSTR* copy)
{
    if (copy == nullptr)
        return E_POINTER;
    // Counts the terminator too. For example, "In" takes (2 + 1) * 2 = 6 bytes on Windows, where
    // wchar_t is two bytes.
    size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *copy = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (*copy == nullptr)
        return E_OUTOFMEMORY;
    std::memcpy(*copy, text.c_str(), bytes);
    return S_OK;
}

} // namespace DShow
