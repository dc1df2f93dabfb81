#pragma once
// Formats whose samples are whole still images ('jpeg' Photo-JPEG, 'png ' PNG), decoded by the
// platform's image decoders (Windows Imaging Component).
#include <wincodec.h>

#include "ComReference.h"
#include "VideoDecoder.h"

namespace ReelMedia {

class ImageDecoder : public VideoDecoder {
public:
    bool Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame) override;

private:
    bool DecodeImage(const uint8_t* data, size_t size, VideoFrame& frame);

    // Created on the thread that decodes, and again when another thread takes over: the
    // streaming thread of a pin may differ from one run of the graph to the next.
    ComReference<IWICImagingFactory> factory_;
    DWORD factoryThread_ = 0;
};

} // namespace ReelMedia
