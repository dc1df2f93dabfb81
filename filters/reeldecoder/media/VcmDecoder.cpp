/*
 * Decodes video through a Video Compression Manager decompressor. Open finds one for the
 * description's format and starts it, trying 32-bit and then 24-bit RGB output. Decode has the
 * decompressor write a bottom-up picture into picture_, then copies that into the frame top down.
 * The destructor ends decompression and then closes the handle.
 */
#include "VcmDecoder.h"

namespace ReelMedia {
namespace {

// The Video Compression Manager names formats by codes whose first character is the low byte.
DWORD VcmCode(uint32_t format)
{
    // Reverses the four bytes, so 0x11223344 becomes 0x44332211.
    return ((format >> 24) & 0xFF) | ((format >> 8) & 0xFF00) | ((format << 8) & 0xFF0000) |
           ((format << 24) & 0xFF000000u);
}

} // namespace

std::unique_ptr<VcmDecoder> VcmDecoder::Open(const VideoDescription& description)
{
    std::unique_ptr<VcmDecoder> decoder(new VcmDecoder());
    // When Begin fails, the decoder is destroyed here, and its destructor closes any decompressor
    // that was opened.
    if (!decoder->Begin(description))
        return nullptr;
    return decoder;
}

VcmDecoder::~VcmDecoder()
{
    // ICDecompressEnd pairs with a successful ICDecompressBegin, so it is called only when begun_
    // was set.
    if (begun_)
        ICDecompressEnd(decompressor_);
    if (decompressor_ != nullptr)
        ::ICClose(decompressor_);
}

bool VcmDecoder::Begin(const VideoDescription& description)
{
    decompressor_ = ::ICOpen(ICTYPE_VIDEO, VcmCode(description.format), ICMODE_DECOMPRESS);
    if (decompressor_ == nullptr)
        return false;
    input_.biSize = sizeof input_;
    input_.biWidth = description.width;
    input_.biHeight = description.height;
    input_.biPlanes = 1;
    input_.biBitCount = description.depth != 0 ? description.depth : 24;
    input_.biCompression = VcmCode(description.format);
    // The output header starts as a copy of the input, so its width and height match.
    output_ = input_;
    output_.biCompression = BI_RGB;
    for (WORD bits : {WORD(32), WORD(24)}) {
        output_.biBitCount = bits;
        // Rows are padded to four bytes. A width of 10 at 24 bits needs 30 bytes, which rounds up
        // to 32.
        output_.biSizeImage = ((description.width * bits + 31) / 32) * 4 * description.height;
        if (ICDecompressQuery(decompressor_, &input_, &output_) == ICERR_OK &&
            ICDecompressBegin(decompressor_, &input_, &output_) == ICERR_OK) {
            begun_ = true;
            picture_.assign(output_.biSizeImage, 0);
            return true;
        }
    }
    return false;
}

bool VcmDecoder::Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame)
{
    if (size > 0x7FFFFFFF)
        return false;
    input_.biSizeImage = static_cast<DWORD>(size);
    const DWORD flags = keyFrame ? 0 : ICDECOMPRESS_NOTKEYFRAME;
    if (::ICDecompress(decompressor_, flags, &input_, const_cast<uint8_t*>(data), &output_,
                       picture_.data()) != ICERR_OK)
        return false;
    const int bytesPerPixel = output_.biBitCount / 8;
    const size_t rowBytes = ((output_.biWidth * output_.biBitCount + 31) / 32) * 4;
    const int width = frame.Width() < output_.biWidth ? frame.Width() : output_.biWidth;
    const int height = frame.Height() < output_.biHeight ? frame.Height() : output_.biHeight;
    for (int y = 0; y < height; ++y) {
        // Row y of the frame comes from row biHeight-1-y of the bottom-up buffer. The bytes are
        // blue, green, red, and a 32-bit pixel's fourth byte is skipped.
        const uint8_t* in = picture_.data() + (output_.biHeight - 1 - y) * rowBytes;
        uint32_t* out = frame.Row(y);
        for (int x = 0; x < width; ++x, in += bytesPerPixel)
            out[x] = VideoFrame::Pixel(in[2], in[1], in[0]);
    }
    return true;
}

} // namespace ReelMedia
