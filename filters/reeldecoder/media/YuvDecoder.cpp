/*
 * Converts a whole 4:2:2 picture from each sample, so the key-frame flag is not used. Each
 * four-byte group gives two pixels that share one chroma pair.
 */
#include "YuvDecoder.h"

#include "RawRgbDecoder.h"

namespace ReelMedia {
namespace {

uint32_t Clip(int scaled)
{
    // A negative sum gives 0 before the shift. For Y 235 with neutral chroma, 298*219+128 = 65390,
    // which shifts to 255.
    if (scaled < 0)
        return 0;
    scaled >>= 8;
    return scaled > 255 ? 255u : static_cast<uint32_t>(scaled);
}

} // namespace

uint32_t YuvDecoder::ToRgb(int y, int cb, int cr)
{
    const int c = y - 16, d = cb - 128, e = cr - 128;
    return VideoFrame::Pixel(Clip(298 * c + 409 * e + 128), Clip(298 * c - 100 * d - 208 * e + 128),
                             Clip(298 * c + 516 * d + 128));
}

bool YuvDecoder::Decode(const uint8_t* data, size_t size, bool, VideoFrame& frame)
{
    const int width = frame.Width();
    // An odd width rounds up: width 5 reads 3 groups, 12 bytes a row, and the sixth pixel is not
    // written.
    const int pairs = (width + 1) / 2;
    const size_t rowBytes = RowBytesOf(size, frame.Height(), static_cast<size_t>(pairs) * 4);
    if (rowBytes == 0)
        return false;
    // 'yuv2' stores chroma as signed values: flipping the top bit makes them offset ones.
    const int chromaFlip = lumaFirst_ ? 0x80 : 0;
    for (int y = 0; y < frame.Height(); ++y) {
        const uint8_t* in = data + y * rowBytes;
        uint32_t* out = frame.Row(y);
        for (int pair = 0; pair < pairs; ++pair, in += 4) {
            int y0, y1, cb, cr;
            if (lumaFirst_) {
                // A stored chroma of 0x00 becomes 0x80, that is 128, the neutral value.
                y0 = in[0], cb = in[1] ^ chromaFlip, y1 = in[2], cr = in[3] ^ chromaFlip;
            } else {
                cb = in[0], y0 = in[1], cr = in[2], y1 = in[3];
            }
            out[2 * pair] = ToRgb(y0, cb, cr);
            if (2 * pair + 1 < width)
                out[2 * pair + 1] = ToRgb(y1, cb, cr);
        }
    }
    return true;
}

} // namespace ReelMedia
