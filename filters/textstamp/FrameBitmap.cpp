/*
 * Reads a frame's bitmap header into width, positive height, padded stride and row order, and
 * wraps the frame's own memory in a GDI+ bitmap without copying it.
 */
#include "FrameBitmap.h"

namespace TextStamp {

FrameGeometry FrameGeometry::Of(const BITMAPINFOHEADER& header)
{
    FrameGeometry geometry;
    geometry.width = header.biWidth;
    geometry.topDown = header.biHeight < 0;
    geometry.height = geometry.topDown ? -header.biHeight : header.biHeight;
    // Rows of 3-byte pixels rounded up to a multiple of 4: width 641 gives 1923 + 3 = 1926, masked
    // down to 1924.
    geometry.stride = ((header.biWidth * 3) + 3) & ~3;
    return geometry;
}

UniqueBitmap WrapFrame(BYTE* data, const FrameGeometry& geometry)
{
    BYTE* firstRow = geometry.topDown ? data : data + static_cast<std::size_t>(geometry.height - 1) * geometry.stride;
    INT stride = geometry.topDown ? geometry.stride : -geometry.stride;
    UniqueBitmap bitmap;
    Create(bitmap, [&](Gdiplus::GpBitmap** out) {
        return Gp::GdipCreateBitmapFromScan0(geometry.width, geometry.height, stride, PixelFormat24bppRGB, firstRow, out);
    });
    return bitmap;
}

} // namespace TextStamp
