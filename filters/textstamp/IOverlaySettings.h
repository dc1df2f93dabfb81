#pragma once
// The COM interfaces a host uses to configure TextStamp, with the filter's class id.
//
// IOverlaySettings sets the six picture effects and records 45 overlay items (index 0 to
// 44); strings are zero-terminated ANSI strings copied (and cut to fit) into the item's
// fixed buffers. IOverlayItemStyle supplies what text styles 3 (hatch) and 4 (texture)
// need. IOverlaySettingsView reads the stored settings back. All three are reached by
// QueryInterface on the filter. A bad item index gives E_INVALIDARG and changes nothing; a
// null string gives E_POINTER.
#include <windows.h>
#include <unknwn.h>

// {ADD6A365-6983-4201-BE90-1F0513D79496}
static const CLSID CLSID_TextStamp = {0xADD6A365, 0x6983, 0x4201, {0xBE, 0x90, 0x1F, 0x05, 0x13, 0xD7, 0x94, 0x96}};
// {D884C25B-97ED-48B5-9802-546DAA505316}
static const IID IID_IOverlaySettings = {0xD884C25B, 0x97ED, 0x48B5, {0x98, 0x02, 0x54, 0x6D, 0xAA, 0x50, 0x53, 0x16}};
// {6F1C2B7E-3D48-4E0A-9C55-21B7A4E93D10}
static const IID IID_IOverlayItemStyle = {0x6F1C2B7E, 0x3D48, 0x4E0A, {0x9C, 0x55, 0x21, 0xB7, 0xA4, 0xE9, 0x3D, 0x10}};
// {0B93E6A4-58C1-4F27-B3D2-7A0C61E58F42}
static const IID IID_IOverlaySettingsView = {0x0B93E6A4, 0x58C1, 0x4F27, {0xB3, 0xD2, 0x7A, 0x0C, 0x61, 0xE5, 0x8F, 0x42}};

const int overlayItemCount = 45;

struct OverlayColor {
    BYTE red;
    BYTE green;
    BYTE blue;
};

struct OverlayItemSettings {
    int textX;
    int textY;
    BYTE optionA;
    char text[1024];
    char fontFamily[255];
    int fontSize;
    OverlayColor textColor;
    OverlayColor fillColor;
    OverlayColor outlineColor;
    int textStyle;    // 0 solid, 1 outline, 2 filled outline, 3 hatched, 4 textured
    int fontStyle;    // 1 bold, 2 italic, 4 underline, 8 strikeout
    int textOpacity;  // its low byte is the alpha of the text colours
    int imageX;
    int imageY;
    char imagePath[260];
    OverlayColor keyColor;
    BYTE imageOpacity;
    int stretch;
    BYTE optionB;
    BYTE optionC;
    int hatchStyle;
    OverlayColor hatchForeground;
    OverlayColor hatchBackground;
    char texturePath[260];
};

struct OverlayEffectSettings {
    int saturation;  // -1: off
    int contrast;    // -1: off
    int brightness;  // 0: off
    BYTE invert;     // nonzero: on
    int tint[3];     // off when any is -1
    int balance[3];  // off when any is -1
};

struct IOverlaySettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetTextPosition(int item, int x, int y) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetItemOptionA(int item, int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetItemText(int item, const char* text) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetItemFont(int item, const char* family, int size) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTextColor(int item, int red, int green, int blue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFillColor(int item, int red, int green, int blue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetOutlineColor(int item, int red, int green, int blue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTextStyle(int item, int style) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetFontStyle(int item, int flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetImagePosition(int item, int x, int y) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetItemOptionB(int item, int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetImageFile(int item, const char* path) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetImageKey(int item, int red, int green, int blue, int opacity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetItemOptionC(int item, int value) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetImageStretch(int item, int flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTextOpacity(int item, int opacity) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetContrast(int percentage) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetBrightness(int offset) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetInvert(int flag) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetTint(int red, int green, int blue) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetSaturation(int percentage) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetColorBalance(int red, int green, int blue) = 0;
};

struct IOverlayItemStyle : public IUnknown {
    // Text style 3: a GDI+ HatchStyle value and its two colours (alpha: the text opacity).
    virtual HRESULT STDMETHODCALLTYPE SetHatch(int item, int hatchStyle, int foreRed, int foreGreen, int foreBlue,
                                               int backRed, int backGreen, int backBlue) = 0;
    // Text style 4: the picture file that fills the letters, tiled.
    virtual HRESULT STDMETHODCALLTYPE SetTextureFile(int item, const char* path) = 0;
};

struct IOverlaySettingsView : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetItemSettings(int item, OverlayItemSettings* settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetEffectSettings(OverlayEffectSettings* settings) = 0;
    // Width and height of the text last measured by text styles 1 to 4.
    virtual HRESULT STDMETHODCALLTYPE GetLastTextSize(int* width, int* height) = 0;
};
