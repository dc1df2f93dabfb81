/*
 * Implements IMediaSeeking by forwarding each call to whichever pin the upstream callback names at
 * the moment of the call. Upstream queries that pin for IMediaSeeking, and Forward runs the call
 * on it and then releases it. E_NOTIMPL comes back when there is no pin or the pin does not seek.
 * The object has no reference count of its own: AddRef, Release and every interface other than
 * IMediaSeeking go to the owner, so it shares the owner's lifetime and identity.
 */
#include "SeekingPassThrough.h"

namespace DShow {

SeekingPassThrough::SeekingPassThrough(IUnknown& owner, UpstreamFunction upstream, void* context)
    : owner_(owner), upstream_(upstream), context_(context)
{
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IMediaSeeking) {
        *object = static_cast<IMediaSeeking*>(this);
        AddRef();
        return S_OK;
    }
    // Delegating the other interfaces, IUnknown included, keeps COM identity: asking this object
    // for IUnknown yields the owner's.
    return owner_.QueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE SeekingPassThrough::AddRef() { return owner_.AddRef(); }
ULONG STDMETHODCALLTYPE SeekingPassThrough::Release() { return owner_.Release(); }

IMediaSeeking* SeekingPassThrough::Upstream() const
{
    // The pin is asked for on every call rather than stored, so a reconnection upstream is picked
    // up at once. The returned pointer is used only for the query below.
    IPin* pin = upstream_(context_);
    if (pin == nullptr)
        return nullptr;
    IMediaSeeking* seeking = nullptr;
    // Any failure, such as E_NOINTERFACE, is reported as null, so callers see E_NOTIMPL rather
    // than the query's own code.
    if (FAILED(pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))))
        return nullptr;
    return seeking;
}

template <typename Call>
HRESULT SeekingPassThrough::Forward(Call call) const
{
    IMediaSeeking* seeking = Upstream();
    if (seeking == nullptr)
        return E_NOTIMPL;
    HRESULT result = call(seeking);
    // The reference taken by Upstream is released only after the call returns, which keeps the
    // upstream object alive for the duration of the forwarded call.
    seeking->Release();
    return result;
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetCapabilities(DWORD* capabilities)
{
    // The capabilities reported are exactly those of the upstream seeker.
    return Forward([&](IMediaSeeking* s) { return s->GetCapabilities(capabilities); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::CheckCapabilities(DWORD* capabilities)
{
    return Forward([&](IMediaSeeking* s) { return s->CheckCapabilities(capabilities); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::IsFormatSupported(const GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->IsFormatSupported(format); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::QueryPreferredFormat(GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->QueryPreferredFormat(format); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetTimeFormat(GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->GetTimeFormat(format); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::IsUsingTimeFormat(const GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->IsUsingTimeFormat(format); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::SetTimeFormat(const GUID* format)
{
    return Forward([&](IMediaSeeking* s) { return s->SetTimeFormat(format); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetDuration(LONGLONG* duration)
{
    return Forward([&](IMediaSeeking* s) { return s->GetDuration(duration); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetStopPosition(LONGLONG* stop)
{
    return Forward([&](IMediaSeeking* s) { return s->GetStopPosition(stop); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetCurrentPosition(LONGLONG* current)
{
    return Forward([&](IMediaSeeking* s) { return s->GetCurrentPosition(current); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                                LONGLONG source, const GUID* sourceFormat)
{
    return Forward([&](IMediaSeeking* s) { return s->ConvertTimeFormat(target, targetFormat, source, sourceFormat); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                           DWORD stopFlags)
{
    // Positions and flags go upstream in the upstream's current time format, with no conversion
    // here.
    return Forward([&](IMediaSeeking* s) { return s->SetPositions(current, currentFlags, stop, stopFlags); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    return Forward([&](IMediaSeeking* s) { return s->GetPositions(current, stop); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    return Forward([&](IMediaSeeking* s) { return s->GetAvailable(earliest, latest); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::SetRate(double rate)
{
    return Forward([&](IMediaSeeking* s) { return s->SetRate(rate); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetRate(double* rate)
{
    return Forward([&](IMediaSeeking* s) { return s->GetRate(rate); });
}

HRESULT STDMETHODCALLTYPE SeekingPassThrough::GetPreroll(LONGLONG* preroll)
{
    return Forward([&](IMediaSeeking* s) { return s->GetPreroll(preroll); });
}

} // namespace DShow
