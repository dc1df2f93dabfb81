#include "VideoDescription.h"

#include "ByteReader.h"

namespace ReelMedia {
namespace {

// Larger pictures than this are refused: their frame buffers would not fit a 32-bit process.
constexpr uint16_t kLargestSide = 8192;

} // namespace

bool VideoDescription::Parse(const std::vector<uint8_t>& entry)
{
    ByteReader reader(entry.data(), entry.size());
    reader.Skip(4);
    format = reader.U32();
    reader.Skip(6 + 2 + 2 + 2 + 4 + 4 + 4); // reserved, data reference, version, revision, vendor, qualities
    width = reader.U16();
    height = reader.U16();
    reader.Skip(4 + 4 + 4 + 2 + 32); // resolutions, data size, frame count, compressor name
    depth = reader.U16();
    reader.Skip(2); // colour table id
    bytes = entry;
    return !reader.Failed() && width > 0 && height > 0 && width <= kLargestSide &&
           height <= kLargestSide;
}

} // namespace ReelMedia
