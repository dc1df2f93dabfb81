#pragma once
// One decoded picture of a video track: 32-bit pixels (blue, green, red, alpha in memory),
// rows top down, no padding.
#include <cstdint>
#include <vector>

namespace ReelMedia {

class VideoFrame {
public:
    VideoFrame(int width, int height)
        : width_(width), height_(height), pixels_(static_cast<size_t>(width) * height, 0xFF000000u)
    {
    }

    int Width() const noexcept { return width_; }
    int Height() const noexcept { return height_; }
    uint32_t* Row(int y) noexcept { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint32_t* Row(int y) const noexcept { return pixels_.data() + static_cast<size_t>(y) * width_; }

    static uint32_t Pixel(uint32_t red, uint32_t green, uint32_t blue, uint32_t alpha = 0xFF) noexcept
    {
        return (alpha << 24) | (red << 16) | (green << 8) | blue;
    }

private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
};

} // namespace ReelMedia
