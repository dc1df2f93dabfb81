/*
 * Build reads the sizes first, because ReadChunks needs the sample count and BytesOf to check each
 * chunk's bytes against the file. It then reads the stsc entries, which give each chunk its first
 * sample and count, and finally the time runs. PlaceOf maps a time to a sample, ChunkOf maps a
 * sample to its chunk, and BytesOf maps a span of samples to a byte count, all without a
 * per-sample location list. A failed check makes Build false.
 */
#include "SoundChunkTable.h"

#include <algorithm>
#include <new>

#include "FourCC.h"
#include "TableReading.h"

namespace ReelMedia {
namespace {

// Media times are counted in 32 bits, as the pins count them.
constexpr int64_t kLongestDuration = 0xFFFFFFFFll;

} // namespace

bool SoundChunkTable::Build(const uint8_t* data, const Atom& stbl, uint64_t fileSize)
{
    Atom stts, stsc, stsz, offsets;
    bool haveStts = false, haveStsc = false, haveStsz = false, haveOffsets = false;
    AtomWalker walker(data, stbl);
    Atom child;
    while (walker.Next(child)) {
        switch (child.type) {
        case FourCC("stts"): stts = child; haveStts = true; break;
        case FourCC("stsc"): stsc = child; haveStsc = true; break;
        case FourCC("stsz"): stsz = child; haveStsz = true; break;
        case FourCC("stco"):
        case FourCC("co64"): offsets = child; haveOffsets = true; break;
        default: break;
        }
    }
    if (walker.Faulty() || !haveStts || !haveStsc || !haveStsz || !haveOffsets)
        return false;
    try {
        return ReadSizes(data, stsz) && ReadChunks(data, stsc, offsets, fileSize) && ReadTimes(data, stts);
    } catch (const std::bad_alloc&) {
        return false;
    }
}

bool SoundChunkTable::ReadSizes(const uint8_t* data, const Atom& stsz)
{
    ByteReader reader(data + stsz.payload, static_cast<size_t>(stsz.PayloadSize()));
    reader.Skip(4);
    fixedSize_ = reader.U32();
    sampleCount_ = reader.U32();
    if (reader.Failed())
        return false;
    // With one fixed size no per-sample table is read, and BytesOf multiplies instead.
    if (fixedSize_ != 0)
        return true;
    if (!EntriesFit(reader, sampleCount_, 4))
        return false;
    sizeSums_.resize(static_cast<size_t>(sampleCount_) + 1);
    uint64_t sum = 0;
    for (uint32_t i = 0; i < sampleCount_; ++i) {
        // Prefix sums: sizes 10, 20 and 30 give {0, 10, 30, 60}, so BytesOf(1, 2) is 60 - 10 = 50.
        // A 64-bit sum of 32-bit sizes cannot wrap for any 32-bit count.
        sizeSums_[i] = sum;
        sum += reader.U32();
    }
    sizeSums_[sampleCount_] = sum;
    return !reader.Failed();
}

bool SoundChunkTable::ReadChunks(const uint8_t* data, const Atom& stsc, const Atom& offsets, uint64_t fileSize)
{
    uint32_t chunkCount = 0;
    ByteReader offsetReader = TableReader(data, offsets, chunkCount);
    const bool wide = offsets.type == FourCC("co64");
    if (!EntriesFit(offsetReader, chunkCount, wide ? 8 : 4))
        return false;
    chunks_.resize(chunkCount);
    for (SoundChunk& chunk : chunks_) {
        chunk.offset = wide ? offsetReader.U64() : offsetReader.U32();
        // Keeping every offset at or before the file's end stops fileSize - offset below from
        // wrapping.
        if (chunk.offset > fileSize)
            return false;
    }
    uint32_t entries = 0;
    ByteReader reader = TableReader(data, stsc, entries);
    // The U32 read here is the first entry's first chunk, which must be 1.
    if (!EntriesFit(reader, entries, 12) || entries == 0 || reader.U32() != 1)
        return false;
    uint64_t sample = 0;
    uint64_t firstChunk = 1;
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const uint32_t perChunk = reader.U32();
        const uint32_t description = reader.U32();
        // Each entry spans the chunks up to the next entry's first chunk; the last entry runs to
        // the final chunk.
        const uint64_t nextFirst = (entry + 1 < entries) ? reader.U32() : uint64_t(chunkCount) + 1;
        if (reader.Failed() || nextFirst <= firstChunk || nextFirst > uint64_t(chunkCount) + 1 || description == 0)
            return false;
        for (uint64_t chunk = firstChunk; chunk < nextFirst; ++chunk) {
            // sample never exceeds sampleCount_, so the subtraction cannot wrap.
            if (perChunk > sampleCount_ - sample)
                return false; // the chunks claim more samples than the size table has
            SoundChunk& placed = chunks_[static_cast<size_t>(chunk - 1)];
            // First samples are handed out in chunk order, so firstSample never falls along
            // chunks_, as ChunkOf's search needs.
            placed.firstSample = static_cast<uint32_t>(sample);
            placed.sampleCount = perChunk;
            // first + perChunk stays within sampleCount_ by the check above, so sizeSums_ is
            // indexed in range.
            const uint64_t bytes = BytesOf(placed.firstSample, perChunk);
            if (bytes > fileSize - placed.offset)
                return false;
            sample += perChunk;
        }
        firstChunk = nextFirst;
    }
    return sample == sampleCount_;
}

bool SoundChunkTable::ReadTimes(const uint8_t* data, const Atom& stts)
{
    uint32_t entries = 0;
    ByteReader reader = TableReader(data, stts, entries);
    if (!EntriesFit(reader, entries, 8))
        return false;
    uint64_t sample = 0;
    int64_t time = 0;
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const uint32_t count = reader.U32();
        const uint32_t duration = reader.U32();
        if (count > sampleCount_ - sample)
            return false;
        if (count == 0)
            continue;
        // Skipping zero-count entries keeps first samples and start times rising for the searches
        // in PlaceOf.
        runs_.push_back({static_cast<uint32_t>(sample), count, duration, time});
        sample += count;
        time += static_cast<int64_t>(count) * duration;
        if (time > kLongestDuration)
            return false;
    }
    totalDuration_ = time;
    return !reader.Failed() && sample == sampleCount_;
}

uint64_t SoundChunkTable::BytesOf(uint32_t first, uint32_t count) const
{
    if (fixedSize_ != 0)
        return uint64_t(fixedSize_) * count;
    return sizeSums_[size_t(first) + count] - sizeSums_[first];
}

const SoundChunk& SoundChunkTable::ChunkOf(uint32_t sample) const
{
    // Finds the first chunk that starts after sample and steps back one. A chunk with no samples
    // shares its start with the chunk after it, so the search passes it over.
    auto chunk = std::upper_bound(chunks_.begin(), chunks_.end(), sample,
                                  [](uint32_t s, const SoundChunk& c) { return s < c.firstSample; });
    return *(chunk - 1); // the first chunk starts at sample 0, so one always precedes
}

bool SoundChunkTable::PlaceOf(int64_t time, SoundSamplePlace& place) const
{
    if (time < 0 || time >= totalDuration_)
        return false;
    // The last run that starts at or before time; the loop steps back past runs of zero duration.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), time,
                                [](int64_t t, const TimeRun& r) { return t < r.startTime; });
    while (run != runs_.begin()) {
        --run;
        if (run->duration == 0)
            continue; // samples of no duration never play
        // A run from sample 10, starting at 1000, of 5 samples of 50: time 1120 gives step 2,
        // sample 12, start 1100 and 3 samples left in the run.
        const int64_t step = (time - run->startTime) / run->duration;
        if (step >= run->count)
            return false;
        place.sample = run->firstSample + static_cast<uint32_t>(step);
        place.start = run->startTime + step * run->duration;
        place.duration = run->duration;
        place.leftInRun = run->count - static_cast<uint32_t>(step);
        return true;
    }
    return false;
}

int64_t SoundChunkTable::NextSampleTime(int64_t time) const
{
    if (time <= 0)
        return sampleCount_ == 0 ? -1 : 0;
    // A linear scan over the runs. Steps round up, so a sample that starts exactly at time counts,
    // and a run already past time gives its start.
    for (const TimeRun& run : runs_) {
        if (run.startTime >= time)
            return run.startTime;
        if (run.duration == 0)
            continue;
        const int64_t steps = (time - run.startTime + run.duration - 1) / run.duration;
        if (steps < run.count)
            return run.startTime + steps * run.duration;
    }
    return -1;
}

} // namespace ReelMedia
