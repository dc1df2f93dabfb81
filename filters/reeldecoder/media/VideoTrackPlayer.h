#pragma once
// Keeps one video track's current picture: the frame due at a movie time, decoded forward from
// the last decoded sample when that is on the way, else from the nearest key frame before it,
// so that playing straight through decodes each sample once.
#include <memory>
#include <vector>

#include "MovieFile.h"
#include "MovieStructure.h"
#include "VideoDecoder.h"
#include "VideoFrame.h"

namespace ReelMedia {

class VideoTrackPlayer {
public:
    // `track` and `file` outlive the player.
    VideoTrackPlayer(const TrackStructure& track, const MovieFile& file,
                     const VideoDescription& description, std::unique_ptr<VideoDecoder> decoder);

    // Brings the picture to the frame due at `movieTime`; false when the track shows nothing
    // then (an empty edit, or past its last edit).
    bool ShowFrameAt(int64_t movieTime);
    const VideoFrame& Picture() const noexcept { return picture_; }

    // How many samples were decoded so far (sequential playing decodes each one once).
    uint64_t DecodedSamples() const noexcept { return decodedSamples_; }

private:
    void DecodeSample(uint32_t index);

    const TrackStructure& track_;
    const MovieFile& file_;
    std::unique_ptr<VideoDecoder> decoder_;
    VideoFrame picture_;
    std::vector<uint8_t> sampleBytes_;
    int64_t lastDecoded_ = -1;
    uint64_t decodedSamples_ = 0;
};

} // namespace ReelMedia
