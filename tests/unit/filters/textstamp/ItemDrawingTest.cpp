// Overlay items drawn into the frames: text in its styles, pictures with key colour,
// opacity and stretching, on bottom-up and top-down frames.
#include "TextStampFixture.h"

#include <cstdlib>

using namespace FilterTests;
using DShow::ComPtr;

namespace {

// A background far from pure red, so drawn text can be told apart from the frame.
const Pixel background = {30, 60, 90};
const int size = 200;

bool Same(Pixel a, Pixel b) { return a.red == b.red && a.green == b.green && a.blue == b.blue; }

// The box starts inverted (left and top at size, right and bottom at -1), so the first changed
// pixel sets all four edges. If nothing changes, it stays inverted.
struct Changes {
    int count = 0;
    int left = size;
    int top = size;
    int right = -1;
    int bottom = -1;
    int exactRed = 0;
};

// A pixel counts as changed when the output differs from the input at the same x and y.
Changes ChangedPixels(const std::vector<BYTE>& output, const Picture& picture)
{
    Changes changes;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            Pixel got = Picture::At(output, picture, x, y);
            if (Same(got, picture.At(x, y)))
                continue;
            ++changes.count;
            changes.left = std::min(changes.left, x);
            changes.top = std::min(changes.top, y);
            changes.right = std::max(changes.right, x);
            changes.bottom = std::max(changes.bottom, y);
            if (Same(got, Pixel{255, 0, 0}))
                ++changes.exactRed;
        }
    }
    return changes;
}

TEST_F(TextStampTest, ADefaultItemsTextAppearsAtItsPositionInSolidRed)
{
    // The same position bounds are asserted for both row orders.
    for (bool topDown : {false, true}) {
        SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
        auto filter = NewFilter();
        auto settings = Settings(filter.Get());
        settings->SetItemText(0, "Hello");
        settings->SetTextPosition(0, 40, 50);
        Picture picture(size, size, topDown, background);
        std::vector<BYTE> output = RunPicture(filter.Get(), picture);
        ASSERT_EQ(picture.bytes.size(), output.size());
        Changes changes = ChangedPixels(output, picture);
        // Anti-aliased edges blend with the background, so only part of the changed pixels is
        // expected to be exactly red.
        ASSERT_GT(changes.count, 50);
        EXPECT_GT(changes.exactRed, 20);
        // Everything drawn lies in the text's box below and right of its position.
        EXPECT_GE(changes.left, 40);
        EXPECT_GE(changes.top, 50);
        EXPECT_LT(changes.right, 40 + 100);
        EXPECT_LT(changes.bottom, 50 + 30);
    }
}

TEST_F(TextStampTest, TextOpacity128BlendsHalfWithTheFrame)
{
    auto filter = NewFilter();
    auto settings = Settings(filter.Get());
    settings->SetItemText(0, "Hello");
    settings->SetTextPosition(0, 40, 50);
    Picture picture(size, size, false, background);
    std::vector<BYTE> opaque = RunPicture(filter.Get(), picture);
    settings->SetTextOpacity(0, 128);
    // The same filter runs the same picture again after only the opacity changed, so the two
    // outputs can be compared pixel by pixel.
    std::vector<BYTE> half = RunPicture(filter.Get(), picture);
    int checked = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Only pixels that were exactly red when opaque are checked, which leaves out the
            // anti-aliased edges whose coverage varies.
            if (!Same(Picture::At(opaque, picture, x, y), Pixel{255, 0, 0}))
                continue;
            Pixel got = Picture::At(half, picture, x, y);
            // Red: (128 * 255 + 127 * 30) / 255 = 142 in integer division. Green: 127 * 60 / 255 =
            // 29. Blue: 127 * 90 / 255 = 44. The tolerance of 2 allows for the filter's rounding.
            EXPECT_NEAR((128 * 255 + 127 * background.red) / 255, got.red, 2);
            EXPECT_NEAR((127 * background.green) / 255, got.green, 2);
            EXPECT_NEAR((127 * background.blue) / 255, got.blue, 2);
            ++checked;
        }
    }
    EXPECT_GT(checked, 20);
}

struct PictureCase {
    const char* name;
    Pixel colour;
    Pixel key;
    int opacity;
    bool changes;
};

TEST_F(TextStampTest, PicturesKeyedOrFullyTransparentLeaveTheFrameUnchanged)
{
    // A picture whose every pixel is the key colour, a picture at opacity 0, and a control case
    // that must draw.
    const PictureCase cases[] = {
        {"every pixel the key colour", {10, 200, 10}, {10, 200, 10}, 255, false},
        {"opacity 0", {10, 200, 10}, {0, 0, 0}, 0, false},
        {"visible", {10, 200, 10}, {0, 0, 0}, 255, true},
    };
    for (const PictureCase& pictureCase : cases) {
        SCOPED_TRACE(pictureCase.name);
        auto filter = NewFilter();
        auto settings = Settings(filter.Get());
        // A uniform 40 by 30 picture. At position 10, 20 it covers columns 10..49 and rows 20..49,
        // which the box checks below and point 30, 35 lie in.
        std::string path = WriteBmp("keyed.bmp", 40, 30, pictureCase.colour);
        settings->SetImageFile(0, path.c_str());
        settings->SetImagePosition(0, 10, 20);
        settings->SetImageKey(0, pictureCase.key.red, pictureCase.key.green, pictureCase.key.blue, pictureCase.opacity);
        Picture picture(size, size, false, background);
        std::vector<BYTE> output = RunPicture(filter.Get(), picture);
        ASSERT_EQ(picture.bytes.size(), output.size());
        if (pictureCase.changes) {
            EXPECT_TRUE(Same(pictureCase.colour, Picture::At(output, picture, 30, 35)));
            Changes changes = ChangedPixels(output, picture);
            EXPECT_EQ(10, changes.left);
            EXPECT_EQ(20, changes.top);
            EXPECT_EQ(49, changes.right);
            EXPECT_EQ(49, changes.bottom);
        } else {
            EXPECT_EQ(picture.bytes, output);
        }
    }
}

TEST_F(TextStampTest, StretchFillsTheTargetSizeAndWithoutItThePictureKeepsItsSize)
{
    const Pixel blue = {0, 0, 255};
    for (int stretch : {0, 1}) {
        SCOPED_TRACE(stretch);
        auto filter = NewFilter();
        auto settings = Settings(filter.Get());
        // A 100 by 50 picture. Point 50, 25 lies inside it either way, while 150, 150 and 100, 180
        // lie outside its own size and turn blue only when it is stretched.
        std::string path = WriteBmp("stretch.bmp", 100, 50, blue);
        settings->SetImageFile(0, path.c_str());
        settings->SetImageStretch(0, stretch);
        Picture picture(size, size, false, background);
        std::vector<BYTE> output = RunPicture(filter.Get(), picture);
        ASSERT_EQ(picture.bytes.size(), output.size());
        EXPECT_TRUE(Same(blue, Picture::At(output, picture, 50, 25)));
        EXPECT_EQ(stretch == 1, Same(blue, Picture::At(output, picture, 150, 150)));
        EXPECT_EQ(stretch == 1, Same(blue, Picture::At(output, picture, 100, 180)));
    }
}

TEST_F(TextStampTest, TextStylesOneToFourDrawWhereSolidTextDoesAndStyleFiveDrawsNothing)
{
    // The default solid style is drawn first; its changed box is the reference for the styled
    // runs.
    Picture picture(size, size, false, background);
    auto solidFilter = NewFilter();
    auto solid = Settings(solidFilter.Get());
    solid->SetItemText(0, "Hello");
    solid->SetItemFont(0, "Arial", 40);
    solid->SetTextPosition(0, 20, 30);
    Changes solidChanges = ChangedPixels(RunPicture(solidFilter.Get(), picture), picture);
    ASSERT_GT(solidChanges.count, 100);
    std::string texture = WriteBmp("texture.bmp", 8, 8, Pixel{250, 250, 0});

    for (int style = 1; style <= 5; ++style) {
        SCOPED_TRACE(style);
        auto filter = NewFilter();
        auto settings = Settings(filter.Get());
        settings->SetItemText(0, "Hello");
        settings->SetItemFont(0, "Arial", 40);
        settings->SetTextPosition(0, 20, 30);
        settings->SetTextStyle(0, style);
        ComPtr<IOverlayItemStyle> itemStyle;
        ASSERT_EQ(S_OK, filter->QueryInterface(IID_IOverlayItemStyle, reinterpret_cast<void**>(itemStyle.Address())));
        // The hatch and the texture are set for every style, so whichever style uses them finds
        // them.
        itemStyle->SetHatch(0, 5, 255, 255, 0, 0, 0, 255);
        itemStyle->SetTextureFile(0, texture.c_str());
        std::vector<BYTE> output = RunPicture(filter.Get(), picture);
        ASSERT_EQ(picture.bytes.size(), output.size());
        Changes changes = ChangedPixels(output, picture);
        ComPtr<IOverlaySettingsView> view;
        filter->QueryInterface(IID_IOverlaySettingsView, reinterpret_cast<void**>(view.Address()));
        int width = 0;
        int height = 0;
        view->GetLastTextSize(&width, &height);
        // Style 5 must change no pixel and report a last text size whose sum is 0.
        if (style == 5) {
            EXPECT_EQ(0, changes.count);
            EXPECT_EQ(0, width + height);
            continue;
        }
        EXPECT_GT(changes.count, 50);
        // Drawn where the solid text is. Drawn strings start a sixth of the em in (GDI+'s
        // lead-in), text added to a path does not: the outline styles may sit that much left.
        const int leadIn = 40 / 6 + 2;
        EXPECT_GE(changes.left, solidChanges.left - leadIn);
        EXPECT_GE(changes.top, solidChanges.top - 2);
        EXPECT_LE(changes.right, solidChanges.right + 2);
        EXPECT_LE(changes.bottom, solidChanges.bottom + 2);
        // Styled text must also never start left of or above the position that was set.
        EXPECT_GE(changes.left, 20);
        EXPECT_GE(changes.top, 30);
        EXPECT_GT(width, 0);
        EXPECT_GT(height, 0);
    }
}

} // namespace
