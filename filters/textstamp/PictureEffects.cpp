#include "PictureEffects.h"

namespace TextStamp {

namespace {

struct Rgb {
    int red;
    int green;
    int blue;
};

Rgb Unpack(std::uint32_t pixel)
{
    return Rgb{static_cast<int>((pixel >> 16) & 0xFF), static_cast<int>((pixel >> 8) & 0xFF),
               static_cast<int>(pixel & 0xFF)};
}

std::uint32_t Pack(int red, int green, int blue)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(red) << 16) | (static_cast<std::uint32_t>(green) << 8) |
           static_cast<std::uint32_t>(blue);
}

int Clamp(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }

bool AllSet(const int (&values)[3]) { return values[0] != -1 && values[1] != -1 && values[2] != -1; }

template <typename PerPixel>
void ForEachPixel(std::uint32_t* pixels, std::size_t count, PerPixel change)
{
    for (std::size_t index = 0; index < count; ++index) {
        Rgb colour = Unpack(pixels[index]);
        pixels[index] = change(colour);
    }
}

void Saturation(std::uint32_t* pixels, std::size_t count, int saturation)
{
    const double f = saturation * 0.01;
    ForEachPixel(pixels, count, [f](Rgb c) {
        int luma = static_cast<int>(0.0721 * c.blue + 0.2125 * c.red + 0.7154 * c.green);
        if (luma > 255)
            luma = 255;
        const int k = static_cast<int>((1.0 - f) * luma);
        return Pack(Clamp(static_cast<int>(k + f * c.red)), Clamp(static_cast<int>(k + f * c.green)),
                    Clamp(static_cast<int>(k + f * c.blue)));
    });
}

void Contrast(std::uint32_t* pixels, std::size_t count, int contrast)
{
    const double f = contrast * 0.01;
    const int offset = static_cast<int>((1.0 - f) * 127.0);
    ForEachPixel(pixels, count, [f, offset](Rgb c) {
        return Pack(Clamp(offset + static_cast<int>(f * c.red)), Clamp(offset + static_cast<int>(f * c.green)),
                    Clamp(offset + static_cast<int>(f * c.blue)));
    });
}

void Brightness(std::uint32_t* pixels, std::size_t count, int brightness)
{
    ForEachPixel(pixels, count, [brightness](Rgb c) {
        return Pack(Clamp(c.red + brightness), Clamp(c.green + brightness), Clamp(c.blue + brightness));
    });
}

void Invert(std::uint32_t* pixels, std::size_t count)
{
    ForEachPixel(pixels, count, [](Rgb c) { return Pack(255 - c.red, 255 - c.green, 255 - c.blue); });
}

// The ramp from black through the tint colour (at grey level m) towards white.
void TintTable(int tint, int m, int (&table)[256])
{
    if (m > 0) {
        for (int i = 0; i <= m; ++i) {
            double x = i * (1.0 / m);
            table[i] = static_cast<int>(tint * x);
        }
    }
    for (int i = m; i <= 255; ++i) {
        double y = (i - m) * (1.0 / (256 - m));
        table[i] = static_cast<int>(tint * (1.0 - y) + 255 * y);
    }
}

void Tint(std::uint32_t* pixels, std::size_t count, const int (&tint)[3])
{
    for (int channel = 0; channel < 3; ++channel)
        if (tint[channel] < 0 || tint[channel] > 255)
            return;
    const int m = (tint[0] + tint[1] + tint[2]) / 3;
    int red[256];
    int green[256];
    int blue[256];
    TintTable(tint[0], m, red);
    TintTable(tint[1], m, green);
    TintTable(tint[2], m, blue);
    ForEachPixel(pixels, count, [&](Rgb c) {
        int grey = (c.red + c.green + c.blue) / 3;
        return Pack(red[grey], green[grey], blue[grey]);
    });
}

int BalanceChannel(int value, double factor)
{
    int result = static_cast<int>(value * factor);
    return result > 255 ? 255 : result;
}

void ColourBalance(std::uint32_t* pixels, std::size_t count, const int (&balance)[3])
{
    // Percentages below 0 count as 0: a channel cannot go below black.
    const double red = (balance[0] < 0 ? 0 : balance[0]) * 0.01;
    const double green = (balance[1] < 0 ? 0 : balance[1]) * 0.01;
    const double blue = (balance[2] < 0 ? 0 : balance[2]) * 0.01;
    ForEachPixel(pixels, count, [=](Rgb c) {
        return Pack(BalanceChannel(c.red, red), BalanceChannel(c.green, green), BalanceChannel(c.blue, blue));
    });
}

} // namespace

bool EffectsActive(const OverlayEffectSettings& effects)
{
    return effects.saturation != -1 || effects.contrast != -1 || effects.brightness != 0 || effects.invert == 1 ||
           AllSet(effects.tint) || AllSet(effects.balance);
}

void ApplyEffects(std::uint32_t* pixels, std::size_t count, const OverlayEffectSettings& effects)
{
    if (effects.saturation != -1)
        Saturation(pixels, count, effects.saturation);
    if (effects.contrast != -1)
        Contrast(pixels, count, effects.contrast);
    if (effects.brightness != 0)
        Brightness(pixels, count, effects.brightness);
    if (effects.invert != 0)
        Invert(pixels, count);
    if (AllSet(effects.tint))
        Tint(pixels, count, effects.tint);
    if (AllSet(effects.balance))
        ColourBalance(pixels, count, effects.balance);
}

} // namespace TextStamp
