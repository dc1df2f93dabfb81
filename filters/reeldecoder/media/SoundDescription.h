#pragma once
// A sound sample description (one stsd entry of a sound track), versions 0, 1 and 2, with its
// "wave" extension, and what it means for decoding: the coded layout of the track's bytes and
// the little-endian PCM they convert to.
//
// Parse refuses entries that are too short, absurd (no channels or hundreds of them, a rate of
// 0, sample sizes that do not match the format) or of a format this layer cannot convert.
#include <cstdint>
#include <vector>

namespace ReelMedia {

enum class SoundCoding {
    Integer,  // linear PCM: 8-bit unsigned or signed, 16/24/32-bit signed, either byte order
    Float,    // IEEE floats of 32 or 64 bits, either byte order
    MuLaw,    // G.711 mu-law, one byte a sample
    ALaw,     // G.711 A-law, one byte a sample
    Ima4,     // QuickTime's IMA ADPCM: per channel 34-byte packets of 64 samples
};

struct SoundDescription {
    // The entry's own fields, as stored.
    uint32_t format = 0;
    uint16_t version = 0;
    uint16_t channelField = 0;
    uint16_t sampleSizeField = 0;
    int16_t compressionId = 0;
    uint32_t rateField = 0; // 16.16 fixed point
    std::vector<uint8_t> waveExtension; // the "wave" atom's payload; empty when there is none

    // What the bytes are and what they become.
    SoundCoding coding = SoundCoding::Integer;
    int channels = 0;
    long sampleRate = 0;          // frames per second (a version 2 entry's own rate)
    int codedBits = 0;            // bits of one coded sample (Integer and Float)
    bool bigEndian = true;        // coded byte order (Integer and Float)
    bool signedSamples = true;    // Integer: signed (8-bit 'raw ' is unsigned)
    uint32_t framesPerPacket = 1; // frames in one packet of all channels
    uint32_t bytesPerPacket = 0;  // bytes of that packet
    int outputBits = 0;           // bits of one delivered PCM sample: 8 (unsigned), 16, 24 or 32

    // False when the entry cannot be read or converted (see above).
    bool Parse(const std::vector<uint8_t>& entry);

    uint32_t OutputBytesPerFrame() const noexcept { return static_cast<uint32_t>(channels * outputBits / 8); }
    uint32_t OutputBytesPerPacket() const noexcept { return framesPerPacket * OutputBytesPerFrame(); }

private:
    bool ReadExtensions(const uint8_t* data, size_t size);
    bool ReadVersion2(const uint8_t* fields, size_t size);
    bool Settle();
    bool SettleLinear(uint32_t lpcmFlags, uint32_t bitsPerChannel);
    bool littleEndianMark_ = false; // an 'enda' atom of 1 in the extension
};

} // namespace ReelMedia
