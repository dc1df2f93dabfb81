/*
 * Opens a movie file for shared reading and reads bytes from it at 64-bit offsets. TopLevelAtoms
 * walks the atom headers from offset 0, and each atom's end is where the next one starts. ReadAt
 * and TopLevelAtoms are both bounded by the size that Open records, so Open must succeed before
 * either is used.
 */
#include "MovieFile.h"

namespace ReelMedia {

bool MovieFile::Open(const std::wstring& path)
{
    HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return false;
    // The handle is owned before the size query, so it is still closed if GetFileSizeEx fails.
    handle_.reset(handle);
    LARGE_INTEGER size = {};
    if (!::GetFileSizeEx(handle, &size) || size.QuadPart < 0)
        return false;
    size_ = static_cast<uint64_t>(size.QuadPart);
    return true;
}

bool MovieFile::ReadAt(uint64_t offset, void* buffer, size_t count) const
{
    // offset is checked before size_ - offset is computed, so the subtraction cannot wrap. For
    // example, with size 100, offset 90 and count 20, the read is refused because 20 > 10.
    if (!handle_ || offset > size_ || count > size_ - offset)
        return false;
    auto* bytes = static_cast<uint8_t*>(buffer);
    while (count > 0) {
        OVERLAPPED where = {};
        where.Offset = static_cast<DWORD>(offset);
        where.OffsetHigh = static_cast<DWORD>(offset >> 32);
        // Reads are split into pieces of at most 0x10000000 bytes so each count fits a DWORD. A
        // read of 0 bytes ends the loop with false instead of spinning forever.
        const DWORD chunk = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
        DWORD read = 0;
        if (!::ReadFile(handle_.get(), bytes, chunk, &read, &where) || read == 0)
            return false;
        bytes += read;
        offset += read;
        count -= read;
    }
    return true;
}

bool MovieFile::TopLevelAtoms(std::vector<Atom>& atoms) const
{
    atoms.clear();
    uint64_t position = 0;
    while (position < size_) {
        uint8_t header[16] = {};
        const uint64_t left = size_ - position;
        // Near the end of the file fewer than 16 bytes may remain. Only those bytes are read, so
        // ReadAt does not refuse, and ReadAtomHeader is told how many are valid.
        const size_t available = left < sizeof header ? static_cast<size_t>(left) : sizeof header;
        if (!ReadAt(position, header, available))
            return false;
        Atom atom;
        switch (ReadAtomHeader(header, available, position, size_, atom)) {
        case AtomHeaderResult::Complete:
            atoms.push_back(atom);
            position = atom.end;
            break;
        case AtomHeaderResult::End:
            return true;
        case AtomHeaderResult::Faulty:
            return false;
        }
    }
    return true;
}

} // namespace ReelMedia
