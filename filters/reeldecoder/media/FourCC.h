#pragma once
// Four-character codes as QuickTime files store them: the first character in the high byte.
#include <cstdint>
#include <string>

namespace ReelMedia {

constexpr uint32_t FourCC(const char (&code)[5]) noexcept
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8) |
           static_cast<uint32_t>(static_cast<uint8_t>(code[3]));
}

inline std::string FourCCText(uint32_t code)
{
    std::string text(4, ' ');
    for (int i = 0; i < 4; ++i)
        text[i] = static_cast<char>((code >> (24 - 8 * i)) & 0xFF);
    return text;
}

// The media types of the tracks the filter asks for.
constexpr uint32_t kVideoMediaType = FourCC("vide");
constexpr uint32_t kSoundMediaType = FourCC("soun");

} // namespace ReelMedia
