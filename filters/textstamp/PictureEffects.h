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

// The effects in one pass over the pixels, through tables built for these settings from the
// per-channel formulas (see PictureEffects.cpp); the same bytes as ApplyEffectsDirect.
void ApplyEffects(std::uint32_t* pixels, std::size_t count, const OverlayEffectSettings& effects);

// The effects one pass each, every formula evaluated for every pixel: the reference the tables
// are checked against.
void ApplyEffectsDirect(std::uint32_t* pixels, std::size_t count, const OverlayEffectSettings& effects);

} // namespace TextStamp
