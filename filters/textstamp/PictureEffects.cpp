#include "PictureEffects.h"

#include <vector>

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

bool TintApplies(const int (&tint)[3])
{
    for (int channel = 0; channel < 3; ++channel)
        if (tint[channel] < 0 || tint[channel] > 255)
            return false;
    return true;
}

// The formulas, one channel value at a time. Both paths use exactly these.

double SaturationFactor(int saturation) { return saturation * 0.01; }

int Luminance(Rgb c)
{
    int luma = static_cast<int>(0.0721 * c.blue + 0.2125 * c.red + 0.7154 * c.green);
    return luma > 255 ? 255 : luma;
}

int Saturated(int luma, double f, int value)
{
    const int k = static_cast<int>((1.0 - f) * luma);
    return Clamp(static_cast<int>(k + f * value));
}

struct ContrastFactors {
    double f;
    int offset;
};

ContrastFactors ContrastOf(int contrast)
{
    const double f = contrast * 0.01;
    return ContrastFactors{f, static_cast<int>((1.0 - f) * 127.0)};
}

int Contrasted(int value, ContrastFactors factors)
{
    return Clamp(factors.offset + static_cast<int>(factors.f * value));
}

int Brightened(int value, int brightness) { return Clamp(value + brightness); }

int Inverted(int value) { return 255 - value; }

// Percentages below 0 count as 0: a channel cannot go below black.
double BalanceFactor(int percentage) { return (percentage < 0 ? 0 : percentage) * 0.01; }

int Balanced(int value, double factor)
{
    int result = static_cast<int>(value * factor);
    return result > 255 ? 255 : result;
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

int TintGrey(int (&tables)[3][256], const int (&tint)[3])
{
    const int m = (tint[0] + tint[1] + tint[2]) / 3;
    for (int channel = 0; channel < 3; ++channel)
        TintTable(tint[channel], m, tables[channel]);
    return m;
}

int Grey(Rgb c) { return (c.red + c.green + c.blue) / 3; }

// The direct path: one pass per effect.

template <typename PerPixel>
void ForEachPixel(std::uint32_t* pixels, std::size_t count, PerPixel change)
{
    for (std::size_t index = 0; index < count; ++index) {
        Rgb colour = Unpack(pixels[index]);
        pixels[index] = change(colour);
    }
}

template <typename PerChannel>
void ForEachChannel(std::uint32_t* pixels, std::size_t count, PerChannel change)
{
    ForEachPixel(pixels, count, [&](Rgb c) { return Pack(change(c.red), change(c.green), change(c.blue)); });
}

void Tint(std::uint32_t* pixels, std::size_t count, const int (&tint)[3])
{
    if (!TintApplies(tint))
        return;
    int tables[3][256];
    TintGrey(tables, tint);
    ForEachPixel(pixels, count, [&](Rgb c) {
        const int grey = Grey(c);
        return Pack(tables[0][grey], tables[1][grey], tables[2][grey]);
    });
}

// The table path. Saturation mixes the channels through the luminance, which keeps its
// formula; what it makes of each channel depends on that luminance and the channel alone, so
// that part is a table over both. Contrast, brightness and inversion depend on the channel
// alone: one table for the three of them. The tint depends on the grey level alone, and the
// colour balance that follows it on the channel alone: one table per channel over the grey
// level (or, without a tint, over the channel).
struct EffectTables {
    bool saturation = false;
    std::vector<std::uint8_t> saturated;  // [luma * 256 + value]
    bool tint = false;
    std::uint8_t beforeTint[256];         // contrast, brightness, inversion
    std::uint8_t last[3][256];            // per channel: tint then balance, or all but saturation
    bool any = false;
};

void BuildSaturation(EffectTables& tables, int saturation)
{
    const double f = SaturationFactor(saturation);
    tables.saturated.resize(256 * 256);
    for (int luma = 0; luma < 256; ++luma)
        for (int value = 0; value < 256; ++value)
            tables.saturated[static_cast<size_t>(luma * 256 + value)] = static_cast<std::uint8_t>(Saturated(luma, f, value));
    tables.saturation = true;
}

// Contrast, brightness and inversion of one channel value, as the direct path applies them.
int PerChannelBeforeTint(int value, const OverlayEffectSettings& effects)
{
    if (effects.contrast != -1)
        value = Contrasted(value, ContrastOf(effects.contrast));
    if (effects.brightness != 0)
        value = Brightened(value, effects.brightness);
    if (effects.invert != 0)
        value = Inverted(value);
    return value;
}

int BalancedChannel(int value, int channel, const OverlayEffectSettings& effects)
{
    return AllSet(effects.balance) ? Balanced(value, BalanceFactor(effects.balance[channel])) : value;
}

EffectTables BuildTables(const OverlayEffectSettings& effects)
{
    EffectTables tables;
    if (effects.saturation != -1)
        BuildSaturation(tables, effects.saturation);
    for (int value = 0; value < 256; ++value)
        tables.beforeTint[value] = static_cast<std::uint8_t>(PerChannelBeforeTint(value, effects));
    tables.tint = AllSet(effects.tint) && TintApplies(effects.tint);
    int tint[3][256];
    if (tables.tint)
        TintGrey(tint, effects.tint);
    for (int channel = 0; channel < 3; ++channel) {
        for (int value = 0; value < 256; ++value) {
            const int before = tables.tint ? tint[channel][value] : tables.beforeTint[value];
            tables.last[channel][value] = static_cast<std::uint8_t>(BalancedChannel(before, channel, effects));
        }
    }
    tables.any = tables.saturation || tables.tint || effects.contrast != -1 || effects.brightness != 0 ||
                 effects.invert != 0 || AllSet(effects.balance);
    return tables;
}

void ApplyTables(std::uint32_t* pixels, std::size_t count, const EffectTables& tables)
{
    const std::uint8_t* saturated = tables.saturated.data();
    for (std::size_t index = 0; index < count; ++index) {
        Rgb c = Unpack(pixels[index]);
        if (tables.saturation) {
            const std::uint8_t* row = saturated + Luminance(c) * 256;
            c = Rgb{row[c.red], row[c.green], row[c.blue]};
        }
        if (tables.tint) {
            const int grey = Grey(Rgb{tables.beforeTint[c.red], tables.beforeTint[c.green], tables.beforeTint[c.blue]});
            c = Rgb{grey, grey, grey};
        }
        pixels[index] = Pack(tables.last[0][c.red], tables.last[1][c.green], tables.last[2][c.blue]);
    }
}

} // namespace

bool EffectsActive(const OverlayEffectSettings& effects)
{
    return effects.saturation != -1 || effects.contrast != -1 || effects.brightness != 0 || effects.invert == 1 ||
           AllSet(effects.tint) || AllSet(effects.balance);
}

void ApplyEffects(std::uint32_t* pixels, std::size_t count, const OverlayEffectSettings& effects)
{
    const EffectTables tables = BuildTables(effects);
    if (tables.any)
        ApplyTables(pixels, count, tables);
}

void ApplyEffectsDirect(std::uint32_t* pixels, std::size_t count, const OverlayEffectSettings& effects)
{
    if (effects.saturation != -1) {
        const double f = SaturationFactor(effects.saturation);
        ForEachPixel(pixels, count, [f](Rgb c) {
            const int luma = Luminance(c);
            return Pack(Saturated(luma, f, c.red), Saturated(luma, f, c.green), Saturated(luma, f, c.blue));
        });
    }
    if (effects.contrast != -1) {
        const ContrastFactors factors = ContrastOf(effects.contrast);
        ForEachChannel(pixels, count, [factors](int value) { return Contrasted(value, factors); });
    }
    if (effects.brightness != 0)
        ForEachChannel(pixels, count, [&effects](int value) { return Brightened(value, effects.brightness); });
    if (effects.invert != 0)
        ForEachChannel(pixels, count, Inverted);
    if (AllSet(effects.tint))
        Tint(pixels, count, effects.tint);
    if (AllSet(effects.balance)) {
        const double red = BalanceFactor(effects.balance[0]);
        const double green = BalanceFactor(effects.balance[1]);
        const double blue = BalanceFactor(effects.balance[2]);
        ForEachPixel(pixels, count, [=](Rgb c) {
            return Pack(Balanced(c.red, red), Balanced(c.green, green), Balanced(c.blue, blue));
        });
    }
}

} // namespace TextStamp
