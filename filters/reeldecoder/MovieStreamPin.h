#pragma once
// The common class of ReelDecoder's output pins: a position on the track's time line turned
// into sample time stamps, the fill step that serialises the media layer's work, seeking
// (media time and frames, start and stop snapped to sample times, rate fixed at 1.0) and
// lateness handling. The derived pin fills samples, prepares for streaming and builds the
// media type it offers.
#include <memory>
#include <string>

// The media layer first: the platform's DirectShow headers bar some C library calls that the
// standard library headers name.
#include "reeldecoder/media/Movie.h"

#include "dshow/CriticalSection.h"
#include "dshow/MediaType.h"
#include "dshow/SourceStream.h"

namespace ReelDecoder {

class MovieSourceFilter;

class MovieStreamPin : public DShow::SourceStream, public IMediaSeeking {
public:
    MovieStreamPin(HRESULT* result, MovieSourceFilter& filter, const wchar_t* name,
                   std::shared_ptr<ReelMedia::Movie> movie, long trackIndex, const GUID& majorType,
                   const GUID& subtype, const GUID& formatType);

    // IUnknown: the pin's own (the filter's reference count).
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // IMediaSeeking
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

    // IQualityControl: a late (or early) renderer moves the position by its lateness.
    HRESULT STDMETHODCALLTYPE Notify(IBaseFilter* sender, Quality quality) override;

    // The one type the pin offers (built on demand) and the only one it takes.
    HRESULT GetMediaType(int position, DShow::MediaType& type) override;
    HRESULT CheckMediaType(const DShow::MediaType& type) override;

    long FrameRate() const noexcept { return frameRate_; }
    // F = round(samples x movie time scale / duration), through 16.16 fixed point as the
    // toolbox rounds; 0 when the duration is 0.
    static long FrameRateOf(long samples, long movieTimeScale, long duration);

protected:
    // Writes one sample's bytes and sets sampleDuration_ and dataLength_: negative ends the
    // stream, 0 and 1 are success.
    virtual HRESULT FillSampleData(IMediaSample* sample, BYTE* data, long bufferSize) = 0;
    // Sets up what the fill needs; called as the worker starts.
    virtual HRESULT PrepareStreaming() = 0;
    // Writes offeredType_ past its major type, subtype and format type.
    virtual HRESULT BuildMediaType() = 0;

    HRESULT QueryPinInterface(REFIID iid, void** object) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadStartPlay() override;
    HRESULT FillBuffer(IMediaSample* sample) override;

    // The pin's time arithmetic.
    LONGLONG UnitsToReferenceTime(long units) const;
    long ReferenceTimeToUnits(LONGLONG time) const;
    LONGLONG ReferenceTimeToFormat(LONGLONG time) const;
    LONGLONG FormatToReferenceTime(LONGLONG value) const;

    MovieSourceFilter& owner_;
    std::shared_ptr<ReelMedia::Movie> movie_;
    ReelMedia::Track* track_ = nullptr;
    ReelMedia::Media* media_ = nullptr;
    DShow::MediaType offeredType_;
    DShow::CriticalSection streamLock_;
    long timeScale_ = 0;
    long duration_ = 0;
    long position_ = 0;
    long start_ = 0;
    long stop_ = 0;
    long elapsed_ = 0;
    long sampleDuration_ = 0;
    long dataLength_ = 0;
    long frameRate_ = 0;
    double rate_ = 1.0;
    DWORD capabilities_ = 0;
    GUID timeFormat_;
    bool discontinuityPending_ = false;

private:
    void ChangeStart();
    void ChangeStop();
    HRESULT RestartStream();
    long SnapToSample(long time) const;
};

} // namespace ReelDecoder
