// The effects' table path against their direct formulas, pixel for pixel, for a table of
// settings: frames that hold every value of every channel (alone, with the others at their
// ends, and mixed) and random pixels.
#include "textstamp/PictureEffects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// One named row of the settings table; the name prefixes any failure message.
struct SettingsCase {
    const char* name;
    OverlayEffectSettings effects;
};

// The values that leave each effect off. Every case starts from these, so a case changes only what
// its lambda sets.
OverlayEffectSettings Off() { return OverlayEffectSettings{-1, -1, 0, 0, {-1, -1, -1}, {-1, -1, -1}}; }

// Gets a fresh copy of Off for each case, so changes never leak from one case into the next.
template <typename Change>
SettingsCase Case(const char* name, Change change)
{
    OverlayEffectSettings effects = Off();
    change(effects);
    return SettingsCase{name, effects};
}

// Each effect alone at ordinary, boundary and out-of-range values (saturation 250 and -40, a tint
// component of 300 or -1, a balance of -1000), then mixes of effects up to all six at once.
std::vector<SettingsCase> Cases()
{
    using E = OverlayEffectSettings;
    return {
        Case("nothing", [](E&) {}),
        Case("saturation 0", [](E& e) { e.saturation = 0; }),
        Case("saturation 37", [](E& e) { e.saturation = 37; }),
        Case("saturation 100", [](E& e) { e.saturation = 100; }),
        Case("saturation 250", [](E& e) { e.saturation = 250; }),
        Case("saturation -40", [](E& e) { e.saturation = -40; }),
        Case("contrast 0", [](E& e) { e.contrast = 0; }),
        Case("contrast 63", [](E& e) { e.contrast = 63; }),
        Case("contrast 200", [](E& e) { e.contrast = 200; }),
        Case("contrast -50", [](E& e) { e.contrast = -50; }),
        Case("brightness 300", [](E& e) { e.brightness = 300; }),
        Case("brightness -300", [](E& e) { e.brightness = -300; }),
        Case("brightness 17", [](E& e) { e.brightness = 17; }),
        Case("invert 1", [](E& e) { e.invert = 1; }),
        Case("invert 2", [](E& e) { e.invert = 2; }),
        Case("tint red", [](E& e) { e.tint[0] = 255, e.tint[1] = 0, e.tint[2] = 0; }),
        Case("tint black", [](E& e) { e.tint[0] = 0, e.tint[1] = 0, e.tint[2] = 0; }),
        Case("tint white", [](E& e) { e.tint[0] = 255, e.tint[1] = 255, e.tint[2] = 255; }),
        Case("tint warm", [](E& e) { e.tint[0] = 255, e.tint[1] = 160, e.tint[2] = 60; }),
        Case("tint out of range", [](E& e) { e.tint[0] = 300, e.tint[1] = 0, e.tint[2] = 0; }),
        Case("tint one component off", [](E& e) { e.tint[0] = 255, e.tint[1] = -1, e.tint[2] = 0; }),
        Case("balance 50 100 200", [](E& e) { e.balance[0] = 50, e.balance[1] = 100, e.balance[2] = 200; }),
        Case("balance -20 0 133", [](E& e) { e.balance[0] = -20, e.balance[1] = 0, e.balance[2] = 133; }),
        Case("contrast, brightness, inversion",
             [](E& e) { e.contrast = 140, e.brightness = -25, e.invert = 1; }),
        Case("saturation and balance", [](E& e) {
            e.saturation = 160;
            e.balance[0] = 90, e.balance[1] = 110, e.balance[2] = 75;
        }),
        Case("inversion, tint and balance", [](E& e) {
            e.invert = 1;
            e.tint[0] = 40, e.tint[1] = 200, e.tint[2] = 120;
            e.balance[0] = 120, e.balance[1] = 60, e.balance[2] = 100;
        }),
        Case("all six", [](E& e) {
            e.saturation = 130, e.contrast = 120, e.brightness = 10, e.invert = 1;
            e.tint[0] = 255, e.tint[1] = 160, e.tint[2] = 60;
            e.balance[0] = 110, e.balance[1] = 95, e.balance[2] = 80;
        }),
        Case("all six at their edges", [](E& e) {
            e.saturation = 0, e.contrast = 200, e.brightness = -300, e.invert = 2;
            e.tint[0] = 0, e.tint[1] = 0, e.tint[2] = 255;
            e.balance[0] = 200, e.balance[1] = -1000, e.balance[2] = 0;
        }),
    };
}

// Alpha goes in the top byte, then red, green and blue. For example, Argb(128, 1, 2, 3) gives
// 0x80010203.
std::uint32_t Argb(int alpha, int red, int green, int blue)
{
    return (static_cast<std::uint32_t>(alpha) << 24) | (static_cast<std::uint32_t>(red) << 16) |
           (static_cast<std::uint32_t>(green) << 8) | static_cast<std::uint32_t>(blue);
}

// Every value of every channel: alone, against the other channels at 0 and 255, as a grey,
// and beside other values; then random pixels. Alpha varies, so that its handling shows.
std::vector<std::uint32_t> TestPixels()
{
    std::vector<std::uint32_t> pixels;
    for (int v = 0; v < 256; ++v) {
        // w falls as v rises, so the green-only pixels carry an alpha that runs opposite to their
        // channel value.
        const int w = 255 - v;
        // Each value appears against the other channels at both 0 and 255, so clamping at either
        // end is exercised.
        for (int other : {0, 255}) {
            pixels.push_back(Argb(v, v, other, other));
            pixels.push_back(Argb(w, other, v, other));
            pixels.push_back(Argb(255, other, other, v));
        }
        // A grey with alpha 0 checks that a fully transparent pixel still gets the same colour in
        // both paths.
        pixels.push_back(Argb(0, v, v, v));
        // The multipliers wrap within one byte and spread the other channels. For example, v = 40
        // gives green 280 & 255 = 24 and blue 525 & 255 = 13.
        pixels.push_back(Argb(128, v, (v * 7) & 255, (v * 13 + 5) & 255));
    }
    // A fixed seed gives the same random pixels on every run, so a failure repeats. The 20000
    // random pixels follow 256 * 8 = 2048 chosen ones.
    std::mt19937 random(20240611);
    // The default distribution spans the full 32-bit range, so random pixels cover every alpha and
    // channel value.
    std::uniform_int_distribution<std::uint32_t> any;
    for (int index = 0; index < 20000; ++index)
        pixels.push_back(any(random));
    return pixels;
}

TEST(EffectTablesTest, TheTablesGiveTheDirectFormulasBytesForEveryChannelValue)
{
    const std::vector<std::uint32_t> input = TestPixels();
    for (const SettingsCase& settings : Cases()) {
        // Both paths start from their own copy of the same input, because each one works in place.
        std::vector<std::uint32_t> direct = input;
        std::vector<std::uint32_t> tables = input;
        TextStamp::ApplyEffectsDirect(direct.data(), direct.size(), settings.effects);
        TextStamp::ApplyEffects(tables.data(), tables.size(), settings.effects);
        size_t differing = 0;
        size_t first = 0;
        for (size_t index = 0; index < input.size(); ++index) {
            // The post-increment is 0 only on the first difference, so first keeps the index of
            // the earliest pixel that differs while differing counts them all.
            if (direct[index] != tables[index] && differing++ == 0)
                first = index;
        }
        // The message shows the input and both results in hex for the first differing pixel. It
        // only appears when the count is not 0.
        EXPECT_EQ(0u, differing) << settings.name << ": first at pixel " << first << " (input 0x" << std::hex
                                 << input[first] << ": direct 0x" << direct[first] << ", tables 0x"
                                 << tables[first] << ")";
    }
}

} // namespace
