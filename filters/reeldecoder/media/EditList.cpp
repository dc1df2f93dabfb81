/*
 * Maps movie time to a track's media time through an edit list. The edits cover movie time back to
 * back. Each edit plays media from its mediaTime, holds one media time (rate 0), or shows nothing
 * (media time -1). Conversions between the two time scales use 64-bit products.
 */
#include "EditList.h"

#include "ByteReader.h"
#include "SampleTable.h"

namespace ReelMedia {
namespace {

// Times fit in 32 bits (the pins count in 32-bit units) and time scales in 31, so the
// products of a time and a scale below never overflow 64 bits.
constexpr int64_t kLongestTime = 0xFFFFFFFFll;

} // namespace

void EditList::PlayWholeMedia(int64_t mediaDuration, uint32_t movieScale, uint32_t mediaScale)
{
    movieScale_ = movieScale;
    mediaScale_ = mediaScale;
    edits_.clear();
    // For 1001 media units at scale 30000 in a 600 movie, (600600 + 29999) / 30000 = 21 movie
    // units. Rounding up lets the edit cover the last sample.
    edits_.push_back({0, MediaToMovieRoundedUp(mediaDuration), 0, false});
}

bool EditList::Read(const uint8_t* data, const Atom& elst, uint32_t movieScale, uint32_t mediaScale)
{
    movieScale_ = movieScale;
    mediaScale_ = mediaScale;
    edits_.clear();
    ByteReader reader(data + elst.payload, static_cast<size_t>(elst.PayloadSize()));
    const uint8_t version = reader.U8();
    reader.Skip(3);
    const uint32_t count = reader.U32();
    // Version 1 entries use a 64-bit duration and media time (20 bytes); version 0 entries use
    // 32-bit ones (12 bytes). The count is checked against the bytes left before any entry is
    // read.
    const size_t entrySize = version == 1 ? 20 : 12;
    if (reader.Failed() || version > 1 || count > reader.Remaining() / entrySize)
        return false;
    int64_t movieTime = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const int64_t duration = version == 1 ? static_cast<int64_t>(reader.U64()) : reader.U32();
        const int64_t mediaTime = version == 1 ? static_cast<int64_t>(reader.U64()) : reader.S32();
        const int32_t rate = reader.S32();
        if (duration < 0 || duration > kLongestTime || mediaTime < -1 || mediaTime > kLongestTime)
            return false;
        edits_.push_back({movieTime, duration, mediaTime, rate == 0});
        movieTime += duration;
        if (movieTime > kLongestTime)
            return false;
    }
    return !reader.Failed();
}

int64_t EditList::MovieToMedia(int64_t movieUnits) const
{
    // Truncates: 1 movie unit at 600 becomes 73 media units at 44100.
    return movieUnits * mediaScale_ / movieScale_;
}

int64_t EditList::MediaToMovieRoundedUp(int64_t mediaUnits) const
{
    return (mediaUnits * movieScale_ + mediaScale_ - 1) / mediaScale_;
}

int64_t EditList::MediaTimeAt(int64_t movieTime) const
{
    if (movieTime < 0)
        movieTime = 0;
    for (const Edit& edit : edits_) {
        if (movieTime >= edit.movieStart + edit.movieDuration)
            continue;
        // The first edit reaching past movieTime decides the result. An empty edit, or a time past
        // every edit, gives -1.
        if (edit.mediaTime < 0)
            return -1;
        if (edit.dwell)
            return edit.mediaTime;
        return edit.mediaTime + MovieToMedia(movieTime - edit.movieStart);
    }
    return -1;
}

int64_t EditList::NextSampleMovieTime(const SampleTable& samples, int64_t movieTime) const
{
    if (movieTime < 0)
        movieTime = 0;
    for (const Edit& edit : edits_) {
        const int64_t editEnd = edit.movieStart + edit.movieDuration;
        if (movieTime >= editEnd || edit.mediaTime < 0)
            continue;
        const int64_t from = movieTime > edit.movieStart ? movieTime : edit.movieStart;
        if (edit.dwell) {
            if (from == edit.movieStart)
                return from; // a held frame starts to show only where its edit starts
            continue;
        }
        const int64_t mediaFrom = edit.mediaTime + MovieToMedia(from - edit.movieStart);
        const int64_t sampleTime = samples.NextSampleTime(mediaFrom);
        if (sampleTime < 0)
            return -1;
        // The sample's media time is converted back to movie units, rounded up so it never shows
        // before it starts: media 1001 at 30000 in a 600 movie shows at 21.
        const int64_t shown = edit.movieStart + MediaToMovieRoundedUp(sampleTime - edit.mediaTime);
        // A sample starting beyond this edit's end lets the search go on in the next edit.
        if (shown < editEnd)
            return shown > from ? shown : from;
    }
    return -1;
}

} // namespace ReelMedia
