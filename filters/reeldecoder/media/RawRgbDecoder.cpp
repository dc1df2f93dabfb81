/*
 * Unpacks uncompressed RGB samples into a frame one row at a time, taking each row's padded length
 * from RowBytesOf and the sample size.
 */
#include "RawRgbDecoder.h"

namespace ReelMedia {

size_t RowBytesOf(size_t sampleSize, int height, size_t minimum)
{
    // Dividing before comparing keeps the test free of overflow. For 10 rows needing 240 bytes
    // each, 3000 bytes gives 300, 2405 gives 240 (no whole spread), and 2000 gives 0.
    if (height <= 0 || sampleSize / height < minimum)
        return 0;
    const size_t spread = sampleSize / height;
    return sampleSize % height == 0 ? spread : minimum;
}

namespace {

// 5-bit channels widened to 8 bits by repeating their top bits, so 31 becomes 255.
uint32_t Widen5(uint32_t value)
{
    // For example 16 becomes 128 | 4 = 132.
    return (value << 3) | (value >> 2);
}

} // namespace

bool RawRgbDecoder::Decode(const uint8_t* data, size_t size, bool, VideoFrame& frame)
{
    const int width = frame.Width();
    // The key-frame flag goes unused: every sample holds a whole picture and every pixel is
    // written.
    const size_t rowBytes = RowBytesOf(size, frame.Height(), static_cast<size_t>(width) * (depth_ / 8));
    if (rowBytes == 0)
        return false;
    for (int y = 0; y < frame.Height(); ++y) {
        const uint8_t* in = data + y * rowBytes;
        uint32_t* out = frame.Row(y);
        if (depth_ == 16) {
            for (int x = 0; x < width; ++x, in += 2) {
                // Big-endian; the top bit is dropped.
                const uint32_t v = (in[0] << 8) | in[1];
                out[x] = VideoFrame::Pixel(Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31));
            }
        } else if (depth_ == 24) {
            for (int x = 0; x < width; ++x, in += 3)
                out[x] = VideoFrame::Pixel(in[0], in[1], in[2]);
        } else {
            for (int x = 0; x < width; ++x, in += 4)
                out[x] = VideoFrame::Pixel(in[1], in[2], in[3], in[0]);
        }
    }
    return true;
}

} // namespace ReelMedia
