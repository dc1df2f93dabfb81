#pragma once
// ReelDecoder's video output pin: uncompressed RGB frames of the movie at the screen's colour
// depth, the frame due at each sample's movie time drawn by the media layer into a DIB
// section and copied into the sample.
#include <windows.h>

#include "MovieStreamPin.h"

namespace ReelDecoder {

class VideoStreamPin : public MovieStreamPin {
public:
    VideoStreamPin(HRESULT* result, MovieSourceFilter& filter, const wchar_t* name,
                   std::shared_ptr<ReelMedia::Movie> movie, long trackIndex, int height, int width, int colourDepth);
    ~VideoStreamPin() override;

    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override;

    // The depth the pin serves for a screen of `screenDepth` bits: 16, 24 and 32 as they are,
    // any other (palette screens among them) as 32.
    static int OutputDepth(int screenDepth);
    // Bytes of one top-down frame of this size and depth, rows padded to 32 bits.
    static long ImageSize(int width, int height, int depth);

protected:
    HRESULT FillSampleData(IMediaSample* sample, BYTE* data, long bufferSize) override;
    HRESULT PrepareStreaming() override;
    HRESULT BuildMediaType() override;

private:
    int width_;
    int height_;
    int colourDepth_;
    ReelMedia::OffscreenPort port_;
    bool prepared_ = false;
    void* bits_ = nullptr;
    HDC memoryDc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ previousBitmap_ = nullptr;
};

} // namespace ReelDecoder
