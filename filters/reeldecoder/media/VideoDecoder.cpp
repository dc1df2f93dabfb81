/*
 * Chooses the decoder for a video description by its format code. 'raw ' and 'rle ' are taken only
 * at depths their decoders read, and any format not listed goes to the system's Video Compression
 * Manager.
 */
#include "VideoDecoder.h"

#include "AnimationDecoder.h"
#include "FourCC.h"
#include "ImageDecoder.h"
#include "RawRgbDecoder.h"
#include "VcmDecoder.h"
#include "YuvDecoder.h"

namespace ReelMedia {

std::unique_ptr<VideoDecoder> CreateVideoDecoder(const VideoDescription& description)
{
    switch (description.format) {
    case FourCC("raw "):
        // Another depth gives null rather than a Video Compression Manager attempt.
        if (RawRgbDecoder::Reads(description.depth))
            return std::make_unique<RawRgbDecoder>(description.depth);
        return nullptr;
    case FourCC("2vuy"):
        return std::make_unique<YuvDecoder>(false);
    case FourCC("yuv2"):
        return std::make_unique<YuvDecoder>(true);
    case FourCC("jpeg"):
    case FourCC("png "):
        return std::make_unique<ImageDecoder>();
    case FourCC("rle "):
        if (AnimationDecoder::Reads(description.depth))
            return std::make_unique<AnimationDecoder>(description.depth);
        return nullptr;
    default:
        return VcmDecoder::Open(description);
    }
}

} // namespace ReelMedia
