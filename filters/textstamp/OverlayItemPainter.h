#pragma once
// Draws one overlay item onto a GDI+ surface: its text in one of five styles, or its
// picture with a transparent key colour and an opacity. GDI+ objects live only for the call;
// the picture is loaded from its file every time. Failures leave the drawing out and land
// in the surface's status slot.
#include "GdiplusObjects.h"
#include "textstamp/IOverlaySettings.h"

namespace TextStamp {

class OverlayItemPainter {
public:
    OverlayItemPainter();

    // Styles 0 to 4; another style draws nothing. Styles 1 to 4 measure the text and keep
    // its size (LastTextWidth/Height).
    void DrawTextItem(const OverlayItemSettings& item, int layoutWidth, int layoutHeight, DrawingSurface& surface);
    void DrawImageItem(const OverlayItemSettings& item, int targetWidth, int targetHeight, DrawingSurface& surface);

    int LastTextWidth() const { return lastTextWidth_; }
    int LastTextHeight() const { return lastTextHeight_; }

private:
    void MeasureText(const OverlayItemSettings& item, const wchar_t* text, int length, Gdiplus::GpFont* font,
                     const Gdiplus::RectF& layout, DrawingSurface& surface);

    // Written by the streaming thread, read by the host: single ints, no torn values.
    volatile int lastTextWidth_;
    volatile int lastTextHeight_;
};

} // namespace TextStamp
