#pragma once
// Our sound converter: turns a sound track's stored bytes into little-endian PCM of the same
// channel count and rate (see SoundDescription for what each format becomes). It converts whole
// packets only, never reads past the input it is given and never writes past its output area.
//
// 'ima4' keeps each channel's predictor and step from one packet to the next, as QuickTime's
// decoder does: a packet header that agrees with the running state (same step, predictor within
// its 7 dropped bits) continues it; any other header restarts the channel from the header.
#include <cstddef>
#include <cstdint>

#include "SoundDescription.h"

namespace ReelMedia {

class SoundConverter {
public:
    explicit SoundConverter(const SoundDescription& description);

    // For an input of at most `targetBytes`: the frames and bytes of the whole packets that fit,
    // and the bytes they convert to. All 0 when not even one packet fits.
    void BufferSizes(uint32_t targetBytes, uint32_t& inputFrames, uint32_t& inputBytes,
                     uint32_t& outputBytes) const noexcept;

    // Converts up to `frames` frames (whole packets) from the first `inputBytes` of `input`
    // into `output`, as many packets as both the input and `outputCapacity` hold. False when
    // the call gives nothing to convert.
    bool Convert(const uint8_t* input, size_t inputBytes, uint32_t frames, uint8_t* output,
                 size_t outputCapacity, uint32_t& outputFrames, uint32_t& outputBytes);

    // Forgets the running ADPCM state, as after opening.
    void Reset() noexcept;

    const SoundDescription& Description() const noexcept { return description_; }

private:
    void ConvertPacket(const uint8_t* in, uint8_t* out);
    void ConvertIma4Packet(const uint8_t* in, uint8_t* out);

    SoundDescription description_;
    struct ImaChannel {
        int predictor = 0;
        int stepIndex = 0;
    };
    ImaChannel ima_[8];
};

// The single-sample conversions, also used by the tests' own checks.
int16_t MuLawToLinear(uint8_t code) noexcept;
int16_t ALawToLinear(uint8_t code) noexcept;
// A float sample in [-1, 1] as a 32-bit integer: round to nearest (ties to even) of x * 2^31,
// saturated at both ends; NaN gives 0.
int32_t FloatToInt32(double value) noexcept;

} // namespace ReelMedia
