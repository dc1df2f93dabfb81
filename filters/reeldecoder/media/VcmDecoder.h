#pragma once
// Any other video format for which the system has a Video Compression Manager decompressor
// (Cinepak, 'cvid', for example). The decompressor writes 32-bit (or else 24-bit) pictures.
#include <windows.h>
#include <vfw.h>

#include <vector>

#include "VideoDecoder.h"

namespace ReelMedia {

class VcmDecoder : public VideoDecoder {
public:
    // A decoder when a decompressor accepts the description's format; null otherwise.
    static std::unique_ptr<VcmDecoder> Open(const VideoDescription& description);
    ~VcmDecoder() override;
    VcmDecoder(const VcmDecoder&) = delete;
    VcmDecoder& operator=(const VcmDecoder&) = delete;

    bool Decode(const uint8_t* data, size_t size, bool keyFrame, VideoFrame& frame) override;

private:
    VcmDecoder() = default;
    bool Begin(const VideoDescription& description);

    HIC decompressor_ = nullptr;
    bool begun_ = false;
    BITMAPINFOHEADER input_ = {};
    BITMAPINFOHEADER output_ = {};
    std::vector<uint8_t> picture_; // bottom-up, as the decompressor writes it
};

} // namespace ReelMedia
