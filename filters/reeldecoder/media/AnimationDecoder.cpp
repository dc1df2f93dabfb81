/*
 * Applies one Animation sample to the previous picture held in the frame. Decode reads the size
 * and header and works out the band of lines to change. A LineDecoder then reads each line's skip
 * and run codes and writes pixels into that row. A read past the sample, or a run past the row,
 * fails the whole sample.
 */
#include "AnimationDecoder.h"

#include "ByteReader.h"

namespace ReelMedia {
namespace {

class LineDecoder {
public:
    LineDecoder(ByteReader& reader, int depth) : reader_(reader), depth_(depth) {}

    // Decodes one line's codes into `row`; false when they run past the line or the sample.
    bool Decode(uint32_t* row, int width)
    {
        // The skip byte counts from 1, so a byte of 1 starts at pixel 0. A byte of 0 gives -1,
        // which is refused as soon as a run is drawn.
        int x = reader_.U8() - 1;
        for (;;) {
            const int8_t code = static_cast<int8_t>(reader_.U8());
            if (reader_.Failed())
                return false;
            if (code == -1)
                return true;
            if (code == 0) {
                x += reader_.U8() - 1;
                continue;
            }
            const int count = code < 0 ? -code : code;
            if (x < 0 || count > width - x)
                return false;
            // A repeat run reads its single pixel before the loop; a copy run reads one pixel per
            // step.
            uint32_t pixel = code < 0 ? ReadPixel() : 0;
            for (int i = 0; i < count; ++i)
                row[x++] = code < 0 ? pixel : ReadPixel();
            if (reader_.Failed())
                return false;
        }
    }

private:
    uint32_t ReadPixel()
    {
        // At 32 bits pixels are stored A, R, G, B; at 24 bits they are R, G, B with an opaque
        // alpha.
        const uint32_t alpha = depth_ == 32 ? reader_.U8() : 0xFF;
        const uint32_t red = reader_.U8();
        const uint32_t green = reader_.U8();
        return VideoFrame::Pixel(red, green, reader_.U8(), alpha);
    }

    ByteReader& reader_;
    int depth_;
};

} // namespace

bool AnimationDecoder::Decode(const uint8_t* data, size_t size, bool, VideoFrame& frame)
{
    if (size < 8)
        return true; // no change to the picture
    ByteReader reader(data, size);
    const uint32_t chunkSize = reader.U32() & 0x3FFFFFFF;
    if (chunkSize > size)
        return false;
    const uint16_t header = reader.U16();
    int firstLine = 0;
    int lines = frame.Height();
    if (header & 0x0008) {
        firstLine = reader.U16();
        reader.Skip(2);
        lines = reader.U16();
        reader.Skip(2);
        if (reader.Failed() || firstLine > frame.Height() || lines > frame.Height() - firstLine)
            return false;
    }
    LineDecoder decoder(reader, depth_);
    for (int line = firstLine; line < firstLine + lines; ++line) {
        if (!decoder.Decode(frame.Row(line), frame.Width()))
            return false;
    }
    return true;
}

} // namespace ReelMedia
