/*
 * Shared base of ReelDecoder's output pins: it streams one track of a movie in that track's time
 * units and answers IMediaSeeking in 100-ns media time or in frames. Start, stop, position and
 * elapsed time are kept under streamLock_. Subclasses supply BuildMediaType, PrepareStreaming and
 * FillSampleData. OnThreadCreate prepares once the worker starts, OnThreadStartPlay rewinds to
 * start_ and sends a new segment, and each FillBuffer fills one sample, stamps it from elapsed_
 * and advances by sampleDuration_. Seeks change start_ or stop_, snap them to sample boundaries
 * and restart the worker.
 */
#include "MovieStreamPin.h"

#include <cstring>
#include <uuids.h>

#include "MovieSourceFilter.h"

namespace ReelDecoder {
namespace {

constexpr DWORD kSeekingCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                       AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                       AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
constexpr LONGLONG kUnitsPerSecond = 10000000; // 100-ns units

bool IsMediaTime(const GUID* format)
{
    // A null format counts as media time, so ConvertTimeFormat treats an omitted format as media
    // time.
    return format == nullptr || *format == TIME_FORMAT_MEDIA_TIME;
}

bool IsSupportedFormat(const GUID& format)
{
    // Only these two formats are accepted by SetTimeFormat and reported by IsFormatSupported.
    return format == TIME_FORMAT_MEDIA_TIME || format == TIME_FORMAT_FRAME;
}

} // namespace

MovieStreamPin::MovieStreamPin(HRESULT*, MovieSourceFilter& filter, const wchar_t* name,
                               std::shared_ptr<ReelMedia::Movie> movie, long trackIndex, const GUID& majorType,
                               const GUID& subtype, const GUID& formatType)
    : DShow::SourceStream(name, filter), owner_(filter), movie_(std::move(movie)), timeFormat_(TIME_FORMAT_MEDIA_TIME)
{
    offeredType_.majortype = majorType;
    offeredType_.subtype = subtype;
    offeredType_.formattype = formatType;
    offeredType_.bTemporalCompression = FALSE;

    DShow::Lock lock(filter.StateLock());
    capabilities_ = kSeekingCapabilities;
    const bool video = majorType == MEDIATYPE_Video;
    track_ = movie_->IndexedTrackOfType(trackIndex, video ? ReelMedia::kVideoMediaType : ReelMedia::kSoundMediaType);
    media_ = track_ != nullptr ? track_->GetMedia() : nullptr;
    if (media_ != nullptr) {
        // Video takes its time scale and duration from the movie and sound from its own media, so
        // a sound pin counts position_ and stop_ in the media's units.
        timeScale_ = video ? movie_->TimeScale() : media_->TimeScale();
        duration_ = video ? movie_->Duration() : media_->Duration();
        frameRate_ = FrameRateOf(media_->SampleCount(), movie_->TimeScale(), duration_);
    }
    stop_ = duration_;
}

long MovieStreamPin::FrameRateOf(long samples, long movieTimeScale, long duration)
{
    // A zero duration leaves the rate undefined: it counts as 0, which makes no video pin.
    if (duration <= 0)
        return 0;
    // Samples per unit of duration, times units per second: 300 samples over 6000 units at a scale
    // of 600 give 300 x 600 / 6000 = 30 frames per second, rounded through the media layer's
    // fixed-point form.
    const double rate = double(samples) * double(movieTimeScale) / double(duration);
    return ReelMedia::FixedRound(ReelMedia::DoubleToFixed(rate));
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::QueryInterface(REFIID iid, void** object)
{
    return BasePin::QueryInterface(iid, object);
}

ULONG STDMETHODCALLTYPE MovieStreamPin::AddRef()
{
    return BasePin::AddRef();
}

ULONG STDMETHODCALLTYPE MovieStreamPin::Release()
{
    return BasePin::Release();
}

HRESULT MovieStreamPin::QueryPinInterface(REFIID iid, void** object)
{
    if (iid == IID_IMediaSeeking)
        return DShow::GetInterface(static_cast<IMediaSeeking*>(this), object);
    return SourceStream::QueryPinInterface(iid, object);
}

// --- Time arithmetic ---

LONGLONG MovieStreamPin::UnitsToReferenceTime(long units) const
{
    if (timeScale_ == 0)
        return 0;
    // Computed through double: 3000 units at a scale of 600 are 5 s, which is 50,000,000 units of
    // 100 ns. A zero scale (no media) gives 0.
    return static_cast<LONGLONG>(double(units) / double(timeScale_) * double(kUnitsPerSecond));
}

long MovieStreamPin::ReferenceTimeToUnits(LONGLONG time) const
{
    // In integers: multiplying by an inexact 1e-7 put exact frame times (5 s at 600 units per
    // second) one unit early, into the frame before.
    return static_cast<long>(time * timeScale_ / kUnitsPerSecond);
}

LONGLONG MovieStreamPin::ReferenceTimeToFormat(LONGLONG time) const
{
    if (timeFormat_ == TIME_FORMAT_FRAME)
        return time * frameRate_ / kUnitsPerSecond;
    return time;
}

LONGLONG MovieStreamPin::FormatToReferenceTime(LONGLONG value) const
{
    // Rounded up, so that a frame number names a time inside that frame, not just before it.
    if (timeFormat_ == TIME_FORMAT_FRAME) {
        if (frameRate_ == 0)
            return 0;
        const LONGLONG scaled = value * kUnitsPerSecond;
        // For frame 1 at 30 fps, (10,000,000 + 29) / 30 = 333,334, which ReferenceTimeToFormat
        // maps back to 1. Plain division would give 333,333 and map back to 0. Negative values are
        // divided without rounding up.
        return scaled >= 0 ? (scaled + frameRate_ - 1) / frameRate_ : scaled / frameRate_;
    }
    return value;
}

// --- Media type ---

HRESULT MovieStreamPin::GetMediaType(int position, DShow::MediaType& type)
{
    // Only one type is offered, at position 0; any later position ends the enumeration.
    if (position != 0)
        return position < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
    DShow::Lock lock(owner_.StateLock());
    // The type is rebuilt on every request under the state lock, and a failed build just ends the
    // list.
    if (FAILED(BuildMediaType()))
        return VFW_S_NO_MORE_ITEMS;
    type = offeredType_;
    return S_OK;
}

HRESULT MovieStreamPin::CheckMediaType(const DShow::MediaType& type)
{
    DShow::MediaType offered;
    if (GetMediaType(0, offered) != S_OK)
        return E_FAIL;
    // Accepts exactly the offered type, so a connection can only use what BuildMediaType produced.
    return offered.Equals(type) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// --- Streaming ---

HRESULT MovieStreamPin::OnThreadCreate()
{
    // The stream lock is taken before the toolbox lock, the same order as in FillBuffer. The
    // worker starts from start_ with no elapsed time.
    DShow::Lock stream(streamLock_);
    position_ = start_;
    elapsed_ = 0;
    DShow::Lock toolbox(owner_.ToolboxLock());
    const HRESULT prepared = PrepareStreaming();
    return FAILED(prepared) ? prepared : S_OK;
}

HRESULT MovieStreamPin::OnThreadStartPlay()
{
    LONGLONG segmentStart, segmentStop;
    double rate;
    {
        DShow::Lock stream(streamLock_);
        // Values are copied under the lock and the segment is sent after the lock is released.
        // Sample times restart at 0 because elapsed_ is cleared, and the next sample filled is
        // marked as a discontinuity.
        elapsed_ = 0;
        position_ = start_;
        discontinuityPending_ = true;
        segmentStart = UnitsToReferenceTime(start_);
        segmentStop = UnitsToReferenceTime(stop_);
        rate = rate_;
    }
    return DeliverNewSegment(segmentStart, segmentStop, rate);
}

HRESULT MovieStreamPin::FillBuffer(IMediaSample* sample)
{
    DShow::Lock stream(streamLock_);
    // Reaching stop_ returns S_FALSE, and the failures below return it too, so a failed read ends
    // the stream the same way.
    if (position_ >= stop_)
        return S_FALSE;
    const long bufferSize = sample->GetSize();
    BYTE* data = nullptr;
    if (FAILED(sample->GetPointer(&data)) || data == nullptr)
        return S_FALSE;
    HRESULT filled;
    {
        DShow::Lock toolbox(owner_.ToolboxLock());
        // The buffer is cleared first, so any bytes FillSampleData leaves unwritten are zero.
        std::memset(data, 0, static_cast<size_t>(bufferSize));
        filled = FillSampleData(sample, data, bufferSize);
    }
    if (FAILED(filled))
        return S_FALSE;
    // Sample times come from elapsed_, the time delivered since the last start, divided by the
    // rate; position_ advances by the same sampleDuration_ in the track's units.
    REFERENCE_TIME sampleStart = static_cast<REFERENCE_TIME>(double(UnitsToReferenceTime(elapsed_)) / rate_);
    REFERENCE_TIME sampleStop =
        sampleStart + static_cast<LONG>(double(UnitsToReferenceTime(sampleDuration_)) / rate_);
    sample->SetTime(&sampleStart, &sampleStop);
    elapsed_ += sampleDuration_;
    position_ += sampleDuration_;
    sample->SetActualDataLength(dataLength_);
    sample->SetSyncPoint(TRUE);
    if (discontinuityPending_) {
        sample->SetDiscontinuity(TRUE);
        discontinuityPending_ = false;
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::Notify(IBaseFilter*, Quality quality)
{
    if (quality.Late != 0) {
        DShow::Lock stream(streamLock_);
        // Lateness in 100 ns is converted to track units and skipped, moving both counters ahead;
        // an early report, with a negative Late, moves them back.
        const long late = ReferenceTimeToUnits(quality.Late);
        elapsed_ += late;
        position_ += late;
    }
    return S_OK;
}

// --- IMediaSeeking ---

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr)
        return E_POINTER;
    *capabilities = capabilities_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::CheckCapabilities(DWORD* capabilities)
{
    if (capabilities == nullptr)
        return E_POINTER;
    return (*capabilities & ~capabilities_) != 0 ? S_FALSE : S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::IsFormatSupported(const GUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    return IsSupportedFormat(*format) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::QueryPreferredFormat(GUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    *format = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetTimeFormat(GUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    *format = timeFormat_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::IsUsingTimeFormat(const GUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    return IsSupportedFormat(*format) ? S_OK : S_FALSE;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::SetTimeFormat(const GUID* format)
{
    if (format == nullptr)
        return E_POINTER;
    if (!IsSupportedFormat(*format))
        return E_INVALIDARG;
    timeFormat_ = *format;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetDuration(LONGLONG* duration)
{
    if (duration == nullptr)
        return E_POINTER;
    *duration = ReferenceTimeToFormat(UnitsToReferenceTime(duration_));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetStopPosition(LONGLONG* stop)
{
    if (stop == nullptr)
        return E_POINTER;
    DShow::Lock stream(streamLock_);
    *stop = ReferenceTimeToFormat(UnitsToReferenceTime(stop_));
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetCurrentPosition(LONGLONG*)
{
    return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::ConvertTimeFormat(LONGLONG* target, const GUID* targetFormat,
                                                            LONGLONG source, const GUID* sourceFormat)
{
    if (target == nullptr)
        return E_POINTER;
    if (IsMediaTime(targetFormat) && IsMediaTime(sourceFormat)) {
        // With both formats media time, a source of 0 is answered with the current position, and
        // any other source is converted to the current time format.
        if (source != 0) {
            *target = ReferenceTimeToFormat(source);
        } else {
            DShow::Lock stream(streamLock_);
            *target = ReferenceTimeToFormat(UnitsToReferenceTime(position_));
        }
        return S_OK;
    }
    for (const GUID* format : {targetFormat, sourceFormat}) {
        if (format != nullptr && *format != TIME_FORMAT_FRAME)
            return E_INVALIDARG;
    }
    *target = ReferenceTimeToFormat(source);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::SetPositions(LONGLONG* current, DWORD currentFlags, LONGLONG* stop,
                                                       DWORD stopFlags)
{
    const DWORD currentPositioning = currentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopPositioning = stopFlags & AM_SEEKING_PositioningBitsMask;
    // All flags are checked before anything changes, so a rejected call leaves start_ and stop_ as
    // they were.
    if (stopFlags != 0) {
        if (stop == nullptr)
            return E_POINTER;
        if ((stopFlags & ~DWORD(AM_SEEKING_PositioningBitsMask)) != 0)
            return E_INVALIDARG;
    }
    if (currentFlags != 0) {
        if (current == nullptr)
            return E_POINTER;
        if (currentPositioning != AM_SEEKING_AbsolutePositioning &&
            currentPositioning != AM_SEEKING_RelativePositioning)
            return E_INVALIDARG;
    }
    {
        DShow::Lock stream(streamLock_);
        if (currentFlags != 0) {
            // An absolute start of 2 s in media time is 20,000,000, which at a scale of 600
            // becomes 1200 units; a relative start adds to the current start_.
            const long value = ReferenceTimeToUnits(FormatToReferenceTime(*current));
            start_ = currentPositioning == AM_SEEKING_AbsolutePositioning ? value : start_ + value;
        }
        if (stopFlags != 0) {
            const long value = ReferenceTimeToUnits(FormatToReferenceTime(*stop));
            // Incremental stops count from start_ as just set above; relative stops count from the
            // old stop.
            if (stopPositioning == AM_SEEKING_AbsolutePositioning)
                stop_ = value;
            else if (stopPositioning == AM_SEEKING_IncrementalPositioning)
                stop_ = value + start_;
            else if (stopPositioning == AM_SEEKING_RelativePositioning)
                stop_ += value;
        }
    }
    HRESULT result = S_OK;
    // The stop is handled before the start, so ChangeStop compares position_ with the new stop
    // before ChangeStart rewinds position_.
    if (stopFlags != 0)
        ChangeStop();
    if (currentFlags != 0)
        ChangeStart();
    return result;
}

long MovieStreamPin::SnapToSample(long time) const
{
    // One frame back, then the first sample that starts after that: the sample showing at
    // `time`. A rate of 0 (no frames) leaves the time as it is.
    if (frameRate_ == 0 || track_ == nullptr)
        return time;
    // With a scale of 600 at 30 frames per second, a frame lasts 20 units. For a time of 1010
    // inside the frame starting at 1000, the search begins at 991 and lands on 1000.
    const long from = time - timeScale_ / frameRate_ + 1;
    // Video asks the track in movie time and sound asks its media, matching the units chosen in
    // the constructor.
    const long next = offeredType_.majortype == MEDIATYPE_Video ? track_->NextSampleMovieTime(from)
                                                                  : media_->NextSampleTime(from);
    return next > 0 ? next : time;
}

void MovieStreamPin::ChangeStart()
{
    {
        DShow::Lock stream(streamLock_);
        // Moving the start clears elapsed_, so sample times count again from zero after the
        // restart.
        elapsed_ = 0;
        start_ = SnapToSample(start_);
        position_ = start_;
    }
    RestartStream();
}

void MovieStreamPin::ChangeStop()
{
    bool restart = false;
    {
        DShow::Lock stream(streamLock_);
        if (position_ < stop_)
            stop_ = SnapToSample(stop_);
        else
            restart = true; // already at or past the new stop: play again from the start
    }
    if (restart)
        RestartStream();
}

HRESULT MovieStreamPin::RestartStream()
{
    return RestartWorker();
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetPositions(LONGLONG* current, LONGLONG* stop)
{
    if (current != nullptr)
        *current = 0;
    if (stop != nullptr)
        *stop = 0;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetAvailable(LONGLONG* earliest, LONGLONG* latest)
{
    if (earliest != nullptr)
        *earliest = 0;
    if (latest != nullptr) {
        DShow::Lock stream(streamLock_);
        *latest = UnitsToReferenceTime(duration_);
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::SetRate(double rate)
{
    // Only normal speed is accepted, so SetRate can only store 1.0 before restarting.
    if (rate != 1.0)
        return E_INVALIDARG;
    {
        DShow::Lock stream(streamLock_);
        rate_ = rate;
    }
    RestartStream();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetRate(double* rate)
{
    if (rate == nullptr)
        return E_POINTER;
    DShow::Lock stream(streamLock_);
    *rate = rate_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MovieStreamPin::GetPreroll(LONGLONG* preroll)
{
    if (preroll == nullptr)
        return E_POINTER;
    *preroll = 0;
    return S_OK;
}

} // namespace ReelDecoder
