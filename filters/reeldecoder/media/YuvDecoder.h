#pragma once
// Uncompressed 4:2:2 YUV: '2vuy' (Cb Y0 Cr Y1) and 'yuv2' (Y0 Cb Y1 Cr, chroma stored signed).
//
// The colours are converted with the BT.601 matrix for video-range values, in integers:
//   C = Y - 16, D = Cb - 128, E = Cr - 128
//   R = clip((298 C + 409 E + 128) >> 8)
//   G = clip((298 C - 100 D - 208 E + 128) >> 8)
//   B = clip((298 C + 516 D + 128) >> 8)
// Both pixels of a pair use the pair's chroma.
#include "VideoDecoder.h"

namespace ReelMedia {

class YuvDecoder : public VideoDecoder {
public:
    explicit YuvDecoder(bool lumaFirst) : lumaFirst_(lumaFirst) {}

    bool Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame) override;

    // One pixel by the matrix above.
    static uint32_t ToRgb(int y, int cb, int cr);

private:
    bool lumaFirst_; // 'yuv2'
};

} // namespace ReelMedia
