// Each colour effect against the formulas computed here, independently of the filter.
#include "TextStampFixture.h"

#include <algorithm>
#include <cmath>

using namespace FilterTests;

namespace {

// The test's own copy of the settings. Its defaults are the off values: -1 for saturation,
// contrast, tint and balance, and 0 for brightness and invert.
struct Effects {
    int saturation = -1;
    int contrast = -1;
    int brightness = 0;
    int invert = 0;
    int tint[3] = {-1, -1, -1};
    int balance[3] = {-1, -1, -1};
};

// Truncates toward zero before clamping to 0..255. For example, -3.7 becomes -3 and then 0, and
// 260.2 becomes 255.
int Limit(double value) { return static_cast<int>(std::min(255.0, std::max(0.0, std::trunc(value)))); }

// An effect with three components is on only when none of them is -1. One -1 switches the whole
// effect off.
bool Set3(const int (&v)[3]) { return v[0] != -1 && v[1] != -1 && v[2] != -1; }

// Below the tint's mean m, the grey scales the tint up from black; from m upward it blends from
// the tint toward white. For example, with tint 0 and m = 85 at grey 255: y = 170 / 171, so 255 *
// y = 253.5 and the result is 253. With m = 0 the first branch is skipped, so grey 128 gives 255 *
// 0.5, truncated to 127.
int TintEntry(int tint, int m, int grey)
{
    if (m > 0 && grey < m)
        return static_cast<int>(std::trunc(tint * (grey * (1.0 / m))));
    double y = (grey - m) * (1.0 / (256 - m));
    return static_cast<int>(std::trunc(tint * (1.0 - y) + 255 * y));
}

// The effects as written for the filter: saturation, contrast, brightness, inversion, tint,
// colour balance, in that order.
Pixel Expected(const Effects& e, Pixel p)
{
    // Only invert == 1 counts as active. Invert 2 alone leaves the pixel untouched, but once
    // another effect is on, any non-zero invert inverts.
    bool active = e.saturation != -1 || e.contrast != -1 || e.brightness != 0 || e.invert == 1 || Set3(e.tint) ||
                  Set3(e.balance);
    if (!active)
        return p;
    int c[3] = {p.red, p.green, p.blue};
    if (e.saturation != -1) {
        double f = e.saturation * 0.01;
        // Luma weights for red, green and blue, capped at 255. Pure red at saturation 0: y =
        // trunc(0.2125 * 255) = 54, so k = 54 and every channel becomes 54.
        int y = std::min(255, static_cast<int>(std::trunc(0.0721 * c[2] + 0.2125 * c[0] + 0.7154 * c[1])));
        int k = static_cast<int>(std::trunc((1 - f) * y));
        for (int& v : c)
            v = Limit(k + f * v);
    }
    if (e.contrast != -1) {
        double f = e.contrast * 0.01;
        // The offset pivots around 127. Contrast 200 gives f = 2 and o = -127, so 100 becomes 73
        // and 200 becomes 273, clamped to 255. Contrast 0 gives 127 for every channel.
        int o = static_cast<int>(std::trunc((1 - f) * 127.0));
        for (int& v : c)
            v = Limit(o + std::trunc(f * v));
    }
    if (e.brightness != 0)
        for (int& v : c)
            v = Limit(v + e.brightness);
    if (e.invert != 0)
        for (int& v : c)
            v = 255 - v;
    // A tint applies only when all three components lie in 0..255, so a component of 300 makes it
    // do nothing. m and grey are integer means; grey is taken from the channels after the earlier
    // effects.
    if (Set3(e.tint) && std::all_of(e.tint, e.tint + 3, [](int t) { return t >= 0 && t <= 255; })) {
        int m = (e.tint[0] + e.tint[1] + e.tint[2]) / 3;
        int grey = (c[0] + c[1] + c[2]) / 3;
        for (int i = 0; i < 3; ++i)
            c[i] = TintEntry(e.tint[i], m, grey);
    }
    // Balance is a percentage per channel, with negatives counted as 0 and the result capped at
    // 255. For example, 50 100 200 turns 200 100 100 into 100 100 200.
    if (Set3(e.balance))
        for (int i = 0; i < 3; ++i)
            c[i] = std::min(255, static_cast<int>(std::trunc(c[i] * (std::max(0, e.balance[i]) * 0.01))));
    return Pixel{c[0], c[1], c[2]};
}

const Pixel samplePixels[] = {
    {255, 0, 0}, {0, 0, 0}, {85, 85, 85}, {255, 255, 255}, {100, 100, 100}, {200, 200, 200}, {0, 255, 0},
    {0, 0, 255}, {12, 200, 99}, {254, 1, 128}, {33, 66, 99}, {127, 128, 129}, {250, 10, 40}, {3, 7, 11},
    {180, 90, 45}, {60, 240, 170},
};
// Equals the 16 entries of samplePixels, one colour per column.
const int pictureWidth = 16;

struct EffectCase {
    const char* name;
    Effects effects;
};

// Arguments in the order saturation, contrast, brightness, invert, tint red, green, blue, then
// balance red, green, blue.
Effects Make(int s, int c, int b, int inv, int tr, int tg, int tb, int pr, int pg, int pb)
{
    Effects e;
    e.saturation = s;
    e.contrast = c;
    e.brightness = b;
    e.invert = inv;
    e.tint[0] = tr;
    e.tint[1] = tg;
    e.tint[2] = tb;
    e.balance[0] = pr;
    e.balance[1] = pg;
    e.balance[2] = pb;
    return e;
}

// Sets all six on every call, because the tests reuse one filter across cases and a value left
// from an earlier case would change the output.
void Apply(IOverlaySettings* settings, const Effects& e)
{
    settings->SetSaturation(e.saturation);
    settings->SetContrast(e.contrast);
    settings->SetBrightness(e.brightness);
    settings->SetInvert(e.invert);
    settings->SetTint(e.tint[0], e.tint[1], e.tint[2]);
    settings->SetColorBalance(e.balance[0], e.balance[1], e.balance[2]);
}

Picture SamplePicture()
{
    Picture picture(pictureWidth, 2, false, Pixel{0, 0, 0});
    for (int x = 0; x < pictureWidth; ++x) {
        picture.Set(x, 0, samplePixels[x]);
        // The second row holds the colours in reverse order, so each colour is tested in both rows
        // at mirrored columns.
        picture.Set(x, 1, samplePixels[pictureWidth - 1 - x]);
    }
    return picture;
}

TEST_F(TextStampTest, EachEffectFollowsItsFormula)
{
    const EffectCase cases[] = {
        {"saturation 0", Make(0, -1, 0, 0, -1, -1, -1, -1, -1, -1)},
        {"saturation 100", Make(100, -1, 0, 0, -1, -1, -1, -1, -1, -1)},
        {"saturation 150", Make(150, -1, 0, 0, -1, -1, -1, -1, -1, -1)},
        {"contrast 0", Make(-1, 0, 0, 0, -1, -1, -1, -1, -1, -1)},
        {"contrast 100", Make(-1, 100, 0, 0, -1, -1, -1, -1, -1, -1)},
        {"contrast 200", Make(-1, 200, 0, 0, -1, -1, -1, -1, -1, -1)},
        {"brightness 300", Make(-1, -1, 300, 0, -1, -1, -1, -1, -1, -1)},
        {"brightness -300", Make(-1, -1, -300, 0, -1, -1, -1, -1, -1, -1)},
        {"brightness 17", Make(-1, -1, 17, 0, -1, -1, -1, -1, -1, -1)},
        {"invert", Make(-1, -1, 0, 1, -1, -1, -1, -1, -1, -1)},
        {"invert 2 alone", Make(-1, -1, 0, 2, -1, -1, -1, -1, -1, -1)},
        {"invert 2 with brightness", Make(-1, -1, 10, 2, -1, -1, -1, -1, -1, -1)},
        {"tint red", Make(-1, -1, 0, 0, 255, 0, 0, -1, -1, -1)},
        {"tint black", Make(-1, -1, 0, 0, 0, 0, 0, -1, -1, -1)},
        {"tint 300 does nothing", Make(-1, -1, 0, 0, 300, 0, 0, -1, -1, -1)},
        {"tint with -1 is off", Make(-1, -1, 0, 0, -1, 20, 30, -1, -1, -1)},
        {"tint 10 20 30", Make(-1, -1, 0, 0, 10, 20, 30, -1, -1, -1)},
        {"balance 50 100 200", Make(-1, -1, 0, 0, -1, -1, -1, 50, 100, 200)},
        {"balance 100", Make(-1, -1, 0, 0, -1, -1, -1, 100, 100, 100)},
        {"balance below 0", Make(-1, -1, 0, 0, -1, -1, -1, -50, 100, 100)},
        {"all six", Make(80, 120, -20, 1, 200, 150, 100, 90, 110, 70)},
    };
    auto filter = NewFilter();
    ASSERT_TRUE(filter);
    auto settings = Settings(filter.Get());
    const Picture picture = SamplePicture();
    for (const EffectCase& effect : cases) {
        SCOPED_TRACE(effect.name);
        Apply(settings.Get(), effect.effects);
        std::vector<BYTE> output = RunPicture(filter.Get(), picture);
        ASSERT_EQ(picture.bytes.size(), output.size());
        for (int y = 0; y < 2; ++y) {
            for (int x = 0; x < pictureWidth; ++x) {
                // The expectation is computed from the input pixel, independently of the filter's
                // own code.
                Pixel want = Expected(effect.effects, picture.At(x, y));
                Pixel got = Picture::At(output, picture, x, y);
                EXPECT_TRUE(want.red == got.red && want.green == got.green && want.blue == got.blue)
                    << "pixel " << x << "," << y << " want " << want.red << " " << want.green << " " << want.blue
                    << " got " << got.red << " " << got.green << " " << got.blue;
            }
        }
    }
}

struct KnownValue {
    const char* name;
    Effects effects;
    Pixel input;
    Pixel output;
};

TEST_F(TextStampTest, EffectsGiveTheKnownValuesOfTheirEdges)
{
    const KnownValue cases[] = {
        {"saturation 0 on pure red", Make(0, -1, 0, 0, -1, -1, -1, -1, -1, -1), {255, 0, 0}, {54, 54, 54}},
        {"contrast 0", Make(-1, 0, 0, 0, -1, -1, -1, -1, -1, -1), {10, 200, 255}, {127, 127, 127}},
        {"contrast 200", Make(-1, 200, 0, 0, -1, -1, -1, -1, -1, -1), {100, 200, 100}, {73, 255, 73}},
        {"brightness 300", Make(-1, -1, 300, 0, -1, -1, -1, -1, -1, -1), {1, 2, 3}, {255, 255, 255}},
        {"brightness -300", Make(-1, -1, -300, 0, -1, -1, -1, -1, -1, -1), {250, 251, 252}, {0, 0, 0}},
        {"tint red at grey 0", Make(-1, -1, 0, 0, 255, 0, 0, -1, -1, -1), {0, 0, 0}, {0, 0, 0}},
        {"tint red at grey 85", Make(-1, -1, 0, 0, 255, 0, 0, -1, -1, -1), {85, 85, 85}, {255, 0, 0}},
        {"tint red at grey 255", Make(-1, -1, 0, 0, 255, 0, 0, -1, -1, -1), {255, 255, 255}, {255, 253, 253}},
        {"tint black at grey 128", Make(-1, -1, 0, 0, 0, 0, 0, -1, -1, -1), {128, 128, 128}, {127, 127, 127}},
        {"balance 50 100 200", Make(-1, -1, 0, 0, -1, -1, -1, 50, 100, 200), {200, 100, 100}, {100, 100, 200}},
    };
    auto filter = NewFilter();
    auto settings = Settings(filter.Get());
    for (const KnownValue& known : cases) {
        SCOPED_TRACE(known.name);
        Apply(settings.Get(), known.effects);
        // A uniform 4 by 2 picture, so any pixel shows the result; (1, 1) is checked.
        Picture picture(4, 2, false, known.input);
        std::vector<BYTE> output = RunPicture(filter.Get(), picture);
        ASSERT_EQ(picture.bytes.size(), output.size());
        Pixel got = Picture::At(output, picture, 1, 1);
        EXPECT_EQ(known.output.red, got.red);
        EXPECT_EQ(known.output.green, got.green);
        EXPECT_EQ(known.output.blue, got.blue);
    }
}

TEST_F(TextStampTest, ATintSwitchedOffByOneComponentStaysOff)
{
    auto filter = NewFilter();
    auto settings = Settings(filter.Get());
    // A full tint is set first, so the test shows that setting one component to -1 switches it off
    // rather than being ignored.
    settings->SetTint(10, 20, 30);
    settings->SetTint(-1, 20, 30);
    const Picture picture = SamplePicture();
    // With the tint off and every other effect at its default, the bytes must come back unchanged.
    EXPECT_EQ(picture.bytes, RunPicture(filter.Get(), picture));
}

} // namespace
