#pragma once
// The Animation codec ('rle ') at 24 and 32 bits per pixel.
//
// A sample changes a band of lines of the previous picture: a 4-byte size, a 2-byte header
// (bit 3: a start line and a line count follow, else the whole picture), then per line a skip
// byte and codes until -1: 0 skips (next byte - 1) pixels, a negative code repeats one pixel
// -code times, a positive code copies that many pixels. A sample under 8 bytes changes nothing.
#include "VideoDecoder.h"

namespace ReelMedia {

class AnimationDecoder : public VideoDecoder {
public:
    explicit AnimationDecoder(int depth) : depth_(depth) {}
    static bool Reads(int depth) { return depth == 24 || depth == 32; }

    bool Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame) override;

private:
    int depth_;
};

} // namespace ReelMedia
