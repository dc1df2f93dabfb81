#pragma once
// Owners for the GDI+ flat API's objects: each is freed by its own GDI+ call.
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>

#include <memory>

namespace TextStamp {

namespace Gp = Gdiplus::DllExports;

struct ImageDeleter {
    void operator()(Gdiplus::GpImage* image) const { Gp::GdipDisposeImage(image); }
};
struct GraphicsDeleter {
    void operator()(Gdiplus::GpGraphics* graphics) const { Gp::GdipDeleteGraphics(graphics); }
};
struct BrushDeleter {
    void operator()(Gdiplus::GpBrush* brush) const { Gp::GdipDeleteBrush(brush); }
};
struct PenDeleter {
    void operator()(Gdiplus::GpPen* pen) const { Gp::GdipDeletePen(pen); }
};
struct FontDeleter {
    void operator()(Gdiplus::GpFont* font) const { Gp::GdipDeleteFont(font); }
};
struct FontFamilyDeleter {
    void operator()(Gdiplus::GpFontFamily* family) const { Gp::GdipDeleteFontFamily(family); }
};
struct StringFormatDeleter {
    void operator()(Gdiplus::GpStringFormat* format) const { Gp::GdipDeleteStringFormat(format); }
};
struct PathDeleter {
    void operator()(Gdiplus::GpPath* path) const { Gp::GdipDeletePath(path); }
};

using UniqueBitmap = std::unique_ptr<Gdiplus::GpBitmap, ImageDeleter>;
using UniqueImage = std::unique_ptr<Gdiplus::GpImage, ImageDeleter>;
using UniqueGraphics = std::unique_ptr<Gdiplus::GpGraphics, GraphicsDeleter>;
using UniqueBrush = std::unique_ptr<Gdiplus::GpBrush, BrushDeleter>;
using UniquePen = std::unique_ptr<Gdiplus::GpPen, PenDeleter>;
using UniqueFont = std::unique_ptr<Gdiplus::GpFont, FontDeleter>;
using UniqueFontFamily = std::unique_ptr<Gdiplus::GpFontFamily, FontFamilyDeleter>;
using UniqueStringFormat = std::unique_ptr<Gdiplus::GpStringFormat, StringFormatDeleter>;
using UniquePath = std::unique_ptr<Gdiplus::GpPath, PathDeleter>;

// Fills an owner through a GDI+ out-parameter: Create(owner, [&](T** out) { return Gdip...(..., out); }).
template <typename Owner, typename Call>
Gdiplus::GpStatus Create(Owner& owner, Call call)
{
    typename Owner::pointer created = nullptr;
    Gdiplus::GpStatus status = call(&created);
    owner.reset(status == Gdiplus::Ok ? created : nullptr);
    return status;
}

// A Graphics with the status slot that records the code of a failing drawing call.
struct DrawingSurface {
    Gdiplus::GpGraphics* graphics;
    Gdiplus::GpStatus status;

    // Records a failure and answers whether the call worked.
    bool Check(Gdiplus::GpStatus result)
    {
        if (result != Gdiplus::Ok)
            status = result;
        return result == Gdiplus::Ok;
    }
};

} // namespace TextStamp
