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
    return ClampToLong(track_.samples.NextSampleTime(mediaTime));
}

const std::vector<uint8_t>* Media::SampleDescription(long index) const
{
    if (index < 1 || static_cast<size_t>(index) > track_.descriptions.size())
        return nullptr;
    return &track_.descriptions[static_cast<size_t>(index) - 1];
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
        std::unique_ptr<Media> media(new Media(track));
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
