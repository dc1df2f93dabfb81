#pragma once
// Uncompressed RGB ('raw '): 16 bits (big-endian x555), 24 bits (red, green, blue) or
// 32 bits (alpha, red, green, blue) per pixel.
#include "VideoDecoder.h"

namespace ReelMedia {

class RawRgbDecoder : public VideoDecoder {
public:
    explicit RawRgbDecoder(int depth) : depth_(depth) {}
    static bool Reads(int depth) { return depth == 16 || depth == 24 || depth == 32; }

    bool Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame) override;

private:
    int depth_;
};

// Bytes per row of a picture whose rows may be padded: the sample's size spread over its rows
// when that is a whole number at least `minimum`, else `minimum`. 0 when the sample is short.
size_t RowBytesOf(size_t sampleSize, int height, size_t minimum);

} // namespace ReelMedia
