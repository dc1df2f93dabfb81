#pragma once
// The sample table of one track (the stbl atom): where each sample lies in the file, when it
// plays, which sample description it uses, and which samples are key frames.
//
// Build checks the tables against each other and against the file before anything uses them:
// every count must agree, every chunk offset and sample must lie inside the file.
#include <cstdint>
#include <vector>

#include "Atom.h"

namespace ReelMedia {

struct SampleLocation {
    uint64_t offset = 0;
    uint32_t size = 0;
    uint32_t descriptionIndex = 0; // 1-based, as the stsc atom gives it
};

class SampleTable {
public:
    // `data` holds the atom `stbl` (and its children) at the offsets the atom gives; `fileSize`
    // bounds the sample offsets. False when the tables are missing, malformed or disagree.
    bool Build(const uint8_t* data, const Atom& stbl, uint64_t fileSize);

    uint32_t SampleCount() const noexcept { return static_cast<uint32_t>(samples_.size()); }
    const SampleLocation& Sample(uint32_t index) const { return samples_[index]; }

    // Sum of the sample durations, in the media's time scale.
    int64_t TotalDuration() const noexcept { return totalDuration_; }
    int64_t SampleTime(uint32_t index) const;
    // The sample that plays at `time` (media units): the last one when the time is past the end,
    // the first one before the start.
    uint32_t SampleAtTime(int64_t time) const;
    // The start of the first sample that starts at or after `time`; -1 when none does.
    int64_t NextSampleTime(int64_t time) const;

    bool IsSync(uint32_t index) const;
    // The key frame from which decoding must start to reach `index`.
    uint32_t SyncSampleAtOrBefore(uint32_t index) const;

private:
    // A run of samples of equal duration (one stts entry).
    struct TimeRun {
        uint32_t firstSample;
        uint32_t count;
        uint32_t duration;
        int64_t startTime;
    };

    bool ReadTimes(const uint8_t* data, const Atom& stts);
    bool ReadSizes(const uint8_t* data, const Atom& sizes, uint64_t fileSize,
                   std::vector<uint32_t>& out) const;
    bool ReadChunkOffsets(const uint8_t* data, const Atom& offsets, std::vector<uint64_t>& out) const;
    bool PlaceSamples(const uint8_t* data, const Atom& stsc, const std::vector<uint32_t>& sizes,
                      const std::vector<uint64_t>& chunks, uint64_t fileSize);
    bool ReadSyncSamples(const uint8_t* data, const Atom& stss);

    std::vector<SampleLocation> samples_;
    std::vector<TimeRun> runs_;
    std::vector<uint32_t> syncSamples_; // 0-based, ascending; empty with hasSyncTable_ false: all are
    bool hasSyncTable_ = false;
    int64_t totalDuration_ = 0;
};

} // namespace ReelMedia
