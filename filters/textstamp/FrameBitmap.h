#pragma once
// A GDI+ bitmap over a sample's own 24-bit RGB memory, so drawing into it writes the sample.
//
// GdipCreateBitmapFromGdiDib may copy the pixels (Wine does), after which drawing never
// reaches the sample; GdipCreateBitmapFromScan0 uses the caller's memory on every platform.
// A bottom-up frame (positive biHeight) starts at its last row with a negative stride; a
// top-down frame (negative biHeight) starts at its first row.
#include "GdiplusObjects.h"

#include <cstddef>

namespace TextStamp {

struct FrameGeometry {
    int width;
    int height;        // always positive
    int stride;        // bytes per row, rows padded to 4 bytes
    bool topDown;

    static FrameGeometry Of(const BITMAPINFOHEADER& header);
    std::size_t Bytes() const { return static_cast<std::size_t>(stride) * static_cast<std::size_t>(height); }
};

UniqueBitmap WrapFrame(BYTE* data, const FrameGeometry& geometry);

} // namespace TextStamp
