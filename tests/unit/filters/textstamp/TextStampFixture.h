#pragma once
// TextStamp loaded from its DLL and run in a graph of the platform's filter graph manager:
// our RGB24 source -> TextStamp -> Sample Grabber -> Null Renderer.
#include "support/FrameSource.h"
#include "support/PlatformFilters.h"
#include "textstamp/IOverlaySettings.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace FilterTests {

struct Pixel {
    int red;
    int green;
    int blue;
};

// A bottom-up (or top-down) RGB24 frame and its pixels by picture coordinates.
struct Picture {
    int width;
    int height;
    bool topDown;
    std::vector<BYTE> bytes;

    Picture(int width, int height, bool topDown, Pixel fill);
    size_t Offset(int x, int y) const;
    Pixel At(int x, int y) const;
    void Set(int x, int y, Pixel pixel);
    DShow::MediaType Type() const;
    static Pixel At(const std::vector<BYTE>& bytes, const Picture& layout, int x, int y);
};

class TextStampTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A new filter from the DLL's class factory, and its settings interface.
    DShow::ComPtr<IBaseFilter> NewFilter();
    DShow::ComPtr<IOverlaySettings> Settings(IBaseFilter* filter);
    // Streams the frames through `filter` and returns what reached the grabber.
    std::vector<GrabbedSample> Run(IBaseFilter* filter, const DShow::MediaType& type, std::vector<TestFrame> frames,
                                   int repeat = 1);
    // One picture through the filter: the output picture's bytes.
    std::vector<BYTE> RunPicture(IBaseFilter* filter, const Picture& picture);

    // A 24-bit BMP file of one colour in the test's folder; the ANSI path is returned.
    std::string WriteBmp(const char* name, int width, int height, Pixel colour);

    std::wstring folder_;

private:
    HMODULE module_ = nullptr;
};

} // namespace FilterTests
