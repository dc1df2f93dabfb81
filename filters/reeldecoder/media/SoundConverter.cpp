/*
 * Turns packets of coded sound into little-endian PCM: 8-bit unsigned or wider signed integers,
 * 32-bit integers from floats, and 16-bit samples from mu-law, A-law and IMA 4-bit codes.
 * BufferSizes and Convert both work in whole packets, so buffers sized by the first suit the
 * second. IMA decoding keeps a predictor and step index per channel from one packet to the next,
 * and Reset puts them back to their defaults.
 */
#include "SoundConverter.h"

#include <cmath>
#include <cstring>

namespace ReelMedia {
namespace {

// The IMA ADPCM step sizes and the index change of each 3-bit magnitude (the standard tables).
const int16_t kImaSteps[89] = {
    7,     8,     9,     10,    11,    12,    13,    14,    16,    17,    19,    21,    23,
    25,    28,    31,    34,    37,    41,    45,    50,    55,    60,    66,    73,    80,
    88,    97,    107,   118,   130,   143,   157,   173,   190,   209,   230,   253,   279,
    307,   337,   371,   408,   449,   494,   544,   598,   658,   724,   796,   876,   963,
    1060,  1166,  1282,  1411,  1552,  1707,  1878,  2066,  2272,  2499,  2749,  3024,  3327,
    3660,  4026,  4428,  4871,  5358,  5894,  6484,  7132,  7845,  8630,  9493,  10442, 11487,
    12635, 13899, 15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};
const int kImaIndexChange[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

constexpr size_t kImaPacketBytes = 34; // per channel: a 2-byte header, then 64 4-bit codes

int Clamp(int value, int low, int high)
{
    return value < low ? low : (value > high ? high : value);
}

void PutLittle(uint8_t*& out, uint32_t value, int bytes)
{
    // Least significant byte first.
    for (int i = 0; i < bytes; ++i)
        *out++ = static_cast<uint8_t>(value >> (8 * i));
}

// One coded value of `bytes` bytes in the given order, as an unsigned number.
uint64_t GetCoded(const uint8_t*& in, int bytes, bool bigEndian)
{
    uint64_t value = 0;
    for (int i = 0; i < bytes; ++i) {
        // For the bytes 12 34, big-endian gives 0x1234 and little-endian gives 0x3412.
        const int shift = 8 * (bigEndian ? bytes - 1 - i : i);
        value |= static_cast<uint64_t>(in[i]) << shift;
    }
    in += bytes;
    return value;
}

} // namespace

int16_t MuLawToLinear(uint8_t code) noexcept
{
    const int u = ~code & 0xFF;
    // Trace: code 0xFF inverts to 0, so magnitude is 0x84 with no shift and the result is 0. The
    // sign comes from the top bit of the inverted code.
    int magnitude = ((u & 0x0F) << 3) + 0x84;
    magnitude <<= (u & 0x70) >> 4;
    return static_cast<int16_t>((u & 0x80) != 0 ? 0x84 - magnitude : magnitude - 0x84);
}

int16_t ALawToLinear(uint8_t code) noexcept
{
    const int a = code ^ 0x55;
    // Trace: code 0xD5 becomes 0x80, giving magnitude 1 and segment 0, so 8; the set top bit makes
    // the result +8.
    int magnitude = (a & 0x0F) * 2 + 1;
    const int segment = (a & 0x70) >> 4;
    magnitude = segment != 0 ? (magnitude + 32) << (segment + 2) : magnitude << 3;
    return static_cast<int16_t>((a & 0x80) != 0 ? magnitude : -magnitude);
}

int32_t FloatToInt32(double value) noexcept
{
    // NaN is the only value unequal to itself; it becomes 0.
    if (value != value)
        return 0;
    const double scaled = value * 2147483648.0; // exact: a power of two
    // 0.5 gives 1073741824, and 1.0 gives 2147483648, which is held to INT32_MAX.
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(std::nearbyint(scaled));
}

SoundConverter::SoundConverter(const SoundDescription& description) : description_(description) {}

void SoundConverter::Reset() noexcept
{
    for (ImaChannel& channel : ima_)
        channel = ImaChannel();
}

void SoundConverter::BufferSizes(uint32_t targetBytes, uint32_t& inputFrames, uint32_t& inputBytes,
                                 uint32_t& outputBytes) const noexcept
{
    // Only whole packets count: a 1000-byte target with 34-byte packets gives 29 packets and 986
    // input bytes.
    const uint32_t packets = description_.bytesPerPacket != 0 ? targetBytes / description_.bytesPerPacket : 0;
    inputFrames = packets * description_.framesPerPacket;
    inputBytes = packets * description_.bytesPerPacket;
    outputBytes = packets * description_.OutputBytesPerPacket();
}

bool SoundConverter::Convert(const uint8_t* input, size_t inputBytes, uint32_t frames, uint8_t* output,
                             size_t outputCapacity, uint32_t& outputFrames, uint32_t& outputBytes)
{
    outputFrames = 0;
    outputBytes = 0;
    const size_t inPacket = description_.bytesPerPacket;
    const size_t outPacket = description_.OutputBytesPerPacket();
    if (inPacket == 0 || outPacket == 0 || input == nullptr || output == nullptr)
        return false;
    // The count is the least of what the frames, the input and the output allow. At 64 frames and
    // 34 bytes per packet, 200 frames allow 3 and 68 input bytes allow 2, so 2 packets and 128
    // frames are converted.
    size_t packets = frames / description_.framesPerPacket;
    if (packets > inputBytes / inPacket)
        packets = inputBytes / inPacket;
    if (packets > outputCapacity / outPacket)
        packets = outputCapacity / outPacket;
    for (size_t i = 0; i < packets; ++i)
        ConvertPacket(input + i * inPacket, output + i * outPacket);
    outputFrames = static_cast<uint32_t>(packets * description_.framesPerPacket);
    outputBytes = static_cast<uint32_t>(packets * outPacket);
    // False when not even one packet fits.
    return packets > 0;
}

void SoundConverter::ConvertPacket(const uint8_t* in, uint8_t* out)
{
    const SoundDescription& d = description_;
    // For example, 24-bit samples take 3 bytes and flip bit 23.
    const int bytes = d.codedBits / 8;
    switch (d.coding) {
    case SoundCoding::Integer:
        for (int c = 0; c < d.channels; ++c) {
            uint32_t value = static_cast<uint32_t>(GetCoded(in, bytes, d.bigEndian));
            // Delivered PCM is unsigned at 8 bits and signed above.
            const bool flip = bytes == 1 ? d.signedSamples : !d.signedSamples;
            if (flip)
                value ^= 1u << (d.codedBits - 1);
            PutLittle(out, value, bytes);
        }
        break;
    case SoundCoding::Float:
        for (int c = 0; c < d.channels; ++c) {
            const uint64_t bits = GetCoded(in, bytes, d.bigEndian);
            double value;
            if (bytes == 4) {
                const uint32_t narrow = static_cast<uint32_t>(bits);
                float single;
                std::memcpy(&single, &narrow, sizeof single);
                value = single;
            } else {
                // An 8-byte code holds a double's bit pattern, which is copied rather than
                // converted.
                std::memcpy(&value, &bits, sizeof value);
            }
            PutLittle(out, static_cast<uint32_t>(FloatToInt32(value)), 4);
        }
        break;
    case SoundCoding::MuLaw:
    case SoundCoding::ALaw:
        for (int c = 0; c < d.channels; ++c) {
            const int16_t value = d.coding == SoundCoding::MuLaw ? MuLawToLinear(*in++) : ALawToLinear(*in++);
            PutLittle(out, static_cast<uint16_t>(value), 2);
        }
        break;
    case SoundCoding::Ima4:
        ConvertIma4Packet(in, out);
        break;
    }
}

void SoundConverter::ConvertIma4Packet(const uint8_t* in, uint8_t* out)
{
    const int channels = description_.channels;
    for (int c = 0; c < channels; ++c) {
        // Each channel has its own 34-byte block in the packet, one after another.
        const uint8_t* packet = in + c * kImaPacketBytes;
        ImaChannel& state = ima_[c];
        // The header is big-endian and signed: its top nine bits are the predictor and its low
        // seven the step index. For example, 0x1234 gives predictor 0x1200 and index 0x34.
        const int header = static_cast<int16_t>((packet[0] << 8) | packet[1]);
        const int stepIndex = header & 0x7F;
        const int predictor = header & ~0x7F;
        const int distance = predictor > state.predictor ? predictor - state.predictor : state.predictor - predictor;
        // State from the previous packet carries on unless the header's step index differs or its
        // predictor lies more than 0x7F away.
        if (stepIndex != state.stepIndex || distance > 0x7F) {
            state.stepIndex = stepIndex;
            state.predictor = predictor;
        }
        // A seven-bit header index can exceed 88, so it is held to the step table's end.
        state.stepIndex = Clamp(state.stepIndex, 0, 88);
        for (int n = 0; n < 64; ++n) {
            // Low nibble first: byte 2 holds codes 0 and 1.
            const int code = (packet[2 + n / 2] >> ((n % 2) * 4)) & 0x0F;
            const int step = kImaSteps[state.stepIndex];
            // With a step of 16 and code 5, the difference is 2 + 16 + 4 = 22. It is added because
            // bit 8 is clear.
            int difference = step >> 3;
            if (code & 4)
                difference += step;
            if (code & 2)
                difference += step >> 1;
            if (code & 1)
                difference += step >> 2;
            state.predictor = Clamp(state.predictor + ((code & 8) != 0 ? -difference : difference), -32768, 32767);
            state.stepIndex = Clamp(state.stepIndex + kImaIndexChange[code & 7], 0, 88);
            // Channels are interleaved: sample n of channel c goes to frame n, slot c, as two
            // little-endian bytes.
            uint8_t* sample = out + (static_cast<size_t>(n) * channels + c) * 2;
            sample[0] = static_cast<uint8_t>(state.predictor);
            sample[1] = static_cast<uint8_t>(state.predictor >> 8);
        }
    }
}

} // namespace ReelMedia
