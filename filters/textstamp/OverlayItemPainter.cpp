/*
 * Turns one overlay item into GDI+ drawing calls on a shared DrawingSurface. Text is converted to
 * UTF-16 and given a font, falling back to the generic sans-serif family. It is then drawn with a
 * solid, hatch or texture brush, or as an outlined path, and styles 1 to 4 are measured and their
 * size kept. A picture is loaded from its file and copied into a 32-bit slot whose alpha is
 * rewritten for the key colour and opacity. The slot is then drawn at the picture's position.
 */
#include "OverlayItemPainter.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TextStamp {

using namespace Gdiplus;

namespace {

// The ANSI text as UTF-16, cut to the 259 characters that GDI+ is given.
std::wstring Widen(const char* text)
{
    const int limit = 259;
    // MultiByteToWideChar counts the terminator, or returns 0 on failure, so a result of 1 or less
    // means an empty or unconvertible string and gives an empty text.
    int needed = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (needed <= 1)
        return std::wstring();
    std::vector<wchar_t> wide(static_cast<size_t>(needed));
    MultiByteToWideChar(CP_ACP, 0, text, -1, wide.data(), needed);
    std::wstring result(wide.data());
    // The cut comes after conversion, so the limit counts UTF-16 units, not ANSI bytes: a
    // 300-character text keeps its first 259.
    if (result.size() > static_cast<size_t>(limit))
        result.resize(static_cast<size_t>(limit));
    return result;
}

ARGB Argb(int opacity, OverlayColor colour)
{
    // Only the opacity's low byte becomes alpha: 255 gives 0xFF, 300 gives 0x2C, and colour (255,
    // 0, 0) at 255 gives 0xFFFF0000.
    return (static_cast<ARGB>(opacity & 0xFF) << 24) | (static_cast<ARGB>(colour.red) << 16) |
           (static_cast<ARGB>(colour.green) << 8) | colour.blue;
}

UniqueFontFamily FamilyOf(const std::wstring& name)
{
    UniqueFontFamily family;
    Create(family, [&](GpFontFamily** out) { return Gp::GdipCreateFontFamilyFromName(name.c_str(), nullptr, out); });
    return family;
}

// The item's font, or the generic sans-serif one when the family or font cannot be made.
UniqueFont FontOf(const OverlayItemSettings& item)
{
    UniqueFont font;
    UniqueFontFamily family = FamilyOf(Widen(item.fontFamily));
    if (family)
        Create(font, [&](GpFont** out) {
            return Gp::GdipCreateFont(family.get(), static_cast<REAL>(item.fontSize), item.fontStyle, UnitPixel, out);
        });
    if (font)
        return font;
    // Reached when the family name is unknown or no font can be made with it. If this fails too,
    // the font stays empty, and DrawTextItem then records a failure or skips measuring.
    UniqueFontFamily generic;
    Create(generic, [&](GpFontFamily** out) { return Gp::GdipGetGenericFontFamilySansSerif(out); });
    if (generic)
        Create(font, [&](GpFont** out) {
            return Gp::GdipCreateFont(generic.get(), static_cast<REAL>(item.fontSize), item.fontStyle, UnitPixel, out);
        });
    return font;
}

UniqueStringFormat DefaultFormat()
{
    UniqueStringFormat format;
    Create(format, [](GpStringFormat** out) { return Gp::GdipCreateStringFormat(0, LANG_NEUTRAL, out); });
    return format;
}

UniqueBrush SolidBrush(ARGB colour)
{
    UniqueBrush brush;
    GpSolidFill* fill = nullptr;
    if (Gp::GdipCreateSolidFill(colour, &fill) == Ok)
        brush.reset(fill);
    return brush;
}

// Styles 1 and 2: the text as a path outlined (and for style 2 filled first).
void DrawOutline(const OverlayItemSettings& item, const std::wstring& text, const RectF& layout, bool filled,
                 DrawingSurface& surface)
{
    // The family comes straight from the name, not from FontOf, so no sans-serif fallback applies
    // here. An unknown family or a missing format leaves the outline out without recording a
    // status.
    UniqueFontFamily family = FamilyOf(Widen(item.fontFamily));
    UniqueStringFormat format = DefaultFormat();
    UniquePath path;
    if (!family || !format ||
        !surface.Check(Create(path, [](GpPath** out) { return Gp::GdipCreatePath(FillModeAlternate, out); })))
        return;
    if (!surface.Check(Gp::GdipAddPathString(path.get(), text.c_str(), static_cast<INT>(text.size()), family.get(),
                                             item.fontStyle, static_cast<REAL>(item.fontSize), &layout, format.get())))
        return;
    // For style 2 the fill goes down before the outline, so the 1-unit outline stays visible on
    // top of it.
    if (filled) {
        UniqueBrush fill = SolidBrush(Argb(item.textOpacity, item.fillColor));
        if (fill)
            surface.Check(Gp::GdipFillPath(surface.graphics, fill.get(), path.get()));
    }
    UniquePen pen;
    if (surface.Check(Create(pen, [&](GpPen** out) {
            return Gp::GdipCreatePen1(Argb(item.textOpacity, item.outlineColor), 1.0f, UnitWorld, out);
        })))
        surface.Check(Gp::GdipDrawPath(surface.graphics, pen.get(), path.get()));
}

UniqueBrush HatchBrush(const OverlayItemSettings& item)
{
    UniqueBrush brush;
    GpHatch* hatch = nullptr;
    if (Gp::GdipCreateHatchBrush(static_cast<GpHatchStyle>(item.hatchStyle), Argb(item.textOpacity, item.hatchForeground),
                                 Argb(item.textOpacity, item.hatchBackground), &hatch) == Ok)
        brush.reset(hatch);
    return brush;
}

UniqueBrush TextureBrush(const OverlayItemSettings& item)
{
    UniqueBrush brush;
    UniqueImage image;
    std::wstring path = Widen(item.texturePath);
    // The picture is read from disk on every call; a missing or unreadable file gives an empty
    // brush.
    if (Create(image, [&](GpImage** out) { return Gp::GdipLoadImageFromFile(path.c_str(), out); }) != Ok)
        return brush;
    GpTexture* texture = nullptr;
    if (Gp::GdipCreateTexture(image.get(), WrapModeTile, &texture) == Ok)
        brush.reset(texture);
    return brush;
}

} // namespace

OverlayItemPainter::OverlayItemPainter() : lastTextWidth_(0), lastTextHeight_(0) {}

void OverlayItemPainter::DrawTextItem(const OverlayItemSettings& item, int layoutWidth, int layoutHeight,
                                      DrawingSurface& surface)
{
    // Styles outside 0 to 4 return before any GDI+ object is made, so nothing is measured and the
    // last size is kept.
    if (item.textStyle < 0 || item.textStyle > 4)
        return;
    std::wstring text = Widen(item.text);
    const REAL x = static_cast<REAL>(item.textX);
    const REAL y = static_cast<REAL>(item.textY);
    // The outline, hatch and texture styles lay out in a fixed width of 1024.
    const RectF layout(x, y, item.textStyle == 0 ? static_cast<REAL>(layoutWidth) : 1024.0f,
                       static_cast<REAL>(layoutHeight));
    // The font is made for every style, even the path-drawn outline styles, because MeasureText
    // below needs it.
    UniqueFont font = FontOf(item);
    if (item.textStyle == 1 || item.textStyle == 2) {
        DrawOutline(item, text, layout, item.textStyle == 2, surface);
    } else {
        UniqueBrush brush = item.textStyle == 0   ? SolidBrush(Argb(item.textOpacity, item.textColor))
                            : item.textStyle == 3 ? HatchBrush(item)
                                                  : TextureBrush(item);
        UniqueStringFormat format = DefaultFormat();
        // A missing font or brush is recorded as GenericError, so the surface status shows a
        // failure even though no GDI+ call returned one.
        if (!font || !brush) {
            surface.Check(GenericError);
        } else {
            surface.Check(Gp::GdipDrawString(surface.graphics, text.c_str(), static_cast<INT>(text.size()), font.get(),
                                             &layout, format.get(), brush.get()));
        }
    }
    // Style 0 is never measured; the other styles are measured even after a failed draw, as long
    // as the font exists.
    if (item.textStyle != 0 && font)
        MeasureText(item, text.c_str(), static_cast<int>(text.size()), font.get(), layout, surface);
}

void OverlayItemPainter::MeasureText(const OverlayItemSettings& item, const wchar_t* text, int length, GpFont* font,
                                     const RectF& layout, DrawingSurface& surface)
{
    (void)item;
    RectF box;
    UniqueStringFormat format = DefaultFormat();
    // Measured in the same layout rectangle as the drawing, so wrapping at width 1024 matches what
    // was drawn. Values are truncated, so a box of 123.7 by 24.9 stores 123 and 24; on failure the
    // previous size is kept.
    if (surface.Check(Gp::GdipMeasureString(surface.graphics, text, length, font, &layout, format.get(), &box, nullptr,
                                            nullptr))) {
        lastTextWidth_ = static_cast<int>(box.Width);
        lastTextHeight_ = static_cast<int>(box.Height);
    }
}

void OverlayItemPainter::DrawImageItem(const OverlayItemSettings& item, int targetWidth, int targetHeight,
                                       DrawingSurface& surface)
{
    std::wstring path = Widen(item.imagePath);
    UniqueBitmap loaded;
    // The picture is decoded from imagePath on every frame; a failing load is recorded and the
    // picture left out.
    if (!surface.Check(Create(loaded, [&](GpBitmap** out) { return Gp::GdipCreateBitmapFromFile(path.c_str(), out); })))
        return;
    UINT width = 0;
    UINT height = 0;
    Gp::GdipGetImageWidth(loaded.get(), &width);
    Gp::GdipGetImageHeight(loaded.get(), &height);
    // The picture slot: a 32-bit copy whose alpha carries the key colour and the opacity.
    UniqueBitmap slot;
    // Stride 0 and a null buffer let GDI+ allocate the slot's memory itself.
    if (!surface.Check(Create(slot, [&](GpBitmap** out) {
            return Gp::GdipCreateBitmapFromScan0(static_cast<INT>(width), static_cast<INT>(height), 0,
                                                 PixelFormat32bppARGB, nullptr, out);
        })))
        return;
    {
        // The block releases copier before LockBits, so no Graphics on the slot is alive while its
        // pixels are rewritten.
        UniqueGraphics copier;
        if (!surface.Check(Create(copier, [&](GpGraphics** out) { return Gp::GdipGetImageGraphicsContext(slot.get(), out); })))
            return;
        // Drawing at the same size into a 32-bit ARGB slot turns any source format into one 4-byte
        // layout that the loop below can read.
        surface.Check(Gp::GdipDrawImageRectRectI(copier.get(), loaded.get(), 0, 0, static_cast<INT>(width),
                                                 static_cast<INT>(height), 0, 0, static_cast<INT>(width),
                                                 static_cast<INT>(height), UnitPixel, nullptr, nullptr, nullptr));
    }
    Rect whole(0, 0, static_cast<INT>(width), static_cast<INT>(height));
    BitmapData bits;
    if (!surface.Check(Gp::GdipBitmapLockBits(slot.get(), &whole, ImageLockModeRead | ImageLockModeWrite,
                                              PixelFormat32bppARGB, &bits)))
        return;
    if (bits.Stride == 0) {
        Gp::GdipBitmapUnlockBits(slot.get(), &bits);
        return;
    }
    // The key is packed like the pixels' low 24 bits, 0x00RRGGBB, so one comparison tests a whole
    // colour.
    const std::uint32_t key = (static_cast<std::uint32_t>(item.keyColor.red) << 16) |
                              (static_cast<std::uint32_t>(item.keyColor.green) << 8) | item.keyColor.blue;
    const std::uint32_t opacity = static_cast<std::uint32_t>(item.imageOpacity) << 24;
    for (UINT row = 0; row < height; ++row) {
        auto* line = reinterpret_cast<std::uint32_t*>(static_cast<BYTE*>(bits.Scan0) + row * bits.Stride);
        for (UINT column = 0; column < width; ++column) {
            // Each pixel's own alpha is dropped: key-coloured pixels get alpha 0, and the rest
            // take the item's opacity. With key (255, 0, 0) and opacity 128, 0xFFFF0000 becomes
            // 0x00FF0000 and 0xFF102030 becomes 0x80102030.
            std::uint32_t colour = line[column] & 0x00FFFFFFu;
            line[column] = colour | (colour == key ? 0u : opacity);
        }
    }
    Gp::GdipBitmapUnlockBits(slot.get(), &bits);
    // A nonzero stretch scales the picture to the target size, which DrawItems passes as the
    // frame's; otherwise the picture keeps its own pixel size. The whole slot is always the source
    // rectangle.
    const REAL drawWidth = static_cast<REAL>(item.stretch != 0 ? targetWidth : static_cast<int>(width));
    const REAL drawHeight = static_cast<REAL>(item.stretch != 0 ? targetHeight : static_cast<int>(height));
    surface.Check(Gp::GdipDrawImageRectRect(surface.graphics, slot.get(), static_cast<REAL>(item.imageX),
                                            static_cast<REAL>(item.imageY), drawWidth, drawHeight, 0, 0,
                                            static_cast<REAL>(width), static_cast<REAL>(height), UnitPixel, nullptr,
                                            nullptr, nullptr));
}

} // namespace TextStamp
