#pragma once
// The atoms of a QuickTime movie file: a size, a four-character type, and a payload that may
// itself be a sequence of atoms.
#include <cstddef>
#include <cstdint>

namespace ReelMedia {

// One atom's place, in bytes from the start of whatever holds it (the file or a parent's copy).
struct Atom {
    uint32_t type = 0;
    uint64_t start = 0;   // first byte of the header
    uint64_t payload = 0; // first byte after the header
    uint64_t end = 0;     // one past the last byte

    uint64_t PayloadSize() const noexcept { return end - payload; }
};

enum class AtomHeaderResult {
    Complete, // `atom` holds the header
    End,      // fewer than 8 bytes remain: nothing more to read (padding is allowed there)
    Faulty,   // the size is smaller than its header or reaches past the parent's end
};

// Decodes the header at `start` from the first `available` bytes there (16 suffice), checking
// the size against the parent that ends at `parentEnd`. A size of 0 means "to the parent's
// end"; a size of 1 means that a 64-bit size follows the type.
AtomHeaderResult ReadAtomHeader(const uint8_t* bytes, size_t available, uint64_t start,
                                uint64_t parentEnd, Atom& atom);

// Walks the atoms that follow one another from `begin` to `end` in a block held in memory.
class AtomWalker {
public:
    AtomWalker(const uint8_t* data, uint64_t begin, uint64_t end) noexcept
        : data_(data), position_(begin), end_(end)
    {
    }
    // Within a parent atom of the same block.
    AtomWalker(const uint8_t* data, const Atom& parent) noexcept
        : AtomWalker(data, parent.payload, parent.end)
    {
    }

    // The next atom; false at the end and when an atom does not fit (then Faulty() is true).
    bool Next(Atom& atom) noexcept;
    bool Faulty() const noexcept { return faulty_; }

    // The first child of the given type; false when there is none or the walk met a fault.
    bool Find(uint32_t type, Atom& atom) noexcept;

private:
    const uint8_t* data_;
    uint64_t position_;
    uint64_t end_;
    bool faulty_ = false;
};

} // namespace ReelMedia
