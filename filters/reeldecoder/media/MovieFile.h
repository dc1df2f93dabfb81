#pragma once
// A movie file opened for reading: its size, reads at an offset, and the atoms at its top level.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Atom.h"

namespace ReelMedia {

class MovieFile {
public:
    // Opens the file for reading, letting others read it too; false when it cannot be opened.
    bool Open(const std::wstring& path);

    uint64_t Size() const noexcept { return size_; }

    // Reads exactly `count` bytes at `offset`; false when they are not all in the file.
    bool ReadAt(uint64_t offset, void* buffer, size_t count) const;

    // The atoms that make up the file, in order; false when one of them reaches past the end.
    bool TopLevelAtoms(std::vector<Atom>& atoms) const;

private:
    struct Closer {
        void operator()(void* handle) const noexcept { ::CloseHandle(handle); }
    };
    std::unique_ptr<void, Closer> handle_;
    uint64_t size_ = 0;
};

} // namespace ReelMedia
