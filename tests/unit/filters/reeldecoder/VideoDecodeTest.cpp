// The frame due at each movie time, drawn into ports of 16, 24 and 32 bits, against the frames
// ffmpeg decodes from the same movie.
#include <gtest/gtest.h>

#include <objbase.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>

#include "Movie.h"
#include "MovieFixtures.h"

using namespace ReelMedia;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 240;
constexpr long kFrameUnits = 40; // one frame at 15 fps in a time scale of 600

// Pixel memory laid out as a DIB of the given depth, rows top down.
struct PortMemory {
    explicit PortMemory(int depth, int width = kWidth, int height = kHeight)
        : depth(depth), width(width), height(height), stride(((width * depth + 31) / 32) * 4),
          bytes(static_cast<size_t>(stride) * height, 0xCD), port(bytes.data(), width, height, depth, stride)
    {
    }
    int depth, width, height, stride;
    std::vector<uint8_t> bytes;
    OffscreenPort port;
};

// The reference frame in the port's layout: bgra references give 32 bits (and 24 by dropping
// alpha), rgb555le references give 16.
std::vector<uint8_t> InPortLayout(const uint8_t* reference, int referenceBytesPerPixel, const PortMemory& memory)
{
    std::vector<uint8_t> expected(memory.bytes.size(), 0xCD);
    const int outBytes = memory.depth / 8;
    for (int y = 0; y < memory.height; ++y) {
        for (int x = 0; x < memory.width; ++x) {
            const uint8_t* in = reference + (y * memory.width + x) * referenceBytesPerPixel;
            std::copy(in, in + outBytes, expected.begin() + y * memory.stride + x * outBytes);
        }
    }
    return expected;
}

struct Difference {
    int largest = 0;   // of any byte of the pixels (padding excluded)
    double mean = 0.0; // over all those bytes
};

Difference Compare(const std::vector<uint8_t>& expected, const PortMemory& memory)
{
    Difference difference;
    uint64_t sum = 0;
    const int rowBytes = memory.width * memory.depth / 8;
    for (int y = 0; y < memory.height; ++y) {
        for (int i = 0; i < rowBytes; ++i) {
            const size_t at = static_cast<size_t>(y) * memory.stride + i;
            const int byteDifference = std::abs(int(expected[at]) - int(memory.bytes[at]));
            difference.largest = std::max(difference.largest, byteDifference);
            sum += byteDifference;
        }
    }
    difference.mean = double(sum) / (double(rowBytes) * memory.height);
    return difference;
}

int LargestDifference(const std::vector<uint8_t>& expected, const PortMemory& memory)
{
    return Compare(expected, memory).largest;
}

// COM for the whole program, as a host of the filter has it: the platform's image decoders
// are COM objects.
class ComForTheProgram : public ::testing::Environment {
public:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { ::CoUninitialize(); }
};
const auto* const kCom = ::testing::AddGlobalTestEnvironment(new ComForTheProgram);

struct DecodeCase {
    const char* movie;
    const char* reference;
    int referenceBytesPerPixel;
    int portDepth;
    int tolerance;        // largest difference allowed in any byte; 0: exactly ffmpeg's frame
    double meanTolerance; // largest mean difference allowed over a frame's bytes
};

void PrintTo(const DecodeCase& c, std::ostream* os)
{
    *os << c.movie << " at " << c.portDepth << " bits";
}

} // namespace

class FrameDueAtTime : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(FrameDueAtTime, EqualsFfmpegsFrameAtTheSameTime)
{
    const DecodeCase& c = GetParam();
    auto movie = Movie::Open(MovieFixtures::Path(c.movie));
    ASSERT_TRUE(movie);
    ASSERT_NE(nullptr, movie->IndexedTrackOfType(1, kVideoMediaType)->GetMedia());
    PortMemory memory(c.portDepth);
    MovieFixtures::References references(c.reference, size_t(kWidth) * kHeight * c.referenceBytesPerPixel);
    ASSERT_EQ(30u, references.Count());
    movie->SetDrawingPort(&memory.port);
    Difference worst;
    for (size_t frame = 0; frame < references.Count(); ++frame) {
        // Half-way through each frame's time shows that frame too.
        for (long time : {long(frame) * kFrameUnits, long(frame) * kFrameUnits + kFrameUnits / 2}) {
            movie->SetTime(time);
            movie->Service();
            const Difference difference =
                Compare(InPortLayout(references.Frame(frame), c.referenceBytesPerPixel, memory), memory);
            ASSERT_LE(difference.largest, c.tolerance) << "frame " << frame << " at time " << time;
            ASSERT_LE(difference.mean, c.meanTolerance) << "frame " << frame << " at time " << time;
            worst.largest = std::max(worst.largest, difference.largest);
            worst.mean = std::max(worst.mean, difference.mean);
        }
    }
    std::cout << "[ difference ] " << c.movie << " at " << c.portDepth << " bits: largest " << worst.largest
              << ", mean " << worst.mean << "\n";
    RecordProperty("largest_difference", worst.largest);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, FrameDueAtTime,
    ::testing::Values(DecodeCase{"raw24.mov", "raw24.ref", 4, 32, 0, 0}, DecodeCase{"raw24.mov", "raw24.ref", 4, 24, 0, 0},
                      DecodeCase{"raw32.mov", "raw32.ref", 4, 32, 0, 0},
                      DecodeCase{"raw16.mov", "raw16.rgb555le", 2, 16, 0, 0},
                      DecodeCase{"raw16.mov", "raw16.ref", 4, 32, 0, 0}, DecodeCase{"png.mov", "png.ref", 4, 32, 0, 0},
                      DecodeCase{"png.mov", "png.ref", 4, 24, 0, 0}, DecodeCase{"rle24.mov", "rle24.ref", 4, 32, 0, 0},
                      DecodeCase{"rle24.mov", "rle24.ref", 4, 24, 0, 0}, DecodeCase{"rle32.mov", "rle32.ref", 4, 32, 0, 0},
                      // Lossy formats decoded by other decoders than ffmpeg's: near, not equal. With
                      // 4:2:0 chroma the two upsample differently at the test picture's sharp colour
                      // edges, so only the mean is held close there.
                      DecodeCase{"jpeg.mov", "jpeg.ref", 4, 32, 8, 1.0},
                      DecodeCase{"jpeg420.mov", "jpeg420.ref", 4, 32, 255, 2.5},
                      DecodeCase{"cvid.mov", "cvid.ref", 4, 32, 8, 1.0}));

namespace {

// BT.601, video range, as the decoder documents it; written out here independently.
uint8_t Channel(int scaled)
{
    return static_cast<uint8_t>(std::min(255, std::max(0, scaled) / 256));
}

std::vector<uint8_t> FromUyvy(const uint8_t* uyvy)
{
    std::vector<uint8_t> bgra(size_t(kWidth) * kHeight * 4);
    for (int pair = 0; pair < kWidth * kHeight / 2; ++pair) {
        const uint8_t* in = uyvy + pair * 4;
        const int d = in[0] - 128, e = in[2] - 128;
        for (int half = 0; half < 2; ++half) {
            const int c = (half == 0 ? in[1] : in[3]) - 16;
            uint8_t* out = &bgra[(pair * 2 + half) * 4];
            out[0] = Channel(298 * c + 516 * d + 128);
            out[1] = Channel(298 * c - 100 * d - 208 * e + 128);
            out[2] = Channel(298 * c + 409 * e + 128);
            out[3] = 255;
        }
    }
    return bgra;
}

} // namespace

class YuvFrameDueAtTime : public ::testing::TestWithParam<const char*> {};

// ffmpeg's own 4:2:2 frames (the same bytes whether the file stores '2vuy' or 'yuv2'), turned
// into RGB by the documented matrix, equal our frames exactly; and ffmpeg's RGB frames are near.
TEST_P(YuvFrameDueAtTime, EqualsFfmpegsYuvFrameThroughTheDocumentedMatrix)
{
    const std::string name = GetParam();
    auto movie = Movie::Open(MovieFixtures::Path(name + ".mov"));
    ASSERT_TRUE(movie);
    PortMemory memory(32);
    movie->SetDrawingPort(&memory.port);
    MovieFixtures::References yuv(name + ".uyvy422", size_t(kWidth) * kHeight * 2);
    MovieFixtures::References rgb(name + ".ref", size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(30u, yuv.Count());
    int nearest = 0;
    for (size_t frame = 0; frame < yuv.Count(); ++frame) {
        movie->SetTime(long(frame) * kFrameUnits);
        movie->Service();
        const std::vector<uint8_t> expected = FromUyvy(yuv.Frame(frame));
        ASSERT_EQ(0, LargestDifference(expected, memory)) << "frame " << frame;
        nearest = std::max(nearest, LargestDifference(InPortLayout(rgb.Frame(frame), 4, memory), memory));
    }
    std::cout << "[ difference to ffmpeg's RGB ] " << name << ": " << nearest << "\n";
    EXPECT_LE(nearest, 3);
}

INSTANTIATE_TEST_SUITE_P(Formats, YuvFrameDueAtTime, ::testing::Values("2vuy", "yuv2"));

TEST(DecodeForward, PlayingStraightThroughDecodesEachSampleOnce)
{
    auto movie = Movie::Open(MovieFixtures::Path("rle24.mov"));
    ASSERT_TRUE(movie);
    PortMemory memory(32);
    movie->SetDrawingPort(&memory.port);
    for (long frame = 0; frame < 30; ++frame) {
        movie->SetTime(frame * kFrameUnits);
        movie->Service();
        movie->Service(); // the same time again decodes nothing
    }
    EXPECT_EQ(30u, movie->DecodedSamples());
}

// Key frames every 12 samples (0, 12, 24): a jump decodes from the key frame before it, a step
// forward decodes only the samples on the way, and each picture is ffmpeg's.
TEST(DecodeForward, AJumpDecodesFromTheNearestKeyFrameBefore)
{
    auto movie = Movie::Open(MovieFixtures::Path("rle24.mov"));
    ASSERT_TRUE(movie);
    PortMemory memory(32);
    movie->SetDrawingPort(&memory.port);
    MovieFixtures::References references("rle24.ref", size_t(kWidth) * kHeight * 4);
    const struct {
        long frame;
        uint64_t decodedSoFar;
    } steps[] = {{20, 9}, {22, 11}, {5, 17}, {6, 18}, {29, 24}, {12, 25}};
    for (const auto& step : steps) {
        movie->SetTime(step.frame * kFrameUnits);
        movie->Service();
        EXPECT_EQ(step.decodedSoFar, movie->DecodedSamples()) << "frame " << step.frame;
        EXPECT_EQ(0, LargestDifference(InPortLayout(references.Frame(step.frame), 4, memory), memory))
            << "frame " << step.frame;
    }
}

TEST(MovieBoxDrawing, ABoxMovedToTheOriginDrawsAtTheTopLeft)
{
    auto movie = Movie::Open(MovieFixtures::Path("offset.mov"));
    ASSERT_TRUE(movie);
    MovieBox box = movie->GetBox();
    box.bottom = static_cast<int16_t>(box.bottom - box.top);
    box.right = static_cast<int16_t>(box.right - box.left);
    box.top = box.left = 0;
    movie->SetBox(box);
    PortMemory memory(32);
    movie->SetDrawingPort(&memory.port);
    MovieFixtures::References references("raw24.ref", size_t(kWidth) * kHeight * 4);
    movie->SetTime(7 * kFrameUnits);
    movie->Service();
    EXPECT_EQ(0, LargestDifference(InPortLayout(references.Frame(7), 4, memory), memory));
}

TEST(MovieBoxDrawing, ABoxLeftInPlaceDrawsAtItsPlace)
{
    auto movie = Movie::Open(MovieFixtures::Path("offset.mov"));
    ASSERT_TRUE(movie);
    PortMemory memory(32);
    movie->SetDrawingPort(&memory.port);
    MovieFixtures::References references("raw24.ref", size_t(kWidth) * kHeight * 4);
    movie->SetTime(0);
    movie->Service();
    // The port's top-left corner is untouched; the picture's first pixel lands at (40, 30).
    EXPECT_EQ(0xCD, memory.bytes[0]);
    EXPECT_EQ(0, std::memcmp(&memory.bytes[30 * memory.stride + 40 * 4], references.Frame(0), 4 * 100));
}

TEST(MovieBoxDrawing, TheLaterOfTwoVideoTracksDrawsOverTheStill)
{
    auto movie = Movie::Open(MovieFixtures::Path("twovideo.mov"));
    ASSERT_TRUE(movie);
    PortMemory memory(32);
    movie->SetDrawingPort(&memory.port);
    MovieFixtures::References references("twovideo.ref", size_t(kWidth) * kHeight * 4);
    ASSERT_EQ(150u, references.Count());
    for (long frame : {0L, 75L, 149L}) {
        movie->SetTime(frame * kFrameUnits);
        movie->Service();
        EXPECT_EQ(0, LargestDifference(InPortLayout(references.Frame(frame), 4, memory), memory)) << frame;
    }
}

TEST(OffscreenPortTest, AttachesToDibSectionsOfTheDrawnDepthsOnly)
{
    for (int depth : {8, 16, 24, 32}) {
        BITMAPINFO info = {};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = 8;
        info.bmiHeader.biHeight = -4;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = static_cast<WORD>(depth);
        void* bits = nullptr;
        HBITMAP dib = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        ASSERT_NE(nullptr, dib);
        OffscreenPort port;
        EXPECT_EQ(depth != 8, port.Attach(dib, true)) << depth;
        if (depth == 32) {
            VideoFrame frame(2, 2);
            frame.Row(1)[1] = 0xFF112233;
            port.Draw(frame, 3, 1); // top-down: row 2, column 4
            EXPECT_EQ(0xFF112233u, static_cast<uint32_t*>(bits)[2 * 8 + 4]);
        }
        ::DeleteObject(dib);
    }
}
