/*
 * Builds the default item and effect values and gives locked access to the stored settings; each
 * reader gets a whole copy taken under the mutex.
 */
#include "OverlaySettings.h"

#include <cstring>

namespace TextStamp {

// Keeps each component's low byte: 300 becomes 44 and -1 becomes 255.
OverlayColor LowBytes(int red, int green, int blue)
{
    return OverlayColor{static_cast<BYTE>(red & 0xFF), static_cast<BYTE>(green & 0xFF), static_cast<BYTE>(blue & 0xFF)};
}

OverlayItemSettings OverlaySettings::DefaultItem()
{
    OverlayItemSettings item;
    // Zeroing leaves text and imagePath empty, so a default item is never drawn; it also makes
    // style 0 solid text with no font style flags.
    std::memset(&item, 0, sizeof(item));
    CopyBounded(item.fontFamily, "Arial");
    item.fontSize = 20;
    item.textColor = OverlayColor{255, 0, 0};
    item.fillColor = OverlayColor{255, 0, 0};
    item.outlineColor = OverlayColor{0, 255, 0};
    item.textOpacity = 255;
    item.imageOpacity = 255;
    // Not set by the item's settings: a visible default for the hatched style.
    item.hatchStyle = 5;  // HatchStyleDiagonalCross
    item.hatchForeground = OverlayColor{255, 0, 0};
    item.hatchBackground = OverlayColor{255, 255, 255};
    return item;
}

OverlayEffectSettings OverlaySettings::DefaultEffects()
{
    OverlayEffectSettings effects;
    effects.saturation = -1;
    effects.contrast = -1;
    effects.brightness = 0;
    effects.invert = 0;
    for (int channel = 0; channel < 3; ++channel) {
        effects.tint[channel] = -1;
        effects.balance[channel] = -1;
    }
    return effects;
}

OverlaySettings::OverlaySettings()
{
    settings_.effects = DefaultEffects();
    // All 45 items start as copies of one default.
    settings_.items.fill(DefaultItem());
}

SettingsSnapshot OverlaySettings::Snapshot() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return settings_;
}

OverlayEffectSettings OverlaySettings::Effects() const
{
    std::lock_guard<std::mutex> guard(lock_);
    return settings_.effects;
}

HRESULT OverlaySettings::ReadItem(int item, OverlayItemSettings& settings) const
{
    // The index is checked before locking; a bad index leaves the settings untouched.
    if (item < 0 || item >= overlayItemCount)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(lock_);
    settings = settings_.items[static_cast<size_t>(item)];
    return S_OK;
}

} // namespace TextStamp
