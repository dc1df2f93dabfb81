#pragma once
// The stored settings of one filter: the effects and the 45 overlay items.
//
// Written by the host's threads and read once per frame by the streaming thread; a lock
// makes each frame see one consistent copy (Snapshot), so a text being replaced is never
// read half-written.
#include "textstamp/IOverlaySettings.h"

#include <array>
#include <mutex>

namespace TextStamp {

struct SettingsSnapshot {
    OverlayEffectSettings effects;
    std::array<OverlayItemSettings, overlayItemCount> items;
};

class OverlaySettings {
public:
    OverlaySettings();

    SettingsSnapshot Snapshot() const;
    OverlayEffectSettings Effects() const;

    // Runs `change` on one item under the lock; E_INVALIDARG for an index outside 0 .. 44.
    template <typename Change>
    HRESULT ChangeItem(int item, Change change)
    {
        if (item < 0 || item >= overlayItemCount)
            return E_INVALIDARG;
        std::lock_guard<std::mutex> guard(lock_);
        change(settings_.items[static_cast<size_t>(item)]);
        return S_OK;
    }
    template <typename Change>
    HRESULT ChangeEffects(Change change)
    {
        std::lock_guard<std::mutex> guard(lock_);
        change(settings_.effects);
        return S_OK;
    }
    HRESULT ReadItem(int item, OverlayItemSettings& settings) const;

    static OverlayItemSettings DefaultItem();
    static OverlayEffectSettings DefaultEffects();

private:
    mutable std::mutex lock_;
    SettingsSnapshot settings_;
};

// Copies a zero-terminated string into a fixed buffer, cut to fit, always terminated.
template <size_t size>
void CopyBounded(char (&buffer)[size], const char* text)
{
    size_t length = 0;
    while (length + 1 < size && text[length] != '\0') {
        buffer[length] = text[length];
        ++length;
    }
    buffer[length] = '\0';
}

// A colour from integer components: each stored as its low byte.
OverlayColor LowBytes(int red, int green, int blue);

} // namespace TextStamp
