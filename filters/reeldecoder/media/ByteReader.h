#pragma once
// Bounds-checked reading of big-endian values from a block of bytes that came from a file.
//
// Every read past the end yields zero and leaves the reader failed, so a parser reads a whole
// record and asks once at its end whether the record was complete.
#include <cstddef>
#include <cstdint>

namespace ReelMedia {

class ByteReader {
public:
    ByteReader(const uint8_t* data, size_t size) noexcept : data_(data), size_(size) {}

    uint8_t U8() noexcept { return Has(1) ? data_[position_++] : Fail<uint8_t>(); }
    uint16_t U16() noexcept
    {
        if (!Has(2))
            return Fail<uint16_t>();
        const uint8_t* p = data_ + position_;
        position_ += 2;
        return static_cast<uint16_t>((p[0] << 8) | p[1]);
    }
    uint32_t U32() noexcept
    {
        if (!Has(4))
            return Fail<uint32_t>();
        const uint8_t* p = data_ + position_;
        position_ += 4;
        return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
               (static_cast<uint32_t>(p[2]) << 8) | p[3];
    }
    uint64_t U64() noexcept
    {
        uint64_t high = U32();
        return (high << 32) | U32();
    }
    int16_t S16() noexcept { return static_cast<int16_t>(U16()); }
    int32_t S32() noexcept { return static_cast<int32_t>(U32()); }

    void Skip(size_t count) noexcept
    {
        if (Has(count))
            position_ += count;
        else
            Fail<int>();
    }

    // The bytes at the current position, when `count` of them remain; null otherwise.
    const uint8_t* Take(size_t count) noexcept
    {
        if (!Has(count))
            return Fail<const uint8_t*>();
        const uint8_t* p = data_ + position_;
        position_ += count;
        return p;
    }

    size_t Remaining() const noexcept { return size_ - position_; }
    size_t Position() const noexcept { return position_; }
    bool Failed() const noexcept { return failed_; }

private:
    bool Has(size_t count) const noexcept { return !failed_ && count <= size_ - position_; }
    template <typename T>
    T Fail() noexcept
    {
        failed_ = true;
        return T();
    }

    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
    bool failed_ = false;
};

} // namespace ReelMedia
