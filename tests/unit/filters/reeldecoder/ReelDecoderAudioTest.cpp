// ReelDecoder's audio pin in graphs of the platform's filter graph manager: the pin into the
// Sample Grabber and a Null Renderer, run without a clock. The PCM delivered, put together,
// must equal ffmpeg's decode of the same movie; time stamps run on from 0 and match each
// sample's data; seeking restarts at the sound there; video and sound stream together.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "MovieFixtures.h"
#include "ReelDecoderGraphSupport.h"
#include "dshow/MediaType.h"

#include <mmreg.h>

using DShow::ComPtr;
using FilterTests::GrabbedSample;
using namespace ReelDecoderTests;

namespace {

// One output pin of the filter into its own Sample Grabber and Null Renderer.
struct GrabbedBranch {
    bool Connect(FilterTests::TestGraph& graph, IBaseFilter* source, const wchar_t* pinPrefix, const wchar_t* name)
    {
        pin = PinNamed(source, pinPrefix);
        if (!pin)
            return false;
        grabberFilter = graph.AddPlatform(FilterTests::sampleGrabberClsid, name);
        renderer = graph.AddPlatform(FilterTests::nullRendererClsid, (std::wstring(name) + L" null").c_str());
        grabberFilter->QueryInterface(IID_ISampleGrabber, reinterpret_cast<void**>(grabber.Address()));
        grabber->SetCallback(&recorder, 0);
        pin->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(seeking.Address()));
        return SUCCEEDED(graph.ConnectDirect(pin.Get(), FilterTests::FindPin(grabberFilter.Get(), PINDIR_INPUT).Get())) &&
               SUCCEEDED(graph.ConnectDirect(FilterTests::FindPin(grabberFilter.Get(), PINDIR_OUTPUT).Get(),
                                             FilterTests::FindPin(renderer.Get(), PINDIR_INPUT).Get()));
    }

    WAVEFORMATEX Format() const
    {
        AM_MEDIA_TYPE type = {};
        pin->ConnectionMediaType(&type);
        WAVEFORMATEX format = {};
        if (type.pbFormat != nullptr && type.cbFormat >= sizeof format)
            format = *reinterpret_cast<WAVEFORMATEX*>(type.pbFormat);
        DShow::MediaType::FreeContents(type);
        return format;
    }

    std::string Pcm() const
    {
        std::string pcm;
        for (const GrabbedSample& sample : recorder.samples)
            pcm.append(reinterpret_cast<const char*>(sample.bytes.data()), static_cast<size_t>(sample.length));
        return pcm;
    }

    ComPtr<IPin> pin;
    ComPtr<IBaseFilter> grabberFilter, renderer;
    ComPtr<ISampleGrabber> grabber;
    ComPtr<IMediaSeeking> seeking;
    FilterTests::SampleRecorder recorder;
};

struct AudioGraph {
    explicit AudioGraph(const std::string& movie, bool withVideo = false)
    {
        source = CreateReelDecoder();
        if (!source || FAILED(LoadMovie(source.Get(), movie)))
            return;
        graph.Add(source.Get(), L"ReelDecoder");
        connected = audio.Connect(graph, source.Get(), L"Audio Pin", L"Audio grabber") &&
                    (!withVideo || video.Connect(graph, source.Get(), L"Video Pin", L"Video grabber"));
    }
    ~AudioGraph() { graph.Stop(); }

    FilterTests::TestGraph graph;
    ComPtr<IBaseFilter> source;
    GrabbedBranch audio, video;
    bool connected = false;
};

LONGLONG FramesToTime(long long frames, long rate)
{
    return static_cast<LONGLONG>(double(frames) / double(rate) * 10000000.0);
}

// Time stamps from 0, each sample's stop one unit of truncation from the next one's start, each
// lasting as long as its data plays; a discontinuity on the first sample only.
void ExpectContinuousTimes(const std::vector<GrabbedSample>& samples, const WAVEFORMATEX& format)
{
    long long frames = 0;
    for (size_t k = 0; k < samples.size(); ++k) {
        const GrabbedSample& sample = samples[k];
        ASSERT_EQ(0, sample.length % format.nBlockAlign) << k;
        ASSERT_LE(sample.length, long(format.nAvgBytesPerSec)) << k;
        EXPECT_NEAR(double(FramesToTime(frames, format.nSamplesPerSec)), double(sample.start), 1.0) << k;
        frames += sample.length / format.nBlockAlign;
        EXPECT_NEAR(double(FramesToTime(frames, format.nSamplesPerSec)), double(sample.stop), 2.0) << k;
        EXPECT_EQ(k == 0, sample.discontinuity) << k;
        EXPECT_TRUE(sample.syncPoint) << k;
    }
}

struct AudioCase {
    const char* movie;
    int channels;
    int bits;
    long rate;
};

void PrintTo(const AudioCase& c, std::ostream* os)
{
    *os << c.movie;
}

} // namespace

class ReelDecoderAudio : public ::testing::TestWithParam<AudioCase> {};

TEST_P(ReelDecoderAudio, DeliversFfmpegsPcmWithContinuousTimesThenEndOfStream)
{
    const AudioCase& c = GetParam();
    AudioGraph graph(std::string(c.movie) + ".mov");
    ASSERT_TRUE(graph.connected);
    const WAVEFORMATEX format = graph.audio.Format();
    EXPECT_EQ(WAVE_FORMAT_PCM, format.wFormatTag);
    EXPECT_EQ(c.channels, format.nChannels);
    EXPECT_EQ(c.bits, format.wBitsPerSample);
    EXPECT_EQ(DWORD(c.rate), format.nSamplesPerSec);
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    const std::string reference = MovieFixtures::Read(std::string(c.movie) + ".pcm");
    const std::string pcm = graph.audio.Pcm();
    ASSERT_GT(reference.size(), 1000u);
    ASSERT_EQ(reference.size(), pcm.size());
    EXPECT_TRUE(reference == pcm) << "the PCM differs from ffmpeg's";
    EXPECT_GE(graph.audio.recorder.samples.size(), 2u);
    ExpectContinuousTimes(graph.audio.recorder.samples, format);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, ReelDecoderAudio,
    ::testing::Values(AudioCase{"snd-twos16-44k2", 2, 16, 44100}, AudioCase{"snd-sowt-22k1-video", 1, 16, 22050},
                      AudioCase{"snd-raw-8k1", 1, 8, 8000}, AudioCase{"snd-sowt8-11k2", 2, 8, 11025},
                      AudioCase{"snd-in24-48k2", 2, 24, 48000}, AudioCase{"snd-in24le-32k1", 1, 24, 32000},
                      AudioCase{"snd-in32-16k2", 2, 32, 16000}, AudioCase{"snd-fl32-44k2", 2, 32, 44100},
                      AudioCase{"snd-fl64-22k1", 1, 32, 22050}, AudioCase{"snd-ulaw-8k1", 1, 16, 8000},
                      AudioCase{"snd-alaw-16k2", 2, 16, 16000}, AudioCase{"snd-ima4-44k2-video", 2, 16, 44100},
                      AudioCase{"snd-ima4-8k1", 1, 16, 8000}, AudioCase{"snd-lpcm-96k2", 2, 16, 96000}));

TEST(ReelDecoderAudioType, FortyFourKilohertzStereoSixteenBits)
{
    AudioGraph graph("snd-twos16-44k2.mov");
    ASSERT_TRUE(graph.connected);
    const WAVEFORMATEX format = graph.audio.Format();
    EXPECT_EQ(4, format.nBlockAlign);
    EXPECT_EQ(176400u, format.nAvgBytesPerSec);
    EXPECT_EQ(0, format.cbSize);
    AM_MEDIA_TYPE type = {};
    ASSERT_EQ(S_OK, graph.audio.pin->ConnectionMediaType(&type));
    EXPECT_TRUE(type.majortype == MEDIATYPE_Audio);
    EXPECT_TRUE(type.subtype == MEDIASUBTYPE_PCM);
    EXPECT_TRUE(type.formattype == FORMAT_WaveFormatEx);
    EXPECT_FALSE(type.bFixedSizeSamples);
    DShow::MediaType::FreeContents(type);
    // One buffer of one second.
    ComPtr<IMemInputPin> input;
    FilterTests::FindPin(graph.audio.grabberFilter.Get(), PINDIR_INPUT)->QueryInterface(
        IID_IMemInputPin, reinterpret_cast<void**>(input.Address()));
    ComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, input->GetAllocator(allocator.Address()));
    ALLOCATOR_PROPERTIES properties = {};
    ASSERT_EQ(S_OK, allocator->GetProperties(&properties));
    EXPECT_EQ(1, properties.cBuffers);
    EXPECT_EQ(176400, properties.cbBuffer);
    // The samples of a 4 s movie: none longer than a second of sound.
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    for (const GrabbedSample& sample : graph.audio.recorder.samples)
        EXPECT_LE(sample.length, 176400);
}

TEST(ReelDecoderAudioSeeking, ThreeSecondsInGivesTheSoundThereWithADiscontinuity)
{
    AudioGraph graph("snd-twos16-44k2.mov");
    ASSERT_TRUE(graph.connected);
    LONGLONG start = 30000000;
    ASSERT_EQ(S_OK, graph.audio.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, nullptr, 0));
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    ASSERT_FALSE(graph.audio.recorder.samples.empty());
    EXPECT_EQ(0, graph.audio.recorder.samples[0].start);
    const std::string reference = MovieFixtures::Read("snd-twos16-44k2.pcm");
    const std::string pcm = graph.audio.Pcm();
    // The start snaps to the sample showing a frame's length (1/600 s) before 3 s: frame
    // 132300 - 73 + 1; from there on every byte is ffmpeg's.
    const size_t first = (132300 - 72) * 4;
    ASSERT_EQ(reference.size() - first, pcm.size());
    EXPECT_TRUE(reference.compare(first, std::string::npos, pcm) == 0);
    ExpectContinuousTimes(graph.audio.recorder.samples, graph.audio.Format());
}

TEST(ReelDecoderAudioSeeking, DurationAndStopInTheSoundsTimeScale)
{
    AudioGraph graph("snd-twos16-44k2.mov");
    ASSERT_TRUE(graph.connected);
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, graph.audio.seeking->GetDuration(&duration));
    EXPECT_EQ(40000000, duration);
    LONGLONG start = 10000000, stop = 25000000;
    ASSERT_EQ(S_OK, graph.audio.seeking->SetPositions(&start, AM_SEEKING_AbsolutePositioning, &stop,
                                                      AM_SEEKING_AbsolutePositioning));
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    const std::string pcm = graph.audio.Pcm();
    // From 1 s to 2.5 s, both ends snapped back by 72 frames; nothing past the stop.
    const std::string reference = MovieFixtures::Read("snd-twos16-44k2.pcm");
    ASSERT_EQ(size_t(110250 - 44100) * 4, pcm.size());
    EXPECT_TRUE(reference.compare((44100 - 72) * 4, pcm.size(), pcm) == 0);
}

TEST(ReelDecoderAudioVideo, BothPinsStreamInOneGraphToTheEnd)
{
    AudioGraph graph("snd-ima4-44k2-video.mov", true);
    ASSERT_TRUE(graph.connected);
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    // Every frame of the movie's time line at 15 frames a second (the movie lasts as long as
    // its sound, whose last 64-frame packet reaches just past 3 s), and all of the sound.
    LONGLONG duration = 0;
    ASSERT_EQ(S_OK, graph.video.seeking->GetDuration(&duration));
    EXPECT_GT(duration, 30000000);
    EXPECT_EQ(size_t((duration * 15 + 9999999) / 10000000), graph.video.recorder.samples.size());
    EXPECT_TRUE(MovieFixtures::Read("snd-ima4-44k2-video.pcm") == graph.audio.Pcm());
    ASSERT_FALSE(graph.audio.recorder.samples.empty());
    const GrabbedSample& last = graph.audio.recorder.samples.back();
    EXPECT_NEAR(3e7, double(last.stop), 64.0 / 44100 * 1e7);
    EXPECT_EQ(std::vector<std::wstring>({L"Video Pin 1", L"Audio Pin 1"}), PinNames(graph.source.Get()));
}

TEST(ReelDecoderAudioHostile, SoundDescriptionsGiveNoPinOrPlayToTheEnd)
{
    std::istringstream lines(MovieFixtures::Read("hostile-sound.txt"));
    std::string name, expectation;
    int count = 0;
    while (lines >> name >> expectation) {
        ++count;
        ComPtr<IBaseFilter> filter = CreateReelDecoder();
        ASSERT_TRUE(filter);
        const HRESULT loaded = LoadMovie(filter.Get(), name);
        if (expectation == "refused") {
            EXPECT_EQ(E_FAIL, loaded) << name;
            continue;
        }
        ASSERT_EQ(S_OK, loaded) << name;
        const bool hasPin = static_cast<bool>(PinNamed(filter.Get(), L"Audio Pin"));
        if (expectation == "unusable") {
            EXPECT_FALSE(hasPin) << name;
            continue;
        }
        if (!hasPin)
            continue;
        AudioGraph graph(name);
        ASSERT_TRUE(graph.connected) << name;
        EXPECT_EQ(EC_COMPLETE, graph.graph.RunToCompletion()) << name; // ends; never hangs
    }
    EXPECT_GT(count, 25);
}

// A sample larger than any doubled read limit: the growth retries are bounded and the stream
// ends at once instead of repeating the read.
TEST(ReelDecoderAudioHostile, ASampleNoLimitReachesEndsTheStream)
{
    AudioGraph graph("snd-one-huge-sample.mov");
    ASSERT_TRUE(graph.connected);
    ASSERT_EQ(EC_COMPLETE, graph.graph.RunToCompletion());
    EXPECT_TRUE(graph.audio.recorder.samples.empty());
}
