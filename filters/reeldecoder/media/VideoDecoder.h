#pragma once
// Decodes the samples of one video format into a track's picture.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "VideoDescription.h"
#include "VideoFrame.h"

namespace ReelMedia {

class VideoDecoder {
public:
    virtual ~VideoDecoder() = default;

    // Decodes one sample into `frame`, which holds the track's previous picture: formats that
    // code only what changed update it in place. False when the sample is not valid; what it
    // changed before the fault stays.
    virtual bool Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame) = 0;
};

// The decoder for the description's format, or null when no decoder here or in the system's
// Video Compression Manager reads it.
std::unique_ptr<VideoDecoder> CreateVideoDecoder(const VideoDescription& description);

} // namespace ReelMedia
