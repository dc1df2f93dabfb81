#include "Movie.h"

#include <algorithm>
#include <climits>
#include <new>

#include "VideoDescription.h"

namespace ReelMedia {
namespace {

long ClampToLong(int64_t value) noexcept
{
    if (value > LONG_MAX)
        return LONG_MAX;
    return value < LONG_MIN ? LONG_MIN : static_cast<long>(value);
}

int16_t ClampToShort(int64_t value) noexcept
{
    if (value > SHRT_MAX)
        return SHRT_MAX;
    return value < SHRT_MIN ? SHRT_MIN : static_cast<int16_t>(value);
}

// The picture size of a video track: its header's, else its first description's.
bool TrackSize(const TrackStructure& track, int32_t& width, int32_t& height)
{
    width = track.width;
    height = track.height;
    VideoDescription description;
    if ((width <= 0 || height <= 0) && !track.descriptions.empty() &&
        description.Parse(track.descriptions.front())) {
        width = description.width;
        height = description.height;
    }
    return width > 0 && height > 0;
}

} // namespace

int32_t DoubleToFixed(double value) noexcept
{
    const double scaled = value * 65536.0;
    if (!(scaled < 2147483647.0))
        return scaled != scaled ? 0 : INT32_MAX; // NaN gives 0, like a zero rate
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
}

int16_t FixedRound(int32_t fixed) noexcept
{
    return static_cast<int16_t>((static_cast<int64_t>(fixed) + 0x8000) >> 16);
}

long Media::Duration() const noexcept
{
    return ClampToLong(track_.mediaDuration);
}

long Media::NextSampleTime(long mediaTime) const
{
    return ClampToLong(IsSound() ? track_.soundChunks.NextSampleTime(mediaTime)
                                 : track_.samples.NextSampleTime(mediaTime));
}

const std::vector<uint8_t>* Media::SampleDescription(long index) const
{
    if (index < 1 || static_cast<size_t>(index) > track_.descriptions.size())
        return nullptr;
    return &track_.descriptions[static_cast<size_t>(index) - 1];
}

int16_t Media::ReadSoundSamples(long mediaTime, long growthLimit, std::vector<uint8_t>& block, SoundRead& read,
                                long untilTime) const
{
    read = SoundRead();
    const SoundChunkTable& table = track_.soundChunks;
    SoundSamplePlace place;
    if (!IsSound() || sound_.bytesPerPacket == 0 || !table.PlaceOf(mediaTime, place))
        return kNoSampleThere;
    const SoundChunk& chunk = table.ChunkOf(place.sample);
    const uint64_t limit = growthLimit > 0 ? static_cast<uint64_t>(growthLimit) : 0;
    uint32_t first = place.sample;
    uint64_t available = std::min<uint64_t>(uint64_t(chunk.firstSample) + chunk.sampleCount - first, place.leftInRun);
    if (untilTime <= mediaTime)
        return kNoSampleThere;
    // Samples that start before the end time: at least the one playing now.
    const uint64_t beforeEnd = (uint64_t(int64_t(untilTime) - place.start) + place.duration - 1) / place.duration;
    available = std::min<uint64_t>(available, beforeEnd);
    uint64_t offset, bytes, count;
    if (table.FixedSize() == 1 && (sound_.bytesPerPacket != 1 || sound_.framesPerPacket != 1)) {
        // The old convention: a sample per frame and a size of 1, whatever the frame's bytes.
        // Reading starts at the packet holding the frame.
        const uint32_t intoPacket = (first - chunk.firstSample) % sound_.framesPerPacket;
        first -= intoPacket;
        available += intoPacket;
        count = std::min<uint64_t>(available / sound_.framesPerPacket, limit / sound_.bytesPerPacket);
        offset = chunk.offset + uint64_t(first - chunk.firstSample) / sound_.framesPerPacket * sound_.bytesPerPacket;
        bytes = count * sound_.bytesPerPacket;
        count *= sound_.framesPerPacket;
    } else {
        offset = chunk.offset + table.BytesOf(chunk.firstSample, first - chunk.firstSample);
        count = 0;
        bytes = 0;
        // Whole samples while they fit; with one size for all, at once.
        if (table.FixedSize() != 0) {
            count = std::min<uint64_t>(available, limit / table.FixedSize());
            bytes = count * table.FixedSize();
        } else {
            while (count < available) {
                const uint64_t next = table.BytesOf(static_cast<uint32_t>(first + count), 1);
                if (bytes + next > limit)
                    break;
                bytes += next;
                ++count;
            }
        }
    }
    if (count == 0 || bytes == 0)
        return kGrowthLimitTooSmall;
    try {
        block.resize(static_cast<size_t>(bytes));
    } catch (const std::bad_alloc&) {
        return kSoundReadFailed;
    }
    if (!file_.ReadAt(offset, block.data(), block.size()))
        return kSoundReadFailed; // the chunk reaches past the end of the file
    read.byteSize = static_cast<long>(bytes);
    read.sampleTime = ClampToLong(place.start - int64_t(place.sample - first) * place.duration);
    read.durationPerSample = static_cast<long>(place.duration);
    read.sampleCount = static_cast<long>(count);
    return kSoundReadDone;
}

long Track::NextSampleMovieTime(long movieTime) const
{
    return ClampToLong(structure_.edits.NextSampleMovieTime(structure_.samples, movieTime));
}

std::unique_ptr<Movie> Movie::Open(const std::wstring& path)
{
    try {
        std::unique_ptr<Movie> movie(new Movie());
        if (!movie->file_.Open(path) || !ReadMovieStructure(movie->file_, movie->structure_) ||
            !movie->Prepare())
            return nullptr;
        return movie;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

bool Movie::Prepare()
{
    for (size_t i = 0; i < structure_.tracks.size(); ++i) {
        const TrackStructure& track = structure_.tracks[i];
        std::unique_ptr<Media> media(new Media(track, file_));
        if (track.mediaType == kVideoMediaType) {
            VisualTrack visual{i, nullptr};
            VideoDescription description;
            std::unique_ptr<VideoDecoder> decoder;
            if (!track.descriptions.empty() && description.Parse(track.descriptions.front()))
                decoder = CreateVideoDecoder(description);
            if (decoder)
                visual.player.reset(new VideoTrackPlayer(track, file_, description, std::move(decoder)));
            else
                media.reset(); // a format nobody here decodes: the track has no usable media
            visual_.push_back(std::move(visual));
        }
        // A sound track whose first description nothing here converts has no usable media.
        if (track.mediaType == kSoundMediaType && (track.descriptions.empty() || !media->SetSound(track.descriptions.front())))
            media.reset();
        tracks_.emplace_back(new Track(track, std::move(media)));
    }
    // QuickTime shows lower layers in front: draw the higher ones first. Tracks marked disabled
    // are drawn as well: muxers commonly enable only the first track of each kind, and the
    // filter asks for a track by its index, not by that mark.
    std::stable_sort(visual_.begin(), visual_.end(), [this](const VisualTrack& a, const VisualTrack& b) {
        return structure_.tracks[a.index].layer > structure_.tracks[b.index].layer;
    });
    naturalBox_ = NaturalBox();
    box_ = naturalBox_;
    return true;
}

MovieBox Movie::NaturalBox() const
{
    bool any = false;
    int64_t top = 0, left = 0, bottom = 0, right = 0;
    for (const VisualTrack& visual : visual_) {
        const TrackStructure& track = structure_.tracks[visual.index];
        int32_t width = 0, height = 0;
        if (!TrackSize(track, width, height))
            continue;
        const int64_t x = int64_t(track.left) + structure_.left, y = int64_t(track.top) + structure_.top;
        top = any ? std::min(top, y) : y;
        left = any ? std::min(left, x) : x;
        bottom = any ? std::max(bottom, y + height) : y + height;
        right = any ? std::max(right, x + width) : x + width;
        any = true;
    }
    return {ClampToShort(top), ClampToShort(left), ClampToShort(bottom), ClampToShort(right)};
}

Track* Movie::IndexedTrackOfType(long n, uint32_t mediaType) const
{
    if (n < 1)
        return nullptr;
    for (const auto& track : tracks_) {
        if (track->MediaType() == mediaType && --n == 0)
            return track.get();
    }
    return nullptr;
}

long Movie::Duration() const noexcept
{
    return ClampToLong(structure_.duration);
}

void Movie::Service()
{
    for (VisualTrack& visual : visual_) {
        const TrackStructure& track = structure_.tracks[visual.index];
        if (!visual.player || !visual.player->ShowFrameAt(time_) || port_ == nullptr)
            continue;
        // The track's place in the port: its place in the movie, moved as far as the box was
        // moved from its natural place (a box set to start at (0, 0) draws at the top left).
        const int64_t x = int64_t(track.left) + structure_.left + (box_.left - naturalBox_.left);
        const int64_t y = int64_t(track.top) + structure_.top + (box_.top - naturalBox_.top);
        port_->Draw(visual.player->Picture(), static_cast<int>(x), static_cast<int>(y));
    }
}

uint64_t Movie::DecodedSamples() const noexcept
{
    uint64_t total = 0;
    for (const VisualTrack& visual : visual_)
        total += visual.player ? visual.player->DecodedSamples() : 0;
    return total;
}

} // namespace ReelMedia
