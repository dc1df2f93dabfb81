#pragma once
// The sample table of a sound track, kept by chunks: sound tracks count a sample per frame (or
// per packet), so a table of every sample would grow with the sound's length. What stays is
// each chunk (offset, first sample, sample count), the sample sizes (one fixed size, or one
// per sample when they vary), and the runs of equal durations.
//
// Build checks the tables against each other and the chunk offsets against the file; a
// chunk's bytes are checked again when they are read.
#include <cstdint>
#include <vector>

#include "Atom.h"

namespace ReelMedia {

struct SoundChunk {
    uint64_t offset = 0;
    uint32_t firstSample = 0;
    uint32_t sampleCount = 0;
};

// Where a time falls: its sample, the sample's start, and the run of equal durations it is in.
struct SoundSamplePlace {
    uint32_t sample = 0;
    int64_t start = 0;
    uint32_t duration = 0;     // of each sample of the run
    uint32_t leftInRun = 0;    // samples from `sample` to the run's end
};

class SoundChunkTable {
public:
    // `data` holds the stbl atom and its children; `fileSize` bounds the chunk offsets.
    bool Build(const uint8_t* data, const Atom& stbl, uint64_t fileSize);

    uint32_t SampleCount() const noexcept { return sampleCount_; }
    int64_t TotalDuration() const noexcept { return totalDuration_; }
    // The start of the first sample at or after `time`; -1 when none.
    int64_t NextSampleTime(int64_t time) const;
    // The sample playing at `time`; false at or past the end, or in samples of no duration only.
    bool PlaceOf(int64_t time, SoundSamplePlace& place) const;
    // The chunk holding `sample`.
    const SoundChunk& ChunkOf(uint32_t sample) const;
    // The table's one sample size; 0 when every sample has its own.
    uint32_t FixedSize() const noexcept { return fixedSize_; }
    // Bytes of `count` samples from `first` (the sizes table's word).
    uint64_t BytesOf(uint32_t first, uint32_t count) const;

private:
    struct TimeRun {
        uint32_t firstSample;
        uint32_t count;
        uint32_t duration;
        int64_t startTime;
    };

    bool ReadSizes(const uint8_t* data, const Atom& stsz);
    bool ReadChunks(const uint8_t* data, const Atom& stsc, const Atom& offsets, uint64_t fileSize);
    bool ReadTimes(const uint8_t* data, const Atom& stts);

    std::vector<SoundChunk> chunks_;
    std::vector<uint64_t> sizeSums_; // variable sizes: bytes before each sample, and the total
    std::vector<TimeRun> runs_;
    uint32_t fixedSize_ = 0;
    uint32_t sampleCount_ = 0;
    int64_t totalDuration_ = 0;
};

} // namespace ReelMedia
