#include "SoundDescription.h"

#include <cstring>

#include "Atom.h"
#include "ByteReader.h"
#include "FourCC.h"

namespace ReelMedia {
namespace {

// Wider than any layout a movie carries; more is taken for a damaged or hostile entry.
constexpr int kMostChannels = 8;
constexpr double kHighestRate = 384000.0;

// Offsets within the entry: the version 0 fields end at 36, version 1 adds four 32-bit
// fields, version 2 replaces them with its own block whose size it gives.
constexpr size_t kVersion0Size = 36;
constexpr size_t kVersion1Size = 52;
constexpr size_t kVersion2Size = 72;

// Flags of a version 2 'lpcm' entry.
constexpr uint32_t kFlagFloat = 1;
constexpr uint32_t kFlagBigEndian = 2;
constexpr uint32_t kFlagSigned = 4;
constexpr uint32_t kFlagNonInterleaved = 32;

double ReadDouble(ByteReader& reader)
{
    const uint64_t bits = reader.U64();
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

bool SoundDescription::Parse(const std::vector<uint8_t>& entry)
{
    ByteReader reader(entry.data(), entry.size());
    reader.Skip(4);
    format = reader.U32();
    reader.Skip(6 + 2); // reserved, data reference index
    version = reader.U16();
    reader.Skip(2 + 4); // revision, vendor
    channelField = reader.U16();
    sampleSizeField = reader.U16();
    compressionId = reader.S16();
    reader.Skip(2); // packet size
    rateField = reader.U32();
    if (reader.Failed() || version > 2)
        return false;
    channels = channelField;
    sampleRate = static_cast<long>(rateField >> 16);
    size_t fieldsEnd = version == 0 ? kVersion0Size : kVersion1Size;
    if (version == 2) {
        if (!ReadVersion2(entry.data() + kVersion0Size, entry.size() - kVersion0Size))
            return false;
        ByteReader size(entry.data() + kVersion0Size, entry.size() - kVersion0Size);
        fieldsEnd = size.U32(); // the block's size counts from the entry's start
        if (fieldsEnd < kVersion2Size)
            return false;
    }
    if (fieldsEnd > entry.size())
        return false;
    return ReadExtensions(entry.data() + fieldsEnd, entry.size() - fieldsEnd) && Settle();
}

bool SoundDescription::ReadVersion2(const uint8_t* fields, size_t size)
{
    ByteReader reader(fields, size);
    reader.Skip(4); // the block's size
    const double rate = ReadDouble(reader);
    const uint32_t channelCount = reader.U32();
    reader.Skip(4); // always 0x7F000000
    const uint32_t bitsPerChannel = reader.U32();
    const uint32_t flags = reader.U32();
    const uint32_t bytesPerPacket = reader.U32();
    const uint32_t framesPerPacket = reader.U32();
    if (reader.Failed() || !(rate >= 1.0 && rate <= kHighestRate) || channelCount > kMostChannels)
        return false;
    sampleRate = static_cast<long>(rate);
    channels = static_cast<int>(channelCount);
    if (format != FourCC("lpcm"))
        return true;
    // An 'lpcm' entry is described by its flags; one frame a packet, of the size it names.
    if (framesPerPacket != 1 || !SettleLinear(flags, bitsPerChannel))
        return false;
    return bytesPerPacket == this->bytesPerPacket;
}

bool SoundDescription::ReadExtensions(const uint8_t* data, size_t size)
{
    // Extensions are atoms; muxers end them with a zero terminator or padding, which ends the
    // walk. An atom that reaches past the entry refuses the entry.
    AtomWalker walker(data, 0, size);
    Atom atom;
    while (walker.Next(atom)) {
        if (atom.type != FourCC("wave"))
            continue;
        waveExtension.assign(data + atom.payload, data + atom.end);
        AtomWalker inner(waveExtension.data(), 0, waveExtension.size());
        Atom child;
        if (inner.Find(FourCC("enda"), child)) {
            ByteReader value(waveExtension.data() + child.payload, static_cast<size_t>(child.PayloadSize()));
            littleEndianMark_ = value.U16() == 1 && !value.Failed();
        }
    }
    return !walker.Faulty();
}

bool SoundDescription::SettleLinear(uint32_t flags, uint32_t bitsPerChannel)
{
    if ((flags & kFlagNonInterleaved) != 0 || bitsPerChannel % 8 != 0)
        return false;
    codedBits = static_cast<int>(bitsPerChannel);
    bigEndian = (flags & kFlagBigEndian) != 0;
    if ((flags & kFlagFloat) != 0) {
        coding = SoundCoding::Float;
        if (codedBits != 32 && codedBits != 64)
            return false;
    } else {
        coding = SoundCoding::Integer;
        signedSamples = (flags & kFlagSigned) != 0;
        if (codedBits < 8 || codedBits > 32)
            return false;
    }
    bytesPerPacket = static_cast<uint32_t>(channels * codedBits / 8);
    return true;
}

bool SoundDescription::Settle()
{
    if (channels < 1 || channels > kMostChannels || sampleRate < 1 || sampleRate > kHighestRate)
        return false;
    const bool little = littleEndianMark_;
    switch (format) {
    case FourCC("twos"):
    case FourCC("sowt"):
        if (sampleSizeField != 8 && sampleSizeField != 16)
            return false;
        coding = SoundCoding::Integer;
        codedBits = sampleSizeField;
        bigEndian = format == FourCC("twos");
        break;
    case FourCC("raw "):
        if (sampleSizeField != 8)
            return false;
        coding = SoundCoding::Integer;
        codedBits = 8;
        signedSamples = false;
        break;
    case FourCC("in24"):
    case FourCC("in32"):
        coding = SoundCoding::Integer;
        codedBits = format == FourCC("in24") ? 24 : 32;
        bigEndian = !little;
        break;
    case FourCC("fl32"):
    case FourCC("fl64"):
        coding = SoundCoding::Float;
        codedBits = format == FourCC("fl32") ? 32 : 64;
        bigEndian = !little;
        break;
    case FourCC("ulaw"):
    case FourCC("alaw"):
        coding = format == FourCC("ulaw") ? SoundCoding::MuLaw : SoundCoding::ALaw;
        codedBits = 8;
        break;
    case FourCC("ima4"):
        coding = SoundCoding::Ima4;
        framesPerPacket = 64;
        bytesPerPacket = static_cast<uint32_t>(34 * channels);
        outputBits = 16;
        return true;
    case FourCC("lpcm"):
        if (version != 2)
            return false; // its layout lives in the version 2 fields
        break;
    default:
        return false; // nothing here converts it: the track is not usable
    }
    framesPerPacket = 1;
    bytesPerPacket = static_cast<uint32_t>(channels * codedBits / 8);
    switch (coding) {
    case SoundCoding::Integer: outputBits = codedBits; break;
    case SoundCoding::Float: outputBits = 32; break;
    default: outputBits = 16; break;
    }
    return true;
}

} // namespace ReelMedia
