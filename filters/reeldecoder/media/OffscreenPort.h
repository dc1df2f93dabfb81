#pragma once
// A drawing destination over the pixels of a device-independent bitmap of 16 (x555), 24 or 32
// bits per pixel: the movie draws the frame due at its current time there.
#include <windows.h>

#include <cstddef>
#include <cstdint>

#include "VideoFrame.h"

namespace ReelMedia {

class OffscreenPort {
public:
    OffscreenPort() = default;
    // Over memory laid out as such a bitmap, `stride` bytes from one row (top down) to the next.
    OffscreenPort(void* bits, int width, int height, int depth, ptrdiff_t stride) noexcept
        : bits_(static_cast<uint8_t*>(bits)), width_(width), height_(height), depth_(depth), stride_(stride)
    {
    }

    // Over a DIB section whose rows run top down or bottom up as it was created (the bitmap
    // itself does not reliably tell); false when it is none or of another depth.
    bool Attach(HBITMAP dibSection, bool topDown) noexcept;

    static bool SupportsDepth(int depth) noexcept { return depth == 16 || depth == 24 || depth == 32; }
    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    int Depth() const noexcept { return depth_; }

    // Draws the picture with its top-left corner at (left, top), cut to the port's bounds.
    void Draw(const VideoFrame& frame, int left, int top) noexcept;

private:
    uint8_t* bits_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int depth_ = 0;
    ptrdiff_t stride_ = 0;
};

} // namespace ReelMedia
