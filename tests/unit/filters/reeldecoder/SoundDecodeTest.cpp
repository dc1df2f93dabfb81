// The media layer's sound side against movies that ffmpeg made at test time: each format's
// description settled as expected, and the PCM of every chunk, converted and put together,
// equal to ffmpeg's own decode of the same file byte for byte. Then the single-sample
// conversions at their edges, and hostile sound descriptions.
#include <gtest/gtest.h>

#include <climits>
#include <sstream>
#include <cmath>
#include <string>
#include <vector>

#include "Movie.h"
#include "MovieFixtures.h"
#include "SoundConverter.h"

using namespace ReelMedia;

namespace {

// One row of the parameterised suite: the fixture's base name, the four-character format the sound
// description must carry, and the channel count, sample rate and output sample width it must
// report.
struct SoundCase {
    const char* movie;
    const char* format;
    int channels;
    long rate;
    int outputBits;
};

// Lets gtest name each instance by its movie rather than by the struct's bytes.
void PrintTo(const SoundCase& c, std::ostream* os)
{
    *os << c.movie;
}

Media* SoundMedia(const Movie& movie)
{
    // Index 1 is the first sound track; a movie with none, or a track without media, yields null,
    // which the hostile tests count as "unusable".
    Track* track = movie.IndexedTrackOfType(1, kSoundMediaType);
    return track != nullptr ? track->GetMedia() : nullptr;
}

// Reads the whole track chunk by chunk with the given growth limit and converts each read.
std::string DecodeWholeTrack(const Media& media, long growthLimit, size_t* reads = nullptr)
{
    SoundConverter converter(media.Sound());
    std::vector<uint8_t> block, output;
    std::string pcm;
    long time = 0;
    size_t count = 0;
    SoundRead read;
    // The loop ends at the media's duration or at the first read that is not kSoundReadDone, so a
    // failing read returns the PCM converted so far instead of failing here.
    while (time < media.Duration() && media.ReadSoundSamples(time, growthLimit, block, read) == kSoundReadDone) {
        uint32_t frames = 0, bytes = 0, outFrames = 0, outBytes = 0;
        // BufferSizes turns the read's byte count into frames to convert and the output bytes they
        // need, and the output buffer is sized from that.
        converter.BufferSizes(static_cast<uint32_t>(read.byteSize), frames, bytes, outBytes);
        output.assign(outBytes, 0);
        if (!converter.Convert(block.data(), block.size(), frames, output.data(), output.size(), outFrames, outBytes))
            break;
        // Convert rewrites outBytes with the bytes it actually wrote, so only those are appended.
        pcm.append(reinterpret_cast<const char*>(output.data()), outBytes);
        // The next read starts just past the last sample: five ima4 packets of 64 units read from
        // 0 move the time to 320.
        time = read.sampleTime + read.durationPerSample * read.sampleCount;
        ++count;
    }
    if (reads != nullptr)
        *reads = count;
    return pcm;
}

} // namespace

class SoundDecode : public ::testing::TestWithParam<SoundCase> {};

TEST_P(SoundDecode, EveryChunkConvertsToFfmpegsPcm)
{
    const SoundCase& c = GetParam();
    auto movie = Movie::Open(MovieFixtures::Path(std::string(c.movie) + ".mov"));
    ASSERT_TRUE(movie);
    Media* media = SoundMedia(*movie);
    ASSERT_NE(nullptr, media);
    const SoundDescription& sound = media->Sound();
    // Reinterprets the four letters plus terminator as a char[5] for FourCC; every format here has
    // exactly four characters, "raw " counting its space.
    EXPECT_EQ(FourCC(reinterpret_cast<const char(&)[5]>(*c.format)), sound.format);
    EXPECT_EQ(c.channels, sound.channels);
    EXPECT_EQ(c.rate, sound.sampleRate);
    // This is the width delivered, not stored: fl64 gives 32, and ulaw, alaw and ima4 give 16.
    EXPECT_EQ(c.outputBits, sound.outputBits);
    const std::string reference = MovieFixtures::Read(std::string(c.movie) + ".pcm");
    // An empty or tiny reference would make the equality below pass or prove little.
    ASSERT_GT(reference.size(), 1000u);
    // One second of output per read, as the pin reads, and a small limit that splits chunks.
    const long oneSecond = long(sound.bytesPerPacket) * (c.rate / long(sound.framesPerPacket));
    size_t reads = 0;
    const std::string pcm = DecodeWholeTrack(*media, oneSecond, &reads);
    ASSERT_EQ(reference.size(), pcm.size());
    EXPECT_TRUE(reference == pcm) << "the PCM differs from ffmpeg's";
    // At least two reads, so joining converted chunks is exercised.
    EXPECT_GE(reads, 2u);
    // Three packets per read splits chunks across reads; the joined PCM must still match, so chunk
    // boundaries cannot leak into the output.
    EXPECT_TRUE(reference == DecodeWholeTrack(*media, long(sound.bytesPerPacket) * 3));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, SoundDecode,
    ::testing::Values(SoundCase{"snd-twos16-44k2", "twos", 2, 44100, 16},
                      SoundCase{"snd-sowt-22k1-video", "sowt", 1, 22050, 16},
                      SoundCase{"snd-raw-8k1", "raw ", 1, 8000, 8}, SoundCase{"snd-sowt8-11k2", "sowt", 2, 11025, 8},
                      SoundCase{"snd-in24-48k2", "in24", 2, 48000, 24},
                      SoundCase{"snd-in24le-32k1", "in24", 1, 32000, 24},
                      SoundCase{"snd-in32-16k2", "in32", 2, 16000, 32},
                      SoundCase{"snd-fl32-44k2", "fl32", 2, 44100, 32},
                      SoundCase{"snd-fl64-22k1", "fl64", 1, 22050, 32},
                      SoundCase{"snd-ulaw-8k1", "ulaw", 1, 8000, 16}, SoundCase{"snd-alaw-16k2", "alaw", 2, 16000, 16},
                      SoundCase{"snd-ima4-44k2-video", "ima4", 2, 44100, 16},
                      SoundCase{"snd-ima4-8k1", "ima4", 1, 8000, 16},
                      SoundCase{"snd-lpcm-96k2", "lpcm", 2, 96000, 16}));

TEST(SoundDecode, ReadsStopAtTheLimitAndRefuseALimitBelowOnePacket)
{
    auto movie = Movie::Open(MovieFixtures::Path("snd-ima4-8k1.mov"));
    ASSERT_TRUE(movie);
    Media* media = SoundMedia(*movie);
    ASSERT_NE(nullptr, media);
    std::vector<uint8_t> block;
    SoundRead read;
    // 33 is one byte short of a 34-byte ima4 packet.
    EXPECT_EQ(kGrowthLimitTooSmall, media->ReadSoundSamples(0, 33, block, read));
    // A limit of 180 bytes holds five packets (170) but not six (204), so the read stops at five
    // whole packets.
    ASSERT_EQ(kSoundReadDone, media->ReadSoundSamples(0, 34 * 5 + 10, block, read));
    EXPECT_EQ(34 * 5, read.byteSize);
    EXPECT_EQ(5, read.sampleCount);
    EXPECT_EQ(64, read.durationPerSample);
    // A time inside a packet reads from that packet's start.
    ASSERT_EQ(kSoundReadDone, media->ReadSoundSamples(64 * 7 + 10, 34, block, read));
    EXPECT_EQ(64 * 7, read.sampleTime);
    // One packet past the end and a negative time both find no sample.
    EXPECT_EQ(kNoSampleThere, media->ReadSoundSamples(media->Duration() + 64, 34000, block, read));
    EXPECT_EQ(kNoSampleThere, media->ReadSoundSamples(-1, 34000, block, read));
}

TEST(SoundConversions, FloatsRoundToNearestEvenAndSaturate)
{
    // Values scale by 2^31 and saturate, so 1.0 already exceeds INT32_MAX; NaN maps to 0, and
    // halves round to even: 0.5 → 0, 1.5 → 2, −2.5 → −2.
    EXPECT_EQ(INT32_MAX, FloatToInt32(1.0));
    EXPECT_EQ(INT32_MAX, FloatToInt32(2.5));
    EXPECT_EQ(INT32_MIN, FloatToInt32(-1.0));
    EXPECT_EQ(INT32_MIN, FloatToInt32(-1e300));
    EXPECT_EQ(0, FloatToInt32(std::nan("")));
    EXPECT_EQ(1 << 30, FloatToInt32(0.5));
    EXPECT_EQ(0, FloatToInt32(0.5 / 2147483648.0));
    EXPECT_EQ(2, FloatToInt32(1.5 / 2147483648.0));
    EXPECT_EQ(-2, FloatToInt32(-2.5 / 2147483648.0));
}

TEST(SoundConversions, G711CodesAtTheirKnownValues)
{
    // The ends and the middle of both laws, as G.711 defines them.
    EXPECT_EQ(-32124, MuLawToLinear(0x00));
    EXPECT_EQ(32124, MuLawToLinear(0x80));
    // Both mu-law zero codes, positive and negative, give 0.
    EXPECT_EQ(0, MuLawToLinear(0xFF));
    EXPECT_EQ(0, MuLawToLinear(0x7F));
    EXPECT_EQ(-8, ALawToLinear(0x55));
    EXPECT_EQ(8, ALawToLinear(0xD5));
    EXPECT_EQ(-32256, ALawToLinear(0x2A));
    EXPECT_EQ(32256, ALawToLinear(0xAA));
    EXPECT_EQ(-8448, ALawToLinear(0x35)); // segment 6: (2 x 0 + 1 + 32) << 8, negative
}

TEST(SoundConversions, ConvertNeverWritesPastItsOutputNorReadsPastItsInput)
{
    auto movie = Movie::Open(MovieFixtures::Path("snd-twos16-44k2.mov"));
    ASSERT_TRUE(movie);
    SoundConverter converter(SoundMedia(*movie)->Sound());
    // With twos 16-bit stereo, 40 bytes are 10 frames of 4 bytes.
    const std::vector<uint8_t> input(40, 0x11);
    std::vector<uint8_t> output(64, 0xEE);
    uint32_t frames = 0, bytes = 0;
    // 10 frames in, room for 3 frames (and 2 spare bytes) out: 3 converted, the rest untouched.
    ASSERT_TRUE(converter.Convert(input.data(), input.size(), 100, output.data(), 14, frames, bytes));
    EXPECT_EQ(3u, frames);
    EXPECT_EQ(12u, bytes);
    // Byte 12, first past the three converted frames, keeps its fill.
    EXPECT_EQ(0xEE, output[12]);
    // 100 frames asked of 40 bytes: 10.
    ASSERT_TRUE(converter.Convert(input.data(), input.size(), 100, output.data(), output.size(), frames, bytes));
    EXPECT_EQ(10u, frames);
    // Three bytes are less than one 4-byte frame, so the conversion is refused.
    EXPECT_FALSE(converter.Convert(input.data(), 3, 1, output.data(), output.size(), frames, bytes));
    // Preset to 1 to show BufferSizes overwrites each output.
    uint32_t inFrames = 1, inBytes = 1, outBytes = 1;
    converter.BufferSizes(3, inFrames, inBytes, outBytes);
    EXPECT_EQ(0u, inBytes); // not one packet: the caller must not divide by it
}

TEST(HostileSound, DescriptionsAndTablesAreRefusedOrUnusableOrPlayWithoutHarm)
{
    // Each line of the list names a fixture and "refused", "unusable" or another word; only the
    // first two are checked, and any other movie merely has its track decoded at a large and a
    // tiny limit without harm.
    std::istringstream lines(MovieFixtures::Read("hostile-sound.txt"));
    std::string name, expectation;
    int count = 0;
    while (lines >> name >> expectation) {
        ++count;
        auto movie = Movie::Open(MovieFixtures::Path(name));
        if (expectation == "refused") {
            EXPECT_FALSE(movie) << name;
            continue;
        }
        ASSERT_TRUE(movie) << name;
        Media* media = SoundMedia(*movie);
        if (expectation == "unusable") {
            EXPECT_EQ(nullptr, media) << name;
        } else if (media != nullptr) {
            DecodeWholeTrack(*media, 1 << 20);
            DecodeWholeTrack(*media, 7);
        }
    }
    // Guards against a list that failed to load or lost lines, which would let the loop pass
    // vacuously.
    EXPECT_GT(count, 25);
}

TEST(HostileSound, ACompressionIdOfMinusTwoStillConverts)
{
    auto movie = Movie::Open(MovieFixtures::Path("snd-compression-minus2.mov"));
    ASSERT_TRUE(movie);
    Media* media = SoundMedia(*movie);
    ASSERT_NE(nullptr, media);
    EXPECT_EQ(-2, media->Sound().compressionId);
    // The whole track must still convert to 16000 bytes of PCM.
    EXPECT_EQ(16000u, DecodeWholeTrack(*media, 16000).size());
}

TEST(HostileSound, AChunkWhoseBytesReachPastTheFileStopsTheReading)
{
    auto movie = Movie::Open(MovieFixtures::Path("snd-stsz-one-past-end.mov"));
    ASSERT_TRUE(movie);
    Media* media = SoundMedia(*movie);
    ASSERT_NE(nullptr, media);
    std::vector<uint8_t> block;
    SoundRead read;
    // The first chunk's size reaches one byte past the file, and the read reports failure rather
    // than handing back short data.
    EXPECT_EQ(kSoundReadFailed, media->ReadSoundSamples(0, 1 << 20, block, read));
}
