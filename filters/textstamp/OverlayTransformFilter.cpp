/*
 * A DirectShow transform filter that passes 24-bit RGB video through in the same format and stamps
 * the configured overlays into each frame. Transform clears the output, checks that both samples
 * hold a whole frame, and hands both buffers to RenderFrame, which wraps them as GDI+ bitmaps.
 * When effects or items are set, the frame goes through a 32-bit work picture: effects change its
 * locked pixels, the painter draws items on it, and it is copied into the output. The COM setters
 * change the shared settings under their lock, and each frame reads one snapshot of them.
 */
#include "OverlayTransformFilter.h"

#include "FrameBitmap.h"
#include "PictureEffects.h"
#include "dshow/SampleProperties.h"
#include "dshow/TransformInputPin.h"

#include <cstring>
#include <new>

namespace TextStamp {

using namespace Gdiplus;

namespace {

// An item counts as set when it has text or a picture path; its other fields alone draw nothing.
bool ItemIsSet(const OverlayItemSettings& item) { return item.text[0] != '\0' || item.imagePath[0] != '\0'; }

bool AnyItemSet(const SettingsSnapshot& settings)
{
    for (const OverlayItemSettings& item : settings.items)
        if (ItemIsSet(item))
            return true;
    return false;
}

// Draws the whole picture at the same size and place, so with source-copy compositing the target
// becomes a pixel-for-pixel copy, converted to the target's pixel format.
void DrawWhole(GpGraphics* graphics, GpImage* image, const FrameGeometry& geometry)
{
    Gp::GdipDrawImageRectRectI(graphics, image, 0, 0, geometry.width, geometry.height, 0, 0, geometry.width,
                               geometry.height, UnitPixel, nullptr, nullptr, nullptr);
}

// A Graphics that replaces the target's pixels: the frame and the work picture are opaque,
// so the result is the same as blending, without the per-pixel blend.
UniqueGraphics CopyingGraphics(GpImage* target)
{
    UniqueGraphics graphics;
    if (Create(graphics, [&](GpGraphics** out) { return Gp::GdipGetImageGraphicsContext(target, out); }) == Ok)
        Gp::GdipSetCompositingMode(graphics.get(), CompositingModeSourceCopy);
    return graphics;
}

} // namespace

DShow::UnknownBase* OverlayTransformFilter::CreateInstance(IUnknown* outer, HRESULT* result)
{
    // Returns null when allocation fails, without writing result; the constructor writes result
    // only when GDI+ fails to start.
    return new (std::nothrow) OverlayTransformFilter(outer, result);
}

OverlayTransformFilter::OverlayTransformFilter(IUnknown* outer, HRESULT* result)
    : TransformFilter(nullptr, outer, CLSID_TextStamp), gdiplusToken_(0)
{
    GdiplusStartupInput startup;
    startup.GdiplusVersion = 1;
    startup.DebugEventCallback = nullptr;
    startup.SuppressBackgroundThread = FALSE;
    startup.SuppressExternalCodecs = FALSE;
    // A failed startup leaves the token 0, which the destructor checks before calling
    // GdiplusShutdown. On success, result is left as the caller set it.
    if (GdiplusStartup(&gdiplusToken_, &startup, nullptr) != Ok && result != nullptr)
        *result = E_FAIL;
}

OverlayTransformFilter::~OverlayTransformFilter()
{
    if (gdiplusToken_ != 0)
        GdiplusShutdown(gdiplusToken_);
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::QueryInterface(REFIID iid, void** object)
{
    return Outer()->QueryInterface(iid, object);
}
ULONG STDMETHODCALLTYPE OverlayTransformFilter::AddRef() { return Outer()->AddRef(); }
ULONG STDMETHODCALLTYPE OverlayTransformFilter::Release() { return Outer()->Release(); }

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    // The null check comes first, so even one of the filter's own interfaces gives E_POINTER for a
    // null out-pointer. Any other interface goes to the base filter.
    if (object == nullptr)
        return E_POINTER;
    if (iid == IID_IOverlaySettings)
        return DShow::GetInterface(static_cast<IOverlaySettings*>(this), object);
    if (iid == IID_IOverlayItemStyle)
        return DShow::GetInterface(static_cast<IOverlayItemStyle*>(this), object);
    if (iid == IID_IOverlaySettingsView)
        return DShow::GetInterface(static_cast<IOverlaySettingsView*>(this), object);
    return TransformFilter::NonDelegatingQueryInterface(iid, object);
}

HRESULT OverlayTransformFilter::CheckInputType(const DShow::MediaType& input)
{
    // A wrong major type or subtype gives E_FAIL. A wrong or short format block, or a picture that
    // is not 24-bit with positive width and nonzero height, gives E_INVALIDARG.
    if (input.majortype != MEDIATYPE_Video)
        return E_FAIL;
    if (input.subtype != MEDIASUBTYPE_RGB24)
        return E_FAIL;
    if (input.formattype != FORMAT_VideoInfo)
        return E_INVALIDARG;
    // The frame pipeline reads the format block: it must be whole and describe a picture.
    if (input.pbFormat == nullptr || input.cbFormat < sizeof(VIDEOINFOHEADER))
        return E_INVALIDARG;
    const BITMAPINFOHEADER& header = reinterpret_cast<const VIDEOINFOHEADER*>(input.pbFormat)->bmiHeader;
    if (header.biWidth <= 0 || header.biHeight == 0 || header.biBitCount != 24)
        return E_INVALIDARG;
    return S_OK;
}

HRESULT OverlayTransformFilter::CheckTransform(const DShow::MediaType& input, const DShow::MediaType& output)
{
    // Output must equal input exactly, so the filter never changes format and the output frame has
    // the input's geometry.
    return input.Equals(output) ? S_OK : E_FAIL;
}

HRESULT OverlayTransformFilter::GetMediaType(int position, DShow::MediaType& type)
{
    // Only one type is offered, at position 0: the input pin's current type, which CheckTransform
    // will accept.
    if (!InputPin()->IsConnected())
        return E_UNEXPECTED;
    if (position < 0)
        return E_INVALIDARG;
    if (position > 0)
        return VFW_S_NO_MORE_ITEMS;
    type = InputPin()->CurrentMediaType();
    return S_OK;
}

HRESULT OverlayTransformFilter::DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested)
{
    if (!InputPin()->IsConnected())
        return E_UNEXPECTED;
    IMemAllocator* inputAllocator = nullptr;
    HRESULT result = InputPin()->GetAllocator(&inputAllocator);
    if (FAILED(result))
        return result;
    ALLOCATOR_PROPERTIES upstream = {};
    inputAllocator->GetProperties(&upstream);
    inputAllocator->Release();

    // The output allocator copies the upstream count and size, with at least 1 buffer. When
    // upstream reports size 0, the media type's sample size is used instead.
    requested->cBuffers = upstream.cBuffers < 1 ? 1 : upstream.cBuffers;
    requested->cbBuffer = upstream.cbBuffer > 0 ? upstream.cbBuffer
                                                : static_cast<long>(InputPin()->CurrentMediaType().lSampleSize);
    ALLOCATOR_PROPERTIES granted = {};
    result = allocator->SetProperties(requested, &granted);
    if (FAILED(result))
        return result;
    // An allocator that grants fewer or smaller buffers, or weaker alignment, than requested fails
    // the call instead of handing out samples too small for a frame.
    if (granted.cBuffers < requested->cBuffers || granted.cbBuffer < requested->cbBuffer ||
        granted.cbAlign < requested->cbAlign)
        return E_FAIL;
    return S_OK;
}

HRESULT OverlayTransformFilter::Transform(IMediaSample* input, IMediaSample* output)
{
    // Properties are copied first; a failure here ends the call before any buffer is touched.
    HRESULT result = DShow::CopySampleProperties(input, output);
    if (FAILED(result))
        return result;
    // The geometry comes from the input pin's current media type, where CheckInputType has already
    // required a whole VIDEOINFOHEADER.
    const auto* format = reinterpret_cast<const VIDEOINFOHEADER*>(InputPin()->CurrentMediaType().pbFormat);
    const FrameGeometry geometry = FrameGeometry::Of(format->bmiHeader);
    BYTE* from = nullptr;
    BYTE* to = nullptr;
    result = input->GetPointer(&from);
    if (FAILED(result))
        return result;
    result = output->GetPointer(&to);
    if (FAILED(result))
        return result;

    const long length = input->GetActualDataLength();
    const long room = output->GetSize();
    // Zeroes the smaller of the input's data length and the output's size, so every later early
    // return, here or in RenderFrame, leaves those bytes black.
    std::memset(to, 0, static_cast<size_t>(length < room ? length : room));
    // A sample too short for its frame is delivered cleared rather than read past its end.
    const long frameBytes = static_cast<long>(geometry.Bytes());
    // Example: 640 by 480 gives stride 1920 and 921600 frame bytes, so an input of 900000 bytes
    // returns S_OK with the cleared output.
    if (length < frameBytes || room < frameBytes)
        return S_OK;
    RenderFrame(from, to, geometry);
    return S_OK;
}

void OverlayTransformFilter::RenderFrame(BYTE* input, BYTE* output, const FrameGeometry& geometry)
{
    // One snapshot per frame: settings changed during rendering take effect from the next frame.
    const SettingsSnapshot settings = settings_.Snapshot();
    const bool effects = EffectsActive(settings.effects);
    const bool items = AnyItemSet(settings);
    UniqueBitmap source = WrapFrame(input, geometry);
    UniqueBitmap target = WrapFrame(output, geometry);
    // If either buffer cannot be wrapped or given a Graphics, the output stays as Transform
    // cleared it.
    if (!source || !target)
        return;
    UniqueGraphics toOutput = CopyingGraphics(target.get());
    if (!toOutput)
        return;
    // With no effect on and no item set, the input is copied straight into the output and no work
    // picture is made.
    if (!effects && !items) {
        DrawWhole(toOutput.get(), source.get(), geometry);
        return;
    }
    UniqueBitmap work;
    // The work picture is 32-bit ARGB so effects can treat each pixel as one uint32_t and items
    // can be blended with alpha; GDI+ allocates its memory.
    if (Create(work, [&](GpBitmap** out) {
            return Gp::GdipCreateBitmapFromScan0(geometry.width, geometry.height, 0, PixelFormat32bppARGB, nullptr, out);
        }) != Ok)
        return;
    {
        UniqueGraphics toWork = CopyingGraphics(work.get());
        if (toWork)
            DrawWhole(toWork.get(), source.get(), geometry);
    }
    // Effects run before items, so overlays are drawn on the adjusted picture and are not changed
    // by the effects.
    if (effects) {
        Rect whole(0, 0, geometry.width, geometry.height);
        BitmapData bits;
        if (Gp::GdipBitmapLockBits(work.get(), &whole, ImageLockModeRead | ImageLockModeWrite, PixelFormat32bppARGB,
                                   &bits) == Ok) {
            if (bits.Stride != 0) {
                // W + (H - 1) * stride / 4 pixels from the first line: the whole picture.
                size_t count = static_cast<size_t>(geometry.width) +
                               static_cast<size_t>(geometry.height - 1) * static_cast<size_t>(bits.Stride / 4);
                // Example: width 640 and stride 2560 give 640 + 479 × 640 = 307200 pixels, exactly
                // 640 × 480; with wider lines, the padding between them is included.
                ApplyEffects(static_cast<std::uint32_t*>(bits.Scan0), count, settings.effects);
            }
            Gp::GdipBitmapUnlockBits(work.get(), &bits);
        }
    }
    if (items)
        DrawItems(work.get(), settings, geometry.width, geometry.height);
    // Source copy writes the finished work picture over the output, converting 32-bit ARGB back to
    // the frame's 24-bit RGB.
    DrawWhole(toOutput.get(), work.get(), geometry);
}

void OverlayTransformFilter::DrawItems(GpBitmap* work, const SettingsSnapshot& settings, int width, int height)
{
    UniqueGraphics graphics;
    // One Graphics serves all 45 items; if it cannot be made, no item is drawn and the work
    // picture keeps the effects only.
    if (Create(graphics, [&](GpGraphics** out) { return Gp::GdipGetImageGraphicsContext(work, out); }) != Ok)
        return;
    DrawingSurface surface = {graphics.get(), Ok};
    // Items draw in index order, so a later item covers an earlier one. Within an item the picture
    // is drawn before the text, so the text lies on top.
    for (const OverlayItemSettings& item : settings.items) {
        if (item.imagePath[0] != '\0')
            DrawImageItem(item, width, height, surface);
        if (item.text[0] != '\0')
            DrawTextItem(item, width, height, surface);
    }
}

// Always returns S_OK; failures go only to the surface status.
HRESULT OverlayTransformFilter::DrawTextItem(const OverlayItemSettings& item, int layoutWidth, int layoutHeight,
                                             DrawingSurface& surface)
{
    painter_.DrawTextItem(item, layoutWidth, layoutHeight, surface);
    return S_OK;
}

HRESULT OverlayTransformFilter::DrawImageItem(const OverlayItemSettings& item, int targetWidth, int targetHeight,
                                              DrawingSurface& surface)
{
    painter_.DrawImageItem(item, targetWidth, targetHeight, surface);
    return S_OK;
}

// The index is tested before the string, so a bad index with a null string gives E_INVALIDARG;
// ChangeItem then checks the index again.
template <typename Change>
HRESULT OverlayTransformFilter::ChangeText(int item, const char* text, Change change)
{
    if (item < 0 || item >= overlayItemCount)
        return E_INVALIDARG;
    if (text == nullptr)
        return E_POINTER;
    return settings_.ChangeItem(item, change);
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetTextPosition(int item, int x, int y)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.textX = x; s.textY = y; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetItemOptionA(int item, int value)
{
    // Only the value's low byte is kept: 257 stores 1.
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.optionA = static_cast<BYTE>(value & 0xFF); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetItemText(int item, const char* text)
{
    return ChangeText(item, text, [&](OverlayItemSettings& s) { CopyBounded(s.text, text); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetItemFont(int item, const char* family, int size)
{
    return ChangeText(item, family, [&](OverlayItemSettings& s) {
        CopyBounded(s.fontFamily, family);
        s.fontSize = size;
    });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetTextColor(int item, int red, int green, int blue)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.textColor = LowBytes(red, green, blue); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetFillColor(int item, int red, int green, int blue)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.fillColor = LowBytes(red, green, blue); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetOutlineColor(int item, int red, int green, int blue)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.outlineColor = LowBytes(red, green, blue); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetTextStyle(int item, int style)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.textStyle = style; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetFontStyle(int item, int flags)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.fontStyle = flags; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetImagePosition(int item, int x, int y)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.imageX = x; s.imageY = y; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetItemOptionB(int item, int value)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.optionB = static_cast<BYTE>(value & 0xFF); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetImageFile(int item, const char* path)
{
    return ChangeText(item, path, [&](OverlayItemSettings& s) { CopyBounded(s.imagePath, path); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetImageKey(int item, int red, int green, int blue, int opacity)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) {
        s.keyColor = LowBytes(red, green, blue);
        s.imageOpacity = static_cast<BYTE>(opacity & 0xFF);
    });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetItemOptionC(int item, int value)
{
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.optionC = static_cast<BYTE>(value & 0xFF); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetImageStretch(int item, int flag)
{
    // The flag's low byte is stored, so 256 stores 0 and the picture keeps its own size.
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.stretch = flag & 0xFF; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetTextOpacity(int item, int opacity)
{
    // Stored whole; drawing uses only its low byte as the alpha of the text, fill, outline and
    // hatch colours.
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) { s.textOpacity = opacity; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetContrast(int percentage)
{
    return settings_.ChangeEffects([&](OverlayEffectSettings& e) { e.contrast = percentage; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetBrightness(int offset)
{
    return settings_.ChangeEffects([&](OverlayEffectSettings& e) { e.brightness = offset; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetInvert(int flag)
{
    return settings_.ChangeEffects([&](OverlayEffectSettings& e) { e.invert = static_cast<BYTE>(flag & 0xFF); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetTint(int red, int green, int blue)
{
    return settings_.ChangeEffects([&](OverlayEffectSettings& e) {
        e.tint[0] = red;
        e.tint[1] = green;
        e.tint[2] = blue;
    });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetSaturation(int percentage)
{
    return settings_.ChangeEffects([&](OverlayEffectSettings& e) { e.saturation = percentage; });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetColorBalance(int red, int green, int blue)
{
    return settings_.ChangeEffects([&](OverlayEffectSettings& e) {
        e.balance[0] = red;
        e.balance[1] = green;
        e.balance[2] = blue;
    });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetHatch(int item, int hatchStyle, int foreRed, int foreGreen,
                                                           int foreBlue, int backRed, int backGreen, int backBlue)
{
    // The hatch style is stored unchecked and only cast to a GDI+ hatch style when the brush is
    // made. If that fails, DrawTextItem records GenericError and draws no text.
    return settings_.ChangeItem(item, [&](OverlayItemSettings& s) {
        s.hatchStyle = hatchStyle;
        s.hatchForeground = LowBytes(foreRed, foreGreen, foreBlue);
        s.hatchBackground = LowBytes(backRed, backGreen, backBlue);
    });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::SetTextureFile(int item, const char* path)
{
    return ChangeText(item, path, [&](OverlayItemSettings& s) { CopyBounded(s.texturePath, path); });
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::GetItemSettings(int item, OverlayItemSettings* settings)
{
    if (settings == nullptr)
        return E_POINTER;
    return settings_.ReadItem(item, *settings);
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::GetEffectSettings(OverlayEffectSettings* settings)
{
    if (settings == nullptr)
        return E_POINTER;
    *settings = settings_.Effects();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE OverlayTransformFilter::GetLastTextSize(int* width, int* height)
{
    // Both pointers must be valid before either is written. The size comes from the last frame
    // that measured a styled text, or is 0 by 0 before any did.
    if (width == nullptr || height == nullptr)
        return E_POINTER;
    *width = painter_.LastTextWidth();
    *height = painter_.LastTextHeight();
    return S_OK;
}

} // namespace TextStamp
