/*
 * Build finds the time, chunk, size, offset and sync atoms under stbl and reads the sizes and
 * chunk offsets. PlaceSamples then spreads the samples over the chunks into one location per
 * sample. ReadTimes and ReadSyncSamples come last because they check their counts against
 * samples_. Durations stay as runs of equal length rather than one per sample, and the time
 * lookups binary-search those runs by first sample or start time. A failed check makes Build
 * return false with the table partly filled.
 */
#include "SampleTable.h"

#include <algorithm>

#include "ByteReader.h"
#include "FourCC.h"
#include "TableReading.h"

namespace ReelMedia {
namespace {

// Media times are counted in 32 bits, as the pins count them.
constexpr int64_t kLongestDuration = 0xFFFFFFFFll;

} // namespace

bool SampleTable::Build(const uint8_t* data, const Atom& stbl, uint64_t fileSize)
{
    Atom stts, stsc, sizes, offsets, stss;
    bool haveStts = false, haveStsc = false, haveSizes = false, haveOffsets = false, haveStss = false;
    AtomWalker walker(data, stbl);
    Atom child;
    while (walker.Next(child)) {
        switch (child.type) {
        // A later atom of the same type replaces an earlier one.
        case FourCC("stts"): stts = child; haveStts = true; break;
        case FourCC("stsc"): stsc = child; haveStsc = true; break;
        case FourCC("stsz"):
        case FourCC("stz2"): sizes = child; haveSizes = true; break;
        case FourCC("stco"):
        case FourCC("co64"): offsets = child; haveOffsets = true; break;
        case FourCC("stss"): stss = child; haveStss = true; break;
        default: break;
        }
    }
    if (walker.Faulty() || !haveStts || !haveStsc || !haveSizes || !haveOffsets)
        return false;
    // The resize, assign and push_back calls below take counts from the file and can throw.
    try {
        std::vector<uint32_t> sampleSizes;
        std::vector<uint64_t> chunkOffsets;
        if (!ReadSizes(data, sizes, fileSize, sampleSizes) || !ReadChunkOffsets(data, offsets, chunkOffsets))
            return false;
        if (!PlaceSamples(data, stsc, sampleSizes, chunkOffsets, fileSize) || !ReadTimes(data, stts))
            return false;
        // Set before stss is read, so a present but empty stss marks no sample as a key frame,
        // while an absent one marks them all.
        hasSyncTable_ = haveStss;
        return !haveStss || ReadSyncSamples(data, stss);
    } catch (const std::bad_alloc&) {
        return false; // a table larger than this process can hold is refused like a bad one
    }
}

bool SampleTable::ReadSizes(const uint8_t* data, const Atom& atom, uint64_t fileSize,
                            std::vector<uint32_t>& out) const
{
    ByteReader reader(data + atom.payload, static_cast<size_t>(atom.PayloadSize()));
    // Version and flags.
    reader.Skip(4);
    if (atom.type == FourCC("stsz")) {
        const uint32_t fixedSize = reader.U32();
        const uint32_t count = reader.U32();
        if (reader.Failed())
            return false;
        if (fixedSize != 0) {
            // Every sample must lie in the file, so more of them than fit cannot be true.
            if (count > fileSize / fixedSize)
                return false;
            out.assign(count, fixedSize);
            return true;
        }
        if (!EntriesFit(reader, count, 4))
            return false;
        out.resize(count);
        for (uint32_t& size : out)
            size = reader.U32();
        return !reader.Failed();
    }
    // stz2: a field size of 4, 8 or 16 bits per entry, packed.
    reader.Skip(3);
    const uint8_t fieldBits = reader.U8();
    const uint32_t count = reader.U32();
    if (reader.Failed() || (fieldBits != 4 && fieldBits != 8 && fieldBits != 16))
        return false;
    // Rounded up to whole bytes: 3 entries of 4 bits take (12 + 7) / 8 = 2 bytes.
    const uint64_t tableBytes = (uint64_t(count) * fieldBits + 7) / 8;
    const uint8_t* table = tableBytes <= reader.Remaining() ? reader.Take(static_cast<size_t>(tableBytes)) : nullptr;
    if (table == nullptr)
        return false;
    out.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
        if (fieldBits == 16)
            out[i] = static_cast<uint32_t>((table[2 * i] << 8) | table[2 * i + 1]);
        else if (fieldBits == 8)
            out[i] = table[i];
        else
            out[i] = (i % 2 == 0) ? (table[i / 2] >> 4) : (table[i / 2] & 0x0F);
    }
    return true;
}

bool SampleTable::ReadChunkOffsets(const uint8_t* data, const Atom& atom,
                                   std::vector<uint64_t>& out) const
{
    uint32_t count = 0;
    ByteReader reader = TableReader(data, atom, count);
    const bool wide = atom.type == FourCC("co64");
    if (!EntriesFit(reader, count, wide ? 8 : 4))
        return false;
    out.resize(count);
    for (uint64_t& offset : out)
        offset = wide ? reader.U64() : reader.U32();
    return !reader.Failed();
}

bool SampleTable::PlaceSamples(const uint8_t* data, const Atom& stsc,
                               const std::vector<uint32_t>& sizes,
                               const std::vector<uint64_t>& chunks, uint64_t fileSize)
{
    uint32_t entries = 0;
    ByteReader reader = TableReader(data, stsc, entries);
    // Each stsc entry is three 32-bit words: first chunk, samples per chunk and description index.
    if (!EntriesFit(reader, entries, 12) || entries == 0)
        return false;
    samples_.resize(sizes.size());
    const uint64_t chunkCount = chunks.size();
    uint64_t sample = 0;
    uint32_t firstChunk = reader.U32();
    if (firstChunk != 1)
        return false;
    for (uint32_t entry = 0; entry < entries; ++entry) {
        const uint32_t perChunk = reader.U32();
        const uint32_t description = reader.U32();
        // An entry covers the chunks from its own first chunk up to the next entry's first; the
        // last entry runs to the final chunk. Entries (1, 4) and (3, 2) over 5 chunks give chunks
        // 1-2 four samples each and chunks 3-5 two each: 14 samples, which must equal the size
        // table's count.
        const uint64_t nextFirst = (entry + 1 < entries) ? reader.U32() : chunkCount + 1;
        // Refuses first chunks that do not rise, chunks past the offset table, and a description
        // index of 0.
        if (reader.Failed() || nextFirst <= firstChunk || nextFirst > chunkCount + 1 || description == 0)
            return false;
        for (uint64_t chunk = firstChunk; chunk < nextFirst; ++chunk) {
            // sample never exceeds sizes.size(), so the subtraction cannot wrap.
            if (perChunk > sizes.size() - sample)
                return false; // the chunks claim more samples than the size table has
            uint64_t offset = chunks[static_cast<size_t>(chunk - 1)];
            // A chunk's samples lie back to back from its offset, in sample order.
            for (uint32_t i = 0; i < perChunk; ++i, ++sample) {
                const uint32_t size = sizes[static_cast<size_t>(sample)];
                // Testing against fileSize - offset rather than offset + size keeps the comparison
                // from wrapping.
                if (offset > fileSize || size > fileSize - offset)
                    return false;
                samples_[static_cast<size_t>(sample)] = {offset, size, description};
                offset += size;
            }
        }
        firstChunk = static_cast<uint32_t>(nextFirst);
    }
    return sample == sizes.size();
}

bool SampleTable::ReadTimes(const uint8_t* data, const Atom& stts)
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
        if (count > samples_.size() - sample)
            return false;
        if (count == 0)
            continue;
        // Skipping zero-count entries makes firstSample strictly rise from run to run and keeps
        // startTime from falling, which the binary searches below rely on.
        runs_.push_back({static_cast<uint32_t>(sample), count, duration, time});
        sample += count;
        time += static_cast<int64_t>(count) * duration;
        // Checked after each entry; for example, 1000 samples of 3000 units add 3,000,000.
        if (time > kLongestDuration)
            return false;
    }
    totalDuration_ = time;
    // The stts counts must sum to exactly the sample count, so every sample has a time.
    return !reader.Failed() && sample == samples_.size();
}

bool SampleTable::ReadSyncSamples(const uint8_t* data, const Atom& stss)
{
    uint32_t count = 0;
    ByteReader reader = TableReader(data, stss, count);
    if (!EntriesFit(reader, count, 4))
        return false;
    syncSamples_.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t number = reader.U32();
        if (number == 0 || number > samples_.size())
            return false;
        // stss numbers are 1-based. Sorting and dropping duplicates lets IsSync use binary_search
        // and SyncSampleAtOrBefore use upper_bound.
        syncSamples_.push_back(number - 1);
    }
    std::sort(syncSamples_.begin(), syncSamples_.end());
    syncSamples_.erase(std::unique(syncSamples_.begin(), syncSamples_.end()), syncSamples_.end());
    return !reader.Failed();
}

int64_t SampleTable::SampleTime(uint32_t index) const
{
    // Finds the first run that starts after index; the run before it holds index. With runs {first
    // 0, count 10, duration 100, start 0} and {first 10, count 5, duration 50, start 1000}, index
    // 12 gives 1000 + 2 * 50 = 1100.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), index,
                                [](uint32_t i, const TimeRun& r) { return i < r.firstSample; });
    // The first run starts at sample 0, so this happens only when there are no runs.
    if (run == runs_.begin())
        return 0;
    --run;
    return run->startTime + static_cast<int64_t>(index - run->firstSample) * run->duration;
}

uint32_t SampleTable::SampleAtTime(int64_t time) const
{
    if (samples_.empty() || time <= 0)
        return 0;
    if (time >= totalDuration_)
        return SampleCount() - 1;
    // The last run that starts at or before the time and lasts; zero-length runs never play.
    auto run = std::upper_bound(runs_.begin(), runs_.end(), time,
                                [](int64_t t, const TimeRun& r) { return t < r.startTime; });
    // With the runs above, time 1120 falls in the second run: step 120 / 50 = 2, so sample 12. A
    // step past the run's end is held to its last sample.
    while (run != runs_.begin()) {
        --run;
        if (run->duration != 0) {
            const int64_t step = (time - run->startTime) / run->duration;
            return run->firstSample + static_cast<uint32_t>(std::min<int64_t>(step, run->count - 1));
        }
    }
    return 0;
}

int64_t SampleTable::NextSampleTime(int64_t time) const
{
    if (time <= 0)
        return samples_.empty() ? -1 : 0;
    for (auto run = std::lower_bound(runs_.begin(), runs_.end(), time,
                                     [](const TimeRun& r, int64_t t) {
                                         // Skips runs that end before time. Run ends never fall,
                                         // because each run starts where the one before ends.
                                         return r.startTime + int64_t(r.count) * r.duration < t;
                                     });
         run != runs_.end(); ++run) {
        if (run->startTime >= time)
            return run->startTime;
        if (run->duration == 0)
            continue;
        // Rounds up to the first sample start at or after time. Time 1120 in the second run gives
        // steps (120 + 49) / 50 = 3 and start 1150, while 1100 gives exactly 1100. When steps
        // reaches the count, the loop moves on to the next run's start.
        const int64_t steps = (time - run->startTime + run->duration - 1) / run->duration;
        if (steps < run->count)
            return run->startTime + steps * run->duration;
    }
    return -1;
}

bool SampleTable::IsSync(uint32_t index) const
{
    // Without an stss every sample is a key frame.
    return !hasSyncTable_ || std::binary_search(syncSamples_.begin(), syncSamples_.end(), index);
}

uint32_t SampleTable::SyncSampleAtOrBefore(uint32_t index) const
{
    if (!hasSyncTable_)
        return index;
    auto sync = std::upper_bound(syncSamples_.begin(), syncSamples_.end(), index);
    // With key frames {0, 30, 60}, index 45 gives 30 and index 60 gives 60; with none at or before
    // index, the result is sample 0.
    return sync == syncSamples_.begin() ? 0 : *(sync - 1);
}

} // namespace ReelMedia
