#pragma once
// The fields of a video sample description (one stsd entry of a video track) that decoding needs.
#include <cstdint>
#include <vector>

namespace ReelMedia {

struct VideoDescription {
    uint32_t format = 0;  // four-character code of the compression
    uint16_t width = 0;   // of the coded pictures, in pixels
    uint16_t height = 0;
    uint16_t depth = 0;   // bits per pixel (the Animation and raw formats depend on it)
    std::vector<uint8_t> bytes; // the whole entry, its size and format included

    // False when the entry is too short for the fields above or names an empty picture.
    bool Parse(const std::vector<uint8_t>& entry);
};

} // namespace ReelMedia
