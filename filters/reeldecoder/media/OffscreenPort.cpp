/*
 * Copies decoded frames into a bitmap's pixel memory. Attach reads a DIB section's bits, size and
 * depth. For bottom-up rows it starts at the last row in memory with a negative stride, so Draw
 * can address row y as bits_ + y * stride_ in both layouts. Draw clips the frame to the port, then
 * copies each row as is at 32 bits, as three low bytes per pixel at 24 bits, or packed to x555 at
 * 16 bits.
 */
#include "OffscreenPort.h"

#include <cstring>

namespace ReelMedia {

bool OffscreenPort::Attach(HBITMAP dibSection, bool topDown) noexcept
{
    DIBSECTION section = {};
    // GetObjectW fills a whole DIBSECTION only for a DIB section; any other bitmap reports fewer
    // bytes or has no bits pointer.
    if (::GetObjectW(dibSection, sizeof section, &section) != sizeof section || section.dsBm.bmBits == nullptr)
        return false;
    const int depth = section.dsBm.bmBitsPixel;
    if (!SupportsDepth(depth))
        return false;
    width_ = section.dsBm.bmWidth;
    height_ = section.dsBm.bmHeight;
    depth_ = depth;
    const ptrdiff_t rowBytes = section.dsBm.bmWidthBytes;
    bits_ = static_cast<uint8_t*>(section.dsBm.bmBits);
    if (!topDown) {
        // Bottom-up: the first row in memory is the picture's last.
        bits_ += rowBytes * (height_ - 1);
        stride_ = -rowBytes;
    } else {
        stride_ = rowBytes;
    }
    return true;
}

void OffscreenPort::Draw(const VideoFrame& frame, int left, int top) noexcept
{
    const int firstX = left < 0 ? -left : 0;
    const int firstY = top < 0 ? -top : 0;
    // Clipping example: port width 100, left -10, frame 40 wide gives firstX 10 and lastX 40, so
    // 30 pixels land in columns 0 to 29.
    const int lastX = (frame.Width() < width_ - left) ? frame.Width() : width_ - left;
    const int lastY = (frame.Height() < height_ - top) ? frame.Height() : height_ - top;
    if (bits_ == nullptr || firstX >= lastX || firstY >= lastY)
        return;
    const int count = lastX - firstX;
    for (int y = firstY; y < lastY; ++y) {
        const uint32_t* in = frame.Row(y) + firstX;
        uint8_t* out = bits_ + (top + y) * stride_ + (left + firstX) * (depth_ / 8);
        if (depth_ == 32) {
            std::memcpy(out, in, static_cast<size_t>(count) * 4);
        } else if (depth_ == 24) {
            for (int x = 0; x < count; ++x, out += 3) {
                out[0] = static_cast<uint8_t>(in[x]);
                out[1] = static_cast<uint8_t>(in[x] >> 8);
                out[2] = static_cast<uint8_t>(in[x] >> 16);
            }
        } else {
            for (int x = 0; x < count; ++x, out += 2) {
                const uint32_t p = in[x];
                // The top five bits of the pixel's three low bytes, high byte first, land in bits
                // 10-14, 5-9 and 0-4, then go out little-endian.
                const uint32_t v = ((p >> 9) & 0x7C00) | ((p >> 6) & 0x03E0) | ((p >> 3) & 0x001F);
                out[0] = static_cast<uint8_t>(v);
                out[1] = static_cast<uint8_t>(v >> 8);
            }
        }
    }
}

} // namespace ReelMedia
