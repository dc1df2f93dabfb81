#pragma once
// IMediaSeeking for a pin that does not seek itself: every call goes to the pin upstream
// of the filter's input (the source or demultiplexer that can seek). Its reference count is
// the owning pin's.
#include <windows.h>
#include <dshow.h>

namespace DShow {

class SeekingPassThrough : public IMediaSeeking {
public:
    // `owner` supplies the reference count; `upstream` answers the pin to forward to (the
    // one connected to the filter's input), or null when there is none.
    using UpstreamFunction = IPin* (*)(void* context);
    SeekingPassThrough(IUnknown& owner, UpstreamFunction upstream, void* context);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE CheckCapabilities(DWORD* capabilities) override;
    HRESULT STDMETHODCALLTYPE IsFormatSupported(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE QueryPreferredFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetTimeFormat(GUID* format) override;
    HRESULT STDMETHODCALLTYPE IsUsingTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE SetTimeFormat(const GUID* format) override;
    HRESULT STDMETHODCALLTYPE GetDuration(LONGLONG* duration) override;
    HRESULT STDMETHODCALLTYPE GetStopPosition(LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetCurrentPosition(LONGLONG* current) override;
    HRESULT STDMETHODCALLTYPE ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat, LONGLONG source,
                                                const GUID* sourceFormat) override;
    HRESULT STDMETHODCALLTYPE SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                           DWORD stopFlags) override;
    HRESULT STDMETHODCALLTYPE GetPositions(LONGLONG* current, LONGLONG* stop) override;
    HRESULT STDMETHODCALLTYPE GetAvailable(LONGLONG* earliest, LONGLONG* latest) override;
    HRESULT STDMETHODCALLTYPE SetRate(double rate) override;
    HRESULT STDMETHODCALLTYPE GetRate(double* rate) override;
    HRESULT STDMETHODCALLTYPE GetPreroll(LONGLONG* preroll) override;

private:
    // The upstream IMediaSeeking with a reference, or null.
    IMediaSeeking* Upstream() const;
    // Runs `call` on the upstream IMediaSeeking; E_NOTIMPL when nothing upstream seeks.
    template <typename Call>
    HRESULT Forward(Call call) const;

    IUnknown& owner_;
    UpstreamFunction upstream_;
    void* context_;
};

} // namespace DShow
