#pragma once
// Our media layer's movie: the operations the filter and its pins ask of a movie by role
// (open a movie file, its tracks and their media, the movie box, time scales and durations,
// sample lookups, and drawing the frame due at a time into an offscreen port).
//
// A movie is used from one thread at a time (the filter serialises drawing under its lock);
// the lookups that only read the movie's tables may run beside drawing.
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FourCC.h"
#include "MovieFile.h"
#include "MovieStructure.h"
#include "OffscreenPort.h"
#include "SoundDescription.h"
#include "VideoTrackPlayer.h"

namespace ReelMedia {

// A rectangle in the movie's display, as QuickTime counts it: 16-bit signed values.
struct MovieBox {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
};

// Statuses of reading a sound media's samples, as the toolbox numbers them.
constexpr int16_t kSoundReadDone = 0;
constexpr int16_t kGrowthLimitTooSmall = -2027; // not even one sample fits the limit
constexpr int16_t kNoSampleThere = -2014;       // no sample plays at that time
constexpr int16_t kSoundReadFailed = -36;       // the chunk's bytes could not be read

// What one read of sound samples delivered.
struct SoundRead {
    long byteSize = 0;
    long sampleTime = 0;        // media time of the first sample read
    long durationPerSample = 0; // media units
    long sampleCount = 0;
};

// The media of one track: its own time line and samples.
class Media {
public:
    // `file` outlives the media. A sound media is made only with a description it converts.
    Media(const TrackStructure& track, const MovieFile& file) : track_(track), file_(file) {}

    uint32_t MediaType() const noexcept { return track_.mediaType; }
    long TimeScale() const noexcept { return static_cast<long>(track_.mediaTimeScale); }
    long Duration() const noexcept;
    long SampleCount() const noexcept
    {
        return static_cast<long>(IsSound() ? track_.soundChunks.SampleCount() : track_.samples.SampleCount());
    }
    // The start of the first sample at or after `mediaTime`; -1 when none.
    long NextSampleTime(long mediaTime) const;
    // The track's sample descriptions (stsd entries), 1-based; null past the last.
    const std::vector<uint8_t>* SampleDescription(long index) const;
    const TrackStructure& Structure() const noexcept { return track_; }

    // Sound: the first description, settled when the movie was opened.
    const SoundDescription& Sound() const noexcept { return sound_; }
    bool SetSound(const std::vector<uint8_t>& entry) { return sound_.Parse(entry); }
    // Reads into `block` the samples from the one playing at `mediaTime` to the end of its
    // chunk (and of its run of equal durations), as many whole packets as fit in `growthLimit`
    // bytes, none that starts at or after `untilTime`. kGrowthLimitTooSmall when not even one
    // fits.
    int16_t ReadSoundSamples(long mediaTime, long growthLimit, std::vector<uint8_t>& block, SoundRead& read,
                             long untilTime = LONG_MAX) const;

private:
    bool IsSound() const noexcept { return track_.mediaType == kSoundMediaType; }

    const TrackStructure& track_;
    const MovieFile& file_;
    SoundDescription sound_;
};

class Track {
public:
    Track(const TrackStructure& structure, std::unique_ptr<Media> media)
        : structure_(structure), media_(std::move(media))
    {
    }

    // Null when the track has no usable media: a video track in a format nobody here decodes.
    Media* GetMedia() const noexcept { return media_.get(); }
    uint32_t MediaType() const noexcept { return structure_.mediaType; }
    // The first movie time at or after `movieTime` at which one of the track's samples starts
    // to show; -1 when none does.
    long NextSampleMovieTime(long movieTime) const;

private:
    const TrackStructure& structure_;
    std::unique_ptr<Media> media_;
};

class Movie {
public:
    // Opens the movie in the file at `path`; null when the file cannot be read or is not a
    // movie whose atoms and tables add up.
    static std::unique_ptr<Movie> Open(const std::wstring& path);

    long TrackCount() const noexcept { return static_cast<long>(tracks_.size()); }
    // The n-th (1-based) track of the given media type; null when there are fewer.
    Track* IndexedTrackOfType(long n, uint32_t mediaType) const;

    long TimeScale() const noexcept { return static_cast<long>(structure_.timeScale); }
    long Duration() const noexcept;

    // The bounds of the movie's visual tracks. Setting another box moves the picture with it
    // (only the position is honoured; the picture is not scaled).
    MovieBox GetBox() const noexcept { return box_; }
    void SetBox(const MovieBox& box) noexcept { box_ = box; }

    // Where Service draws; null draws nowhere. The port outlives its use here.
    void SetDrawingPort(OffscreenPort* port) noexcept { port_ = port; }
    void SetTime(long movieTime) noexcept { time_ = movieTime; }
    long GetTime() const noexcept { return time_; }
    // Draws the frame due at the current time of every visual track into the port.
    void Service();

    // Total samples decoded since the movie was opened (for checking decode-forward).
    uint64_t DecodedSamples() const noexcept;

private:
    struct VisualTrack {
        size_t index;             // into the structure's tracks
        std::unique_ptr<VideoTrackPlayer> player; // null: the format cannot be decoded
    };

    bool Prepare();
    MovieBox NaturalBox() const;

    MovieFile file_;
    MovieStructure structure_;
    std::vector<VisualTrack> visual_;           // in drawing order: back to front
    std::vector<std::unique_ptr<Track>> tracks_;
    MovieBox naturalBox_;
    MovieBox box_;
    OffscreenPort* port_ = nullptr;
    long time_ = 0;
};

// 16.16 fixed-point conversions, as the toolbox makes them: saturating from double, rounding
// to the nearest integer.
int32_t DoubleToFixed(double value) noexcept;
int16_t FixedRound(int32_t fixed) noexcept;

} // namespace ReelMedia
