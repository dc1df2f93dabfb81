#pragma once
// Reading the full atoms of a sample table: a version and flags, an entry count, the entries.
#include <cstddef>
#include <cstdint>

#include "Atom.h"
#include "ByteReader.h"

namespace ReelMedia {

// A full atom's payload after its version and flags, and the entry count that follows them.
inline ByteReader TableReader(const uint8_t* data, const Atom& atom, uint32_t& count)
{
    ByteReader reader(data + atom.payload, static_cast<size_t>(atom.PayloadSize()));
    reader.Skip(4);
    count = reader.U32();
    return reader;
}

// True when `count` entries of `entrySize` bytes fit in what the reader has left.
inline bool EntriesFit(const ByteReader& reader, uint32_t count, size_t entrySize)
{
    return !reader.Failed() && count <= reader.Remaining() / entrySize;
}

} // namespace ReelMedia
