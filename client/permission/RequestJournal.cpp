/*
 * Appends request lines to the journal file as UTF-8. Open creates or reopens the file for
 * appending, and Record adds CR LF to each wide line, converts it, and writes it under the lock,
 * so the writes of concurrent connection threads are serialized.
 */
#include "RequestJournal.h"

#include <windows.h>

#include <vector>

namespace PermissionManager {

bool RequestJournal::Open(const std::wstring& path)
{
    // OPEN_ALWAYS keeps what the file already holds, and FILE_APPEND_DATA makes every write land
    // at its end.
    file_.Reset(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
    return IsOpen();
}

bool RequestJournal::IsOpen() const
{
    return static_cast<bool>(file_);
}

void RequestJournal::Record(const std::wstring& line)
{
    if (!file_)
        return;
    const std::wstring text = line + L"\r\n";
    const int bytes = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                            nullptr, nullptr);
    // A line that cannot be converted is dropped without a trace.
    if (bytes <= 0)
        return;
    std::vector<char> utf8(bytes);
    ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), utf8.data(), bytes, nullptr,
                          nullptr);
    const std::lock_guard<std::mutex> guard(lock_);
    DWORD written = 0;
    ::WriteFile(file_.Get(), utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

} // namespace PermissionManager
