#pragma once
// ReelDecoder's audio output pin: the sound track's stored bytes read chunk by chunk and
// converted by the media layer's sound converter into little-endian PCM of the track's channel
// count, sample size and rate, delivered in samples of at most one second through a staging
// buffer.
#include <memory>
#include <vector>

#include "MovieStreamPin.h"
#include "reeldecoder/media/SoundConverter.h"

namespace ReelDecoder {

class AudioStreamPin : public MovieStreamPin {
public:
    AudioStreamPin(HRESULT* result, MovieSourceFilter& filter, const wchar_t* name,
                   std::shared_ptr<ReelMedia::Movie> movie, long trackIndex, int channels, int sampleRate,
                   int sampleSize);
    ~AudioStreamPin() override;

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override;

    // Bytes of one second of this PCM (channels x sample size x rate / 8).
    static long BytesPerSecond(int channels, int sampleSize, int sampleRate);

    // How many times a read is repeated with a doubled growth limit when not even one sample
    // fits, before the stream ends.
    static constexpr int kGrowthRetries = 8;

protected:
    HRESULT FillSampleData(IMediaSample* sample, BYTE* data, long bufferSize) override;
    HRESULT PrepareStreaming() override;
    HRESULT BuildMediaType() override;

private:
    // What the last read delivered.
    struct Chunk {
        const uint8_t* data = nullptr;
        long bytes = 0;
        long frames = 0;
    };

    bool ReadSourceChunk();
    long ReadLimit() const;

    int channels_;
    int sampleRate_;
    int sampleSize_;
    long bytesPerSecond_ = 0;
    std::unique_ptr<ReelMedia::SoundConverter> converter_;
    std::vector<uint8_t> sourceBlock_;
    bool sourceBlockMissing_ = true;
    Chunk chunk_;
    std::vector<uint8_t> converted_; // the temporary block of one fill
    std::vector<uint8_t> staging_;
    long staged_ = 0;
};

} // namespace ReelDecoder
