#pragma once
// Formats whose samples are whole still images ('jpeg' Photo-JPEG, 'png ' PNG), decoded by the
// platform's image decoders (Windows Imaging Component).
#include <wincodec.h>

#include "VideoDecoder.h"

namespace ReelMedia {

class ImageDecoder : public VideoDecoder {
public:
    bool Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame) override;

private:
    // The imaging factory is made for each picture, inside the decoding thread's COM scope:
    // a factory kept longer could outlive the apartment it was made in (each run of the graph
    // streams on a new thread), and making one costs little once the codecs are loaded.
    static bool DecodeImage(IWICImagingFactory& factory, const uint8_t* data, size_t size, VideoFrame& frame);
};

} // namespace ReelMedia
