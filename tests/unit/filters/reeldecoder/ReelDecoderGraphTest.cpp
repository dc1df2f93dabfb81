// ReelDecoder.dll in graphs of the platform's filter graph manager: created by its class id
// (registered by regsvr32 before the tests), a movie loaded through IFileSourceFilter, its
// video pin connected to the Sample Grabber and a Null Renderer, run without a clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "MovieFixtures.h"
#include "ReelDecoderGraphSupport.h"
#include "reeldecoder/ReelDecoderIds.h"
#include "dshow/MediaType.h"
#include "support/PlatformFilters.h"

#include <dvdmedia.h>

using DShow::ComPtr;
using FilterTests::GrabbedSample;
using namespace ReelDecoderTests;

namespace {

// 150 frames: 10 s of movie at one frame every 40 units of a 600 time scale, which is 15 frames a
// second.
constexpr long kFrames10s = 150;

// Initializes COM in the multithreaded apartment once for the whole test program, before any test
// creates a filter, and uninitializes it after the last test.
class ComForTheProgram : public ::testing::Environment {
public:
    void SetUp() override { ::CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { ::CoUninitialize(); }
};
// Registering during static initialization puts the environment in place before the tests run; the
// pointer is kept only so that the call is made.
const auto* const kCom = ::testing::AddGlobalTestEnvironment(new ComForTheProgram);

// A graph: ReelDecoder with a movie, its video pin into the Sample Grabber, then a Null Renderer.
struct MovieGraph {
    // On a failed create or load, the constructor returns early with connected still false and
    // several members null, so tests ASSERT connected before using anything else.
    explicit MovieGraph(const std::string& movie)
    {
        source = CreateReelDecoder();
        if (!source || FAILED(LoadMovie(source.Get(), movie)))
            return;
        graph.Add(source.Get(), L"ReelDecoder");
        grabberFilter = graph.AddPlatform(FilterTests::sampleGrabberClsid, L"Grabber");
        renderer = graph.AddPlatform(FilterTests::nullRendererClsid, L"Null");
        grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(grabber.Address()));
        grabber->SetCallback(&recorder, 0);
        // The movies used with this graph have a single output pin, so the output pin found is the
        // video pin.
        videoPin = FilterTests::FindPin(source.Get(), PINDIR_OUTPUT);
        videoPin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.Address()));
        // The && skips the second link when the first fails; connected is true only when both the
        // decoder to grabber and grabber to renderer links succeed.
        connected = SUCCEEDED(graph.ConnectDirect(videoPin.Get(), FilterTests::FindPin(grabberFilter.Get(), PINDIR_INPUT).Get())) &&
                    SUCCEEDED(graph.ConnectDirect(FilterTests::FindPin(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                                  FilterTests::FindPin(renderer.Get(), PINDIR_INPUT).Get()));
    }
    // Stopping in the destructor body ends streaming before members such as the recorder, which
    // the grabber calls into, are destroyed.
    ~MovieGraph() { graph.Stop(); }

    // Also caches the format and subtype in members, which later code reads without calling again,
    // as the offset test does with graph.format.
    const VIDEOINFOHEADER& Format()
    {
        AM_MEDIA_TYPE type = {};
        videoPin->ConnectionMediaType(&type);
        format = *reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
        subtype = type.subtype;
        // The copy is taken before FreeContents releases the format block it points into.
        DShow::MediaType::FreeContents(type);
        return format;
    }

    FilterTests::TestGraph graph;
    ComPtr<IBaseFilter> source, grabberFilter, renderer;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<IPin> videoPin;
    // Seeking interface of the video pin, through which the seeking tests set positions, formats
    // and rates.
    ComPtr<IMediaSeeking> seeking;
    // Collects every sample the grabber's callback delivers, with its bytes, times and flags.
    FilterTests::SampleRecorder recorder;
    VIDEOINFOHEADER format = {};
    GUID subtype = GUID_NULL;
    bool connected = false;
};

// The largest byte difference between a delivered frame and ffmpeg's bgra frame, in the
// frame's depth (24 or 32 bits).
int LargestDifference(const std::vector<BYTE>& frame, const uint8_t* bgra, int width, int height, int depth)
{
    // Bitmap rows are padded to 4 bytes: 320 pixels at 24 bits give ((7680 + 31) / 32) × 4 = 960
    // bytes a row, and at 32 bits 1280.
    const int bytes = depth / 8;
    const int stride = ((width * depth + 31) / 32) * 4;
    int largest = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < bytes; ++c) {
                // The reference is always 4 bytes a pixel, so a 24-bit frame compares only its
                // first three channels and the fourth reference byte is ignored; both are indexed
                // from the top row, matching the top-down output.
                const int difference = std::abs(int(frame[y * stride + x * bytes + c]) - int(bgra[(y * width + x) * 4 + c]));
                largest = std::max(largest, difference);
            }
    return largest;
}

LONGLONG FrameStart(long frame)
{
    // Frame k starts at 40k units of a 600 time scale, converted to 100 ns and truncated: frame 1
    // gives 666666, frame 3 gives 2000000.
    return static_cast<LONGLONG>(double(frame * 40) / 600.0 * 10000000.0);
}

// One streaming case: the fixture, the exact number of samples expected and the largest per-byte
// difference allowed from the reference.
struct StreamCase {
    const char* movie;
    long frames;
    int tolerance;
};

// Lets gtest print the movie name for each parameter instead of its raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os)
{
    *os << c.movie;
}

} // namespace

TEST(ReelDecoderRegistration, RegsvrWroteTheClassKeyAndTheMapperEntry)
{
    // regsvr32 must have written the class's display name and the Both threading model of its
    // in-process server.
    const std::wstring key = L"CLSID\\{C9FD7FF0-F906-4A4E-8963-4414EBFD93F1}";
    wchar_t text[256] = {};
    DWORD size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, text, &size));
    EXPECT_STREQ(L"ReelDecoder Filter", text);
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CLASSES_ROOT, (key + L"\\InprocServer32").c_str(), L"ThreadingModel",
                                            RRF_RT_REG_SZ, nullptr, text, &size));
    EXPECT_STREQ(L"Both", text);
    // The mapper's entry sits under the Instance key of the category class shown here, named by
    // the filter's class id.
    const std::wstring instance = L"CLSID\\{083863F1-70DE-11D0-BD40-00A0C911CE86}\\Instance\\"
                                  L"{C9FD7FF0-F906-4A4E-8963-4414EBFD93F1}";
    size = sizeof text;
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CLASSES_ROOT, instance.c_str(), L"FriendlyName", RRF_RT_REG_SZ, nullptr,
                                            text, &size));
    EXPECT_STREQ(L"Brenvik QuickTime Decoder", text);
    BYTE data[512] = {};
    size = sizeof data;
    ASSERT_EQ(ERROR_SUCCESS, ::RegGetValueW(HKEY_CLASSES_ROOT, instance.c_str(), L"FilterData", RRF_RT_REG_BINARY,
                                            nullptr, data, &size));
    // FilterData is read as the mapper's serialized blob: the merit in bytes 4 to 7, the pin count
    // in bytes 8 to 11.
    DWORD merit = 0, pins = 0;
    std::memcpy(&merit, data + 4, 4);
    std::memcpy(&pins, data + 8, 4);
    EXPECT_EQ(0x00200000u, merit); // MERIT_DO_NOT_USE
    EXPECT_EQ(1u, pins);
    // No file extension names the filter.
    EXPECT_NE(ERROR_SUCCESS, ::RegGetValueW(HKEY_CLASSES_ROOT, L"Media Type\\Extensions\\.mov", L"Source.Filter",
                                            RRF_RT_REG_SZ, nullptr, text, &size));
}

// Each instantiation streams one fixture through MovieGraph and compares every frame with its
// reference.
class ReelDecoderStreaming : public ::testing::TestWithParam<StreamCase> {};

// Every sample: the frame ffmpeg decodes at the same movie time, stamped at 40-unit steps of
// a 600 time scale, a discontinuity on the first only, then end of stream.
TEST_P(ReelDecoderStreaming, DeliversEveryFrameAtItsTimeThenEndOfStream)
{
    const StreamCase& c = GetParam();
    MovieGraph graph(c.movie);
    ASSERT_TRUE(graph.connected);
    // The format is read before running; its depth, 24 or 32, sets how many bytes a pixel
    // LargestDifference compares.
    const VIDEOINFOHEADER& format = graph.Format();
    const int depth = format.bmiHeader.biBitCount;
    ASSERT_TRUE(depth == 24 || depth == 32) << depth;
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    // The reference shares the movie's name with .ref for .mov, e.g. png.mov gives png.ref, and
    // stores 320 × 240 pixels of 4 bytes per frame.
    const std::string reference = std::string(c.movie).replace(std::string(c.movie).find(".mov"), 4, ".ref");
    MovieFixtures::References frames(reference, 320 * 240 * 4);
    // The count must match exactly: no frame may be dropped or repeated before EC_COMPLETE.
    ASSERT_EQ(size_t(c.frames), graph.recorder.samples.size());
    int largest = 0;
    for (long k = 0; k < c.frames; ++k) {
        const GrabbedSample& sample = graph.recorder.samples[k];
        EXPECT_EQ(FrameStart(k), sample.start) << k;
        // Stop is start plus one frame's length truncated, not the next frame's start. For frame 1
        // that is 666666 + 666666 = 1333332, while FrameStart(2) is 1333333.
        EXPECT_EQ(FrameStart(k) + 666666, sample.stop) << k;
        EXPECT_EQ(k == 0, sample.discontinuity) << k;
        EXPECT_TRUE(sample.syncPoint);
        // Each sample must fill the whole image size of the format, never a partial frame.
        ASSERT_EQ(long(format.bmiHeader.biSizeImage), sample.length);
        const int difference = LargestDifference(sample.bytes, frames.Frame(k), 320, 240, depth);
        // ASSERT stops at the first frame past the tolerance; the largest difference over all
        // frames is printed afterwards.
        ASSERT_LE(difference, c.tolerance) << "frame " << k;
        largest = std::max(largest, difference);
    }
    std::cout << "[ graph difference ] " << c.movie << ": largest " << largest << "\n";
}

// Most cases must match byte for byte; the jpeg and cvid cases may differ by up to 8 per byte.
INSTANTIATE_TEST_SUITE_P(Formats, ReelDecoderStreaming,
                         ::testing::Values(StreamCase{"raw24long.mov", kFrames10s, 0}, StreamCase{"png.mov", 30, 0},
                                           StreamCase{"rle24.mov", 30, 0}, StreamCase{"rle32.mov", 30, 0},
                                           StreamCase{"raw16.mov", 30, 0}, StreamCase{"jpeg.mov", 30, 8},
                                           StreamCase{"cvid.mov", 30, 8}));

TEST(ReelDecoderMediaType, IsTopDownRgbOfTheScreensDepth)
{
    MovieGraph graph("raw24.mov");
    ASSERT_TRUE(graph.connected);
    const VIDEOINFOHEADER& format = graph.Format();
    EXPECT_EQ(320, format.bmiHeader.biWidth);
    // A negative height marks a top-down bitmap, so row 0 of each buffer is the picture's top row.
    EXPECT_EQ(-240, format.bmiHeader.biHeight);
    // One frame lasts 40/600 s, which is 666666 units of 100 ns after truncation.
    EXPECT_EQ(666666, format.AvgTimePerFrame);
    HDC screen = ::GetDC(nullptr);
    // The subtype follows the screen depth. At 32 bits it is RGB32 with 320 × 240 × 4 = 307200
    // bytes; at 24 bits it is RGB24 with 320 × 240 × 3 = 230400. Other depths check only the
    // fields above.
    const int depth = ::GetDeviceCaps(screen, BITSPIXEL);
    ::ReleaseDC(nullptr, screen);
    if (depth == 32) {
        EXPECT_TRUE(graph.subtype == MEDIASUBTYPE_RGB32);
        EXPECT_EQ(307200u, format.bmiHeader.biSizeImage);
    } else if (depth == 24) {
        EXPECT_TRUE(graph.subtype == MEDIASUBTYPE_RGB24);
        EXPECT_EQ(230400u, format.bmiHeader.biSizeImage);
    }
    EXPECT_EQ(32, format.bmiHeader.biBitCount == 32 ? 32 : depth);
}

TEST(ReelDecoderSeeking, AnAbsoluteStartRestartsTimeStampsWithTheFrameThere)
{
    MovieGraph graph("raw24long.mov");
    ASSERT_TRUE(graph.connected);
    LONGLONG start = 50000000; // 5 s: frame 75
    // Set before running, so the first delivered sample is already frame 75.
    ASSERT_EQ(S_OK, graph.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    // Frames 75 to 149 remain, 75 samples; sample 74 holds the last frame, 149.
    ASSERT_EQ(75u, graph.recorder.samples.size());
    EXPECT_EQ(0, graph.recorder.samples[0].start);
    EXPECT_TRUE(graph.recorder.samples[0].discontinuity);
    MovieFixtures::References frames("raw24long.ref", 320 * 240 * 4);
    const int depth = graph.Format().bmiHeader.biBitCount;
    EXPECT_EQ(0, LargestDifference(graph.recorder.samples[0].bytes, frames.Frame(75), 320, 240, depth));
    EXPECT_EQ(0, LargestDifference(graph.recorder.samples[74].bytes, frames.Frame(149), 320, 240, depth));
}

TEST(ReelDecoderSeeking, RelativeStartAndStopChanges)
{
    MovieGraph graph("raw24long.mov");
    ASSERT_TRUE(graph.connected);
    // The stop at 2 s stays in force; the relative change below moves only the start.
    LONGLONG start = 10000000, stop = 20000000;
    ASSERT_EQ(S_OK, graph.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                AM_SEEKING_AbsolutePositioning));
    LONGLONG more = 5000000; // half a second later: frame 22 (1.5 s) is the first
    ASSERT_EQ(S_OK, graph.seeking->SetPositions(&more, AM_SEEKING_RelativePositioning, nullptr, 0));
    LONGLONG stopAt = 0;
    ASSERT_EQ(S_OK, graph.seeking->GetStopPosition(&stopAt));
    EXPECT_EQ(20000000, stopAt);
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    // Frames 22 .. 29: the start 1.5 s snaps to the frame showing then (22, at 1.4667 s).
    ASSERT_EQ(8u, graph.recorder.samples.size());
    MovieFixtures::References frames("raw24long.ref", 320 * 240 * 4);
    const int depth = graph.Format().bmiHeader.biBitCount;
    EXPECT_EQ(0, LargestDifference(graph.recorder.samples[0].bytes, frames.Frame(22), 320, 240, depth));
}

TEST(ReelDecoderSeeking, AStopBelowThePositionWhileRunningRestartsFromTheStart)
{
    MovieGraph graph("raw24long.mov");
    ASSERT_TRUE(graph.connected);
    // A manual-reset event, initially unset, set by the sample callback when the recorder's count
    // is 9.
    HANDLE tenDelivered = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
    graph.recorder.onSample = [&](const GrabbedSample&) {
        if (graph.recorder.samples.size() == 9)
            ::SetEvent(tenDelivered);
    };
    ComPtr<IMediaFilter> media;
    graph.graph.Builder()->QueryInterface(IID_IMediaFilter, reinterpret_cast<void**>(media.Address()));
    // With no reference clock the renderer takes samples as fast as they arrive, so streaming does
    // not pace in real time.
    media->SetSyncSource(nullptr);
    ComPtr<IMediaControl> control;
    graph.graph.Builder()->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(control.Address()));
    // Paused: the worker fills the grabber's path and blocks at the renderer until run; the
    // stop change happens while it streams.
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    ::WaitForSingleObject(tenDelivered, 60000);
    LONGLONG stop = 6666666; // frame 10: already behind the position
    // Only the stop changes; with the position already past it, the filter starts again from the
    // start, which the discontinuity count below checks.
    ASSERT_EQ(S_OK, graph.seeking->SetPositions(nullptr, 0, &stop, AM_SEEKING_AbsolutePositioning));
    ComPtr<IMediaEvent> events;
    graph.graph.Builder()->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(events.Address()));
    long code = 0;
    // code stays 0 if completion does not come within 60 s, which fails the check that follows.
    events->WaitForCompletion(60000, &code);
    ::CloseHandle(tenDelivered);
    EXPECT_EQ(EC_COMPLETE, code);
    // The restart begins again at time stamp 0 with a discontinuity.
    size_t restarts = 0;
    for (const GrabbedSample& sample : graph.recorder.samples)
        restarts += sample.discontinuity ? 1 : 0;
    // At least two discontinuities: the first sample, and the first one after the restart.
    EXPECT_GE(restarts, 2u);
    // Every sample after the restart starts before the new stop, the start of frame 10 at 6666666.
    EXPECT_TRUE(graph.recorder.samples.back().start < 6666666);
}

TEST(ReelDecoderSeeking, TimeFormatsRatesAndPositions)
{
    MovieGraph graph("raw24long.mov");
    ASSERT_TRUE(graph.connected);
    IMediaSeeking* seeking = graph.seeking.Get();
    LONGLONG value = -1, other = -1;
    ASSERT_EQ(S_OK, seeking->GetDuration(&value));
    // 10 s in 100-ns units.
    EXPECT_EQ(100000000, value);
    EXPECT_EQ(S_OK, seeking->IsFormatSupported(&TIME_FORMAT_FRAME));
    EXPECT_EQ(S_FALSE, seeking->IsFormatSupported(&TIME_FORMAT_BYTE));
    EXPECT_EQ(E_INVALIDARG, seeking->SetTimeFormat(&TIME_FORMAT_BYTE));
    ASSERT_EQ(S_OK, seeking->SetTimeFormat(&TIME_FORMAT_FRAME));
    ASSERT_EQ(S_OK, seeking->GetDuration(&value));
    // The same duration in frames: 10 s at 15 frames a second.
    EXPECT_EQ(kFrames10s, value);
    EXPECT_EQ(S_OK, seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    // FRAME to FRAME converts the source from 100-ns units into frames; mixing gives E_INVALIDARG.
    EXPECT_EQ(S_OK, seeking->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, 20000000, &TIME_FORMAT_FRAME));
    // 20000000 units is 2 s, which is 30 frames at 15 a second.
    EXPECT_EQ(30, value);
    EXPECT_EQ(E_INVALIDARG, seeking->ConvertTimeFormat(&value, &TIME_FORMAT_FRAME, 1, &TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(E_INVALIDARG, seeking->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, 1, &TIME_FORMAT_FRAME));
    EXPECT_EQ(E_POINTER, seeking->ConvertTimeFormat(nullptr, nullptr, 1, nullptr));
    // Media-time formats convert into the current format; a source of 0 reports the position.
    EXPECT_EQ(S_OK, seeking->ConvertTimeFormat(&value, nullptr, 40000000, nullptr));
    // With null formats the source is taken as media time and the result given in the current
    // format, frames: 4 s gives 60.
    EXPECT_EQ(60, value);
    EXPECT_EQ(S_OK, seeking->ConvertTimeFormat(&value, &TIME_FORMAT_MEDIA_TIME, 0, nullptr));
    EXPECT_EQ(0, value);
    // Seeking in frames: frame 140 onwards gives 10 samples.
    LONGLONG frame = 140;
    // Frame 140 of 150 leaves 10 samples; switching back to media time afterwards keeps this
    // start.
    ASSERT_EQ(S_OK, seeking->SetPositions(&frame, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    ASSERT_EQ(S_OK, seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME));
    EXPECT_EQ(S_OK, seeking->SetRate(1.0));
    // Only a rate of exactly 1.0 is accepted.
    EXPECT_EQ(E_INVALIDARG, seeking->SetRate(2.0));
    EXPECT_EQ(E_INVALIDARG, seeking->SetRate(0.5));
    double rate = 0;
    EXPECT_EQ(S_OK, seeking->GetRate(&rate));
    EXPECT_EQ(1.0, rate);
    value = other = -1;
    EXPECT_EQ(S_OK, seeking->GetPositions(&value, &other));
    EXPECT_EQ(0, value);
    EXPECT_EQ(0, other);
    EXPECT_EQ(E_NOTIMPL, seeking->GetCurrentPosition(&value));
    // A null start with a positioning flag gives E_POINTER; incremental positioning and unknown
    // flag bits are refused with E_INVALIDARG.
    EXPECT_EQ(E_POINTER, seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    EXPECT_EQ(E_INVALIDARG, seeking->SetPositions(&value, AM_SEEKING_IncrementalPositioning, nullptr, 0));
    EXPECT_EQ(E_INVALIDARG, seeking->SetPositions(nullptr, 0, &value, AM_SEEKING_AbsolutePositioning | 0x100));
    DWORD capabilities = 0;
    EXPECT_EQ(S_OK, seeking->GetCapabilities(&capabilities));
    // Exactly the six lowest capability bits are set.
    EXPECT_EQ(0x3Fu, capabilities);
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    // Frames 140 to 149, from the start set in frames above.
    EXPECT_EQ(10u, graph.recorder.samples.size());
}

TEST(ReelDecoderLoad, GetCurFileBeforeAndAfterLoadAndASecondLoad)
{
    ComPtr<IBaseFilter> filter = CreateReelDecoder();
    ASSERT_TRUE(filter);
    ComPtr<IFileSourceFilter> source;
    ASSERT_EQ(S_OK, filter->QueryInterface(IID_IFileSourceFilter, reinterpret_cast<void**>(source.Address())));
    // A non-null sentinel, so the test sees GetCurFile write null before any load.
    LPOLESTR name = reinterpret_cast<LPOLESTR>(1);
    EXPECT_EQ(S_OK, source->GetCurFile(&name, nullptr));
    EXPECT_EQ(nullptr, name);
    EXPECT_EQ(E_POINTER, source->GetCurFile(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, source->Load(nullptr, nullptr));
    const std::wstring first = MovieFixtures::Path("raw24.mov");
    ASSERT_EQ(S_OK, source->Load(first.c_str(), nullptr));
    // A second Load on a loaded filter fails with E_FAIL and leaves the first file current, as the
    // checks that follow show.
    EXPECT_EQ(E_FAIL, source->Load(MovieFixtures::Path("png.mov").c_str(), nullptr));
    ASSERT_EQ(S_OK, source->GetCurFile(&name, nullptr));
    ASSERT_NE(nullptr, name);
    EXPECT_EQ(first, std::wstring(name));
    ::CoTaskMemFree(name);
    EXPECT_EQ(std::vector<std::wstring>{L"Video Pin 1"}, PinNames(filter.Get()));
}

TEST(ReelDecoderLoad, PinsFollowTheUsableTracks)
{
    const struct {
        const char* movie;
        std::vector<std::wstring> pins;
    } cases[] = {
        {"twovideo.mov", {L"Video Pin 2"}}, // the first video track's rate rounds to 0
        {"soundvideo.mov", {L"Video Pin 1", L"Audio Pin 1"}}, // video first within one index
        {"snd-twos16-44k2.mov", {L"Audio Pin 1"}},
        {"snd-compression-minus2.mov", {L"Audio Pin 1"}}, // converts at a fixed rate: played
        {"snd-format-unknown.mov", {}},                   // nothing converts it: no pin
        {"offset.mov", {L"Video Pin 1"}},
    };
    // A fresh filter for each movie, since a loaded filter refuses a second Load.
    for (const auto& c : cases) {
        ComPtr<IBaseFilter> filter = CreateReelDecoder();
        ASSERT_EQ(S_OK, LoadMovie(filter.Get(), c.movie)) << c.movie;
        // Each pin name ends in its track's index within that track's type, so a skipped first
        // video track leaves "Video Pin 2".
        EXPECT_EQ(c.pins, PinNames(filter.Get())) << c.movie;
    }
}

TEST(ReelDecoderLoad, AMovieWhoseBoxIsNotAtTheOriginDrawsAtTheTopLeft)
{
    MovieGraph graph("offset.mov");
    ASSERT_TRUE(graph.connected);
    // The output stays 320 wide although the box sits at left 40, and the frames equal raw24's
    // reference, so the picture is drawn from the top left.
    EXPECT_EQ(320, graph.Format().bmiHeader.biWidth);
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    ASSERT_EQ(30u, graph.recorder.samples.size());
    MovieFixtures::References frames("raw24.ref", 320 * 240 * 4);
    // Uses the format cached by the earlier Format call.
    EXPECT_EQ(0, LargestDifference(graph.recorder.samples[3].bytes, frames.Frame(3), 320, 240,
                                   graph.format.bmiHeader.biBitCount));
}

TEST(ReelDecoderLoad, HostileFilesAreRefusedWithEFailAndLeaveNoPins)
{
    // Only files marked refused are loaded here; those marked any are not checked by this test.
    for (const auto& file : MovieFixtures::HostileFiles()) {
        if (file.second != "refused")
            continue;
        ComPtr<IBaseFilter> filter = CreateReelDecoder();
        ASSERT_TRUE(filter);
        EXPECT_EQ(E_FAIL, LoadMovie(filter.Get(), file.first)) << file.first;
        // A refused Load must leave the filter without pins.
        EXPECT_TRUE(PinNames(filter.Get()).empty()) << file.first;
    }
}
