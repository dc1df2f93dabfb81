#pragma once
// The six colour effects on 32-bit ARGB pixels (0xAARRGGBB), in their fixed order:
// saturation, contrast, brightness, inversion, tint, colour balance. Double precision,
// truncation toward zero, every processed pixel gets alpha 255.
#include "textstamp/IOverlaySettings.h"

#include <cstddef>
#include <cstdint>

namespace TextStamp {

// Whether the effects pass runs at all for these settings. An invert flag other than 1
// alone does not start it (it is still applied when another effect runs).
bool EffectsActive(const OverlayEffectSettings& effects);

void ApplyEffects(std::uint32_t* pixels, std::size_t count, const OverlayEffectSettings& effects);

} // namespace TextStamp
