/*
 * Decodes atom headers and walks sibling atoms in a block held in memory. AtomWalker passes at
 * most 16 bytes at each position to ReadAtomHeader and then steps to that atom's end.
 */
#include "Atom.h"

#include "ByteReader.h"

namespace ReelMedia {

AtomHeaderResult ReadAtomHeader(const uint8_t* bytes, size_t available, uint64_t start,
                                uint64_t parentEnd, Atom& atom)
{
    if (start >= parentEnd || parentEnd - start < 8 || available < 8)
        return AtomHeaderResult::End;
    const uint64_t room = parentEnd - start;
    ByteReader reader(bytes, available);
    uint64_t size = reader.U32();
    atom.type = reader.U32();
    uint64_t header = 8;
    if (size == 1) {
        size = reader.U64();
        header = 16;
        if (reader.Failed())
            return AtomHeaderResult::Faulty;
    } else if (size == 0) {
        // A size of 0 takes the rest of the parent: start 100 in a parent ending at 1000 gives
        // size 900.
        size = room;
    }
    if (size < header || size > room)
        return AtomHeaderResult::Faulty;
    atom.start = start;
    atom.payload = start + header;
    atom.end = start + size;
    return AtomHeaderResult::Complete;
}

bool AtomWalker::Next(Atom& atom) noexcept
{
    if (faulty_ || position_ >= end_)
        return false;
    const uint64_t left = end_ - position_;
    const size_t available = left < 16 ? static_cast<size_t>(left) : 16;
    switch (ReadAtomHeader(data_ + position_, available, position_, end_, atom)) {
    case AtomHeaderResult::Complete:
        position_ = atom.end;
        return true;
    case AtomHeaderResult::End:
        // Jumping to the end makes every later call return false without reading.
        position_ = end_;
        return false;
    case AtomHeaderResult::Faulty:
        break;
    }
    // The fault is sticky, so every later call returns false at once.
    faulty_ = true;
    return false;
}

bool AtomWalker::Find(uint32_t type, Atom& atom) noexcept
{
    // The search goes on from the walker's current position and consumes the match, so a second
    // call finds the next atom of that type.
    while (Next(atom)) {
        if (atom.type == type)
            return true;
    }
    return false;
}

} // namespace ReelMedia
