#pragma once
// TextStamp's filter: RGB24 video in, the same type out; each frame is redrawn through GDI+
// with the colour effects and the overlay items applied as set through IOverlaySettings.
//
// Per frame: the sample's properties are copied, the output is cleared, and then either the
// input is drawn 1:1 into the output (no effect on, no item set: the output equals the
// input), or the input is drawn into a 32-bit work picture, the effects run on it, the set
// items are drawn on it (each item's picture, then its text, in item order), and the work
// picture is drawn into the output.
#include "OverlayItemPainter.h"
#include "OverlaySettings.h"
#include "dshow/TransformFilter.h"
#include "textstamp/IOverlaySettings.h"

namespace TextStamp {

class OverlayTransformFilter : public DShow::TransformFilter,
                               public IOverlaySettings,
                               public IOverlayItemStyle,
                               public IOverlaySettingsView {
public:
    // The class factory's create function.
    static DShow::UnknownBase* CreateInstance(IUnknown* outer, HRESULT* result);

    OverlayTransformFilter(IUnknown* outer, HRESULT* result);
    ~OverlayTransformFilter() override;

    // IUnknown, for every interface of the filter.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // TransformFilter
    HRESULT CheckInputType(const DShow::MediaType& input) override;
    HRESULT CheckTransform(const DShow::MediaType& input, const DShow::MediaType& output) override;
    HRESULT GetMediaType(int position, DShow::MediaType& type) override;
    HRESULT DecideBufferSize(IMemAllocator* allocator, ALLOCATOR_PROPERTIES* requested) override;
    HRESULT Transform(IMediaSample* input, IMediaSample* output) override;

    // IOverlaySettings
    HRESULT STDMETHODCALLTYPE SetTextPosition(int item, int x, int y) override;
    HRESULT STDMETHODCALLTYPE SetItemOptionA(int item, int value) override;
    HRESULT STDMETHODCALLTYPE SetItemText(int item, const char* text) override;
    HRESULT STDMETHODCALLTYPE SetItemFont(int item, const char* family, int size) override;
    HRESULT STDMETHODCALLTYPE SetTextColor(int item, int red, int green, int blue) override;
    HRESULT STDMETHODCALLTYPE SetFillColor(int item, int red, int green, int blue) override;
    HRESULT STDMETHODCALLTYPE SetOutlineColor(int item, int red, int green, int blue) override;
    HRESULT STDMETHODCALLTYPE SetTextStyle(int item, int style) override;
    HRESULT STDMETHODCALLTYPE SetFontStyle(int item, int flags) override;
    HRESULT STDMETHODCALLTYPE SetImagePosition(int item, int x, int y) override;
    HRESULT STDMETHODCALLTYPE SetItemOptionB(int item, int value) override;
    HRESULT STDMETHODCALLTYPE SetImageFile(int item, const char* path) override;
    HRESULT STDMETHODCALLTYPE SetImageKey(int item, int red, int green, int blue, int opacity) override;
    HRESULT STDMETHODCALLTYPE SetItemOptionC(int item, int value) override;
    HRESULT STDMETHODCALLTYPE SetImageStretch(int item, int flag) override;
    HRESULT STDMETHODCALLTYPE SetTextOpacity(int item, int opacity) override;
    HRESULT STDMETHODCALLTYPE SetContrast(int percentage) override;
    HRESULT STDMETHODCALLTYPE SetBrightness(int offset) override;
    HRESULT STDMETHODCALLTYPE SetInvert(int flag) override;
    HRESULT STDMETHODCALLTYPE SetTint(int red, int green, int blue) override;
    HRESULT STDMETHODCALLTYPE SetSaturation(int percentage) override;
    HRESULT STDMETHODCALLTYPE SetColorBalance(int red, int green, int blue) override;

    // IOverlayItemStyle
    HRESULT STDMETHODCALLTYPE SetHatch(int item, int hatchStyle, int foreRed, int foreGreen, int foreBlue, int backRed,
                                       int backGreen, int backBlue) override;
    HRESULT STDMETHODCALLTYPE SetTextureFile(int item, const char* path) override;

    // IOverlaySettingsView
    HRESULT STDMETHODCALLTYPE GetItemSettings(int item, OverlayItemSettings* settings) override;
    HRESULT STDMETHODCALLTYPE GetEffectSettings(OverlayEffectSettings* settings) override;
    HRESULT STDMETHODCALLTYPE GetLastTextSize(int* width, int* height) override;

    // Item drawing on a 32-bit picture of the frame.
    HRESULT DrawTextItem(const OverlayItemSettings& item, int layoutWidth, int layoutHeight, DrawingSurface& surface);
    HRESULT DrawImageItem(const OverlayItemSettings& item, int targetWidth, int targetHeight, DrawingSurface& surface);

private:
    void RenderFrame(BYTE* input, BYTE* output, const struct FrameGeometry& geometry);
    void DrawItems(Gdiplus::GpBitmap* work, const SettingsSnapshot& settings, int width, int height);
    template <typename Change>
    HRESULT ChangeText(int item, const char* text, Change change);

    ULONG_PTR gdiplusToken_;
    OverlaySettings settings_;
    OverlayItemPainter painter_;
};

} // namespace TextStamp
