#pragma once
// The IPin every pin of ours derives from: connection, media-type agreement, pin facts.
//
// A pin belongs to its filter and shares the filter's reference count. Connecting: the
// output pin's Connect tries the type it is given, or, for a partial or missing type, the
// receiving pin's types and then its own, each through CheckConnect, CheckMediaType and the
// other pin's ReceiveConnection, and calls CompleteConnect when both sides agree. Any
// failure leaves both pins unconnected (BreakConnect). Derived pins decide which types they
// take (CheckMediaType), which they offer (GetMediaType) and what streaming means (Active,
// Inactive, Run); QueryPinInterface lets them add interfaces such as IMediaSeeking.
#include "ComPtr.h"
#include "CriticalSection.h"
#include "MediaType.h"

#include <windows.h>
#include <dshow.h>

#include <string>

namespace DShow {

class BaseFilter;

class BasePin : public IPin, public IQualityControl {
public:
    BasePin(const wchar_t* name, BaseFilter& filter, CriticalSection& lock, PIN_DIRECTION direction);
    virtual ~BasePin();
    BasePin(const BasePin&) = delete;
    BasePin& operator=(const BasePin&) = delete;

    // IUnknown: the reference count is the filter's.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IPin
    HRESULT STDMETHODCALLTYPE Connect(IPin* receivePin, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE ReceiveConnection(IPin* connector, const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE Disconnect() override;
    HRESULT STDMETHODCALLTYPE ConnectedTo(IPin** pin) override;
    HRESULT STDMETHODCALLTYPE ConnectionMediaType(AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE QueryPinInfo(PIN_INFO* info) override;
    HRESULT STDMETHODCALLTYPE QueryDirection(PIN_DIRECTION* direction) override;
    HRESULT STDMETHODCALLTYPE QueryId(LPWSTR* id) override;
    HRESULT STDMETHODCALLTYPE QueryAccept(const AM_MEDIA_TYPE* type) override;
    HRESULT STDMETHODCALLTYPE EnumMediaTypes(IEnumMediaTypes** types) override;
    HRESULT STDMETHODCALLTYPE QueryInternalConnections(IPin** pins, ULONG* count) override;
    HRESULT STDMETHODCALLTYPE EndOfStream() override;
    HRESULT STDMETHODCALLTYPE NewSegment(REFERENCE_TIME start, REFERENCE_TIME stop, double rate) override;

    // IQualityControl: quality messages are not acted upon by default.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;
    HRESULT STDMETHODCALLTYPE SetSink(IQualityControl* sink) override;

    // Whether the pin takes this type (S_OK) or not (any failure).
    virtual HRESULT CheckMediaType(const MediaType& type) = 0;
    // The pin's preferred types: S_OK with `type` filled, VFW_S_NO_MORE_ITEMS past the end.
    virtual HRESULT GetMediaType(int position, MediaType& type);

    // Streaming, called by the filter under its lock.
    virtual HRESULT Active() { return S_OK; }
    virtual HRESULT Inactive() { return S_OK; }
    virtual HRESULT Run(REFERENCE_TIME start) { (void)start; return S_OK; }

    bool IsConnected() const noexcept { return static_cast<bool>(connected_); }
    IPin* GetConnected() const noexcept { return connected_.Get(); }
    const MediaType& CurrentMediaType() const noexcept { return mediaType_; }
    const std::wstring& Name() const noexcept { return name_; }
    PIN_DIRECTION Direction() const noexcept { return direction_; }
    BaseFilter& Filter() const noexcept { return filter_; }

    REFERENCE_TIME SegmentStart() const noexcept { return segmentStart_; }
    REFERENCE_TIME SegmentStop() const noexcept { return segmentStop_; }
    double SegmentRate() const noexcept { return segmentRate_; }

protected:
    // Extra interfaces of a derived pin; the default knows none.
    virtual HRESULT QueryPinInterface(REFIID iid, void** object);
    // Checks on the other pin before types are tried; the default checks the direction.
    virtual HRESULT CheckConnect(IPin* pin);
    // Both sides agreed on the type in CurrentMediaType().
    virtual HRESULT CompleteConnect(IPin* receivePin) { (void)receivePin; return S_OK; }
    // Undoes whatever CheckConnect and CompleteConnect set up.
    virtual HRESULT BreakConnect() { return S_OK; }
    // Sets the type of the connection about to be made.
    virtual HRESULT SetMediaType(const MediaType& type);

    CriticalSection& lock_;
    IQualityControl* qualitySink_;

private:
    HRESULT AgreeMediaType(IPin* receivePin, const AM_MEDIA_TYPE* pattern);
    HRESULT TryTypesOf(IPin* enumerated, IPin* receivePin, const AM_MEDIA_TYPE* pattern);
    HRESULT AttemptConnection(IPin* receivePin, const MediaType& type);
    void ForgetConnection();

    std::wstring name_;
    BaseFilter& filter_;
    PIN_DIRECTION direction_;
    ComPtr<IPin> connected_;
    MediaType mediaType_;
    REFERENCE_TIME segmentStart_;
    REFERENCE_TIME segmentStop_;
    double segmentRate_;
};

// A UTF-16 copy in CoTaskMem memory, as QueryId and QueryVendorInfo hand out.
HRESULT CopyToTaskMem(const std::wstring& text, LPWSTR* copy);

} // namespace DShow
