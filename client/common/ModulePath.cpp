/*
 * Finds the full path of the running executable and its folder, retrying with a larger buffer
 * until the name fits.
 */
#include "ModulePath.h"

#include "Text.h"

#include <windows.h>

#include <vector>

namespace Common {

std::wstring ModulePath()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return std::wstring();
        // A length equal to the buffer size means the name was cut, so the buffer doubles (260,
        // 520, 1040 units) and the call is repeated.
        if (length < buffer.size())
            return std::wstring(buffer.data(), length);
        buffer.resize(buffer.size() * 2);
    }
}

std::wstring ModuleFolder()
{
    return FolderOf(ModulePath());
}

} // namespace Common
