#include "AudioStreamPin.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <mmreg.h>
#include <new>
#include <uuids.h>

#include "MovieSourceFilter.h"

namespace ReelDecoder {
namespace {

// The offered format block: a WAVEFORMATEX with no extra bytes.
constexpr ULONG kFormatBytes = 18;
static_assert(sizeof(WAVEFORMATEX) == kFormatBytes, "the format block is a WAVEFORMATEX");

long ClampToLong(int64_t value)
{
    return value > LONG_MAX ? LONG_MAX : (value < LONG_MIN ? LONG_MIN : static_cast<long>(value));
}

} // namespace

AudioStreamPin::AudioStreamPin(HRESULT* result, MovieSourceFilter& filter, const wchar_t* name,
                               std::shared_ptr<ReelMedia::Movie> movie, long trackIndex, int channels, int sampleRate,
                               int sampleSize)
    : MovieStreamPin(result, filter, name, std::move(movie), trackIndex, MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
                     FORMAT_WaveFormatEx),
      channels_(channels), sampleRate_(sampleRate), sampleSize_(sampleSize)
{
}

AudioStreamPin::~AudioStreamPin()
{
    converter_.reset(); // the converter is closed with the pin
}

long AudioStreamPin::BytesPerSecond(int channels, int sampleSize, int sampleRate)
{
    return ClampToLong(int64_t(channels) * sampleSize * sampleRate / 8);
}

HRESULT AudioStreamPin::BuildMediaType()
{
    static const BYTE zeroes[kFormatBytes] = {};
    if (!offeredType_.SetFormat(zeroes, kFormatBytes))
        return E_OUTOFMEMORY;
    auto* format = reinterpret_cast<WAVEFORMATEX*>(offeredType_.pbFormat);
    format->wFormatTag = WAVE_FORMAT_PCM;
    format->nChannels = static_cast<WORD>(channels_);
    format->nSamplesPerSec = static_cast<DWORD>(sampleRate_);
    format->wBitsPerSample = static_cast<WORD>(sampleSize_);
    format->nBlockAlign = static_cast<WORD>(sampleSize_ * channels_ / 8);
    format->nAvgBytesPerSec = format->nBlockAlign * static_cast<DWORD>(sampleRate_);
    format->cbSize = 0;
    offeredType_.subtype = MEDIASUBTYPE_PCM;
    offeredType_.bFixedSizeSamples = FALSE;
    offeredType_.lSampleSize = 0;
    return S_OK;
}

HRESULT AudioStreamPin::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested)
{
    DShow::Lock lock(owner_.StateLock());
    const AM_MEDIA_TYPE& type = CurrentMediaType();
    if (type.pbFormat == nullptr || type.cbFormat < sizeof(WAVEFORMATEX))
        return E_FAIL;
    const auto* format = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
    const long oneSecond = BytesPerSecond(format->nChannels, format->wBitsPerSample, static_cast<int>(format->nSamplesPerSec));
    if (oneSecond <= 0)
        return E_FAIL;
    requested->cBuffers = 1;
    requested->cbBuffer = oneSecond;
    ALLOCATOR_PROPERTIES granted = {};
    const HRESULT result = allocator->SetProperties(requested, &granted);
    if (FAILED(result))
        return result;
    return granted.cbBuffer < oneSecond ? E_FAIL : S_OK;
}

HRESULT AudioStreamPin::PrepareStreaming()
{
    if (converter_)
        return S_OK; // once for the pin's life: the converter and buffers survive restarts
    if (media_ == nullptr)
        return E_FAIL;
    const ReelMedia::SoundDescription& sound = media_->Sound();
    // The pin was made with what the converter delivers; anything else would mislabel the PCM.
    if (sound.channels != channels_ || sound.outputBits != sampleSize_ || sound.sampleRate != sampleRate_)
        return E_FAIL;
    bytesPerSecond_ = BytesPerSecond(channels_, sampleSize_, sampleRate_);
    if (bytesPerSecond_ <= 0)
        return E_FAIL;
    // Room for two seconds, or two packets when one packet converts to more than a second.
    const size_t staging = 2 * std::max<size_t>(size_t(bytesPerSecond_), sound.OutputBytesPerPacket());
    try {
        converter_.reset(new ReelMedia::SoundConverter(sound));
        sourceBlock_.reserve(static_cast<size_t>(ReadLimit()));
        sourceBlockMissing_ = false;
        converted_.assign(staging, 0);
        staging_.assign(staging, 0);
    } catch (const std::bad_alloc&) {
        converter_.reset();
        return E_FAIL;
    }
    return S_OK;
}

long AudioStreamPin::ReadLimit() const
{
    // The input whose PCM fills at most one second: one downstream buffer, so a sample never
    // has to carry more than its buffer holds. At least one packet.
    const ReelMedia::SoundDescription& sound = converter_->Description();
    const uint32_t outPacket = sound.OutputBytesPerPacket();
    int64_t packets = outPacket != 0 ? bytesPerSecond_ / outPacket : 0;
    if (packets < 1)
        packets = 1;
    return ClampToLong(packets * sound.bytesPerPacket);
}

bool AudioStreamPin::ReadSourceChunk()
{
    chunk_ = Chunk();
    if (position_ >= stop_ || media_ == nullptr)
        return false;
    long limit = ReadLimit();
    ReelMedia::SoundRead read;
    int16_t status = ReelMedia::kGrowthLimitTooSmall;
    // A limit too small for one sample is doubled, a bounded number of times.
    for (int attempt = 0; attempt <= kGrowthRetries && status == ReelMedia::kGrowthLimitTooSmall; ++attempt) {
        if (sourceBlockMissing_) {
            sourceBlock_.clear();
            sourceBlockMissing_ = false;
        }
        status = media_->ReadSoundSamples(position_, limit, sourceBlock_, read, stop_);
        if (status == ReelMedia::kGrowthLimitTooSmall) {
            sourceBlock_ = std::vector<uint8_t>();
            sourceBlockMissing_ = true;
            limit = limit > LONG_MAX / 2 ? LONG_MAX : limit * 2;
        }
    }
    if (status != ReelMedia::kSoundReadDone)
        return false;
    const int64_t covered = int64_t(read.durationPerSample) * read.sampleCount;
    chunk_ = {sourceBlock_.data(), read.byteSize, ClampToLong(covered)};
    // The sample lasts to the end of what was read: after a seek into the middle of a sample
    // the position lands on the next sample's start again.
    const int64_t end = int64_t(read.sampleTime) + covered;
    sampleDuration_ = ClampToLong(end - position_);
    return sampleDuration_ > 0;
}

HRESULT AudioStreamPin::FillSampleData(IMediaSample*, BYTE* data, long bufferSize)
{
    // Every failure ends the stream: a sample of silence would not move the position on.
    if (!converter_ || bufferSize <= 0)
        return E_FAIL;
    uint32_t inputFrames = 0, inputBytes = 0, outputBytes = 0;
    converter_->BufferSizes(static_cast<uint32_t>(ReadLimit()), inputFrames, inputBytes, outputBytes);
    if (inputBytes == 0)
        return E_FAIL;
    if (!ReadSourceChunk())
        return E_FAIL;
    const uint64_t frames = uint64_t(chunk_.bytes) * inputFrames / inputBytes;
    uint32_t convertedFrames = 0, converted = 0;
    if (frames > UINT32_MAX ||
        !converter_->Convert(chunk_.data, static_cast<size_t>(chunk_.bytes), static_cast<uint32_t>(frames),
                             converted_.data(), converted_.size(), convertedFrames, converted))
        return E_FAIL;
    if (staged_ <= 0)
        staged_ = 0;
    // Bounded copies: into the free part of the staging buffer, then at most the buffer size.
    const size_t room = staging_.size() - static_cast<size_t>(staged_);
    const size_t appended = converted < room ? converted : room;
    std::memcpy(staging_.data() + staged_, converted_.data(), appended);
    staged_ += static_cast<long>(appended);
    const long delivered = staged_ < bufferSize ? staged_ : bufferSize;
    std::memcpy(data, staging_.data(), static_cast<size_t>(delivered));
    std::memmove(staging_.data(), staging_.data() + delivered, static_cast<size_t>(staged_ - delivered));
    staged_ -= delivered;
    dataLength_ = delivered;
    return 0;
}

} // namespace ReelDecoder
