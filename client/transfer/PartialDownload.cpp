/*
 * Keeps a four-line text note next to a partial download so a later run can resume it: Save writes
 * the remote name, expected size, expected CRC and validator, Validator reads the note back and
 * returns the validator only when the first three fields still match the file being fetched, and
 * Remove deletes the note. Each call opens its own file manager, and none of them keeps state
 * beyond the note's path, so the calls may come in any order.
 */
#include "PartialDownload.h"

#include "files/IClientFileManager.h"

#include <algorithm>
#include <memory>
#include <vector>

namespace {

using PermissionManager::IClientFileManager;

// Far more than a note holds: a remote path, two numbers and a header value.
const DWORD kNoteCapacity = 16384;

// The returned manager is owned here and released when the pointer goes out of scope.
std::unique_ptr<IClientFileManager> NewFileManager()
{
    return std::unique_ptr<IClientFileManager>(PermissionManager::CreateFileManager());
}

// The lines of `text`, each ended by a line feed; what follows the last one is not a line.
std::vector<std::wstring> Lines(const std::wstring& text)
{
    // Example: "a\nb\n" gives "a" and "b"; "a\nb" gives only "a", because the unterminated tail is
    // dropped.
    std::vector<std::wstring> lines;
    std::wstring::size_type start = 0, end;
    while ((end = text.find(L'\n', start)) != std::wstring::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

} // namespace

// For "C:\app\x.dll" the note is "C:\app\x.dll.part-info".
PartialDownload::PartialDownload(const std::wstring& localPath) : infoPath_(localPath + L".part-info")
{
}

// One field a line, UTF-16LE as every text the client keeps; a header value holds no line break.
std::wstring PartialDownload::Text(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc,
                                   const std::wstring& validator) const
{
    // Example: ("x.dll", 1200, 77, "v") gives "x.dll\n1200\n77\nv\n", the four lines Validator
    // expects.
    return remoteName + L"\n" + std::to_wstring(expectedSize) + L"\n" + std::to_wstring(expectedCrc) + L"\n" +
           validator + L"\n";
}

std::wstring PartialDownload::Validator(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc) const
{
    const std::unique_ptr<IClientFileManager> files = NewFileManager();
    if (!files->Open(infoPath_, GENERIC_READ, OPEN_EXISTING, 0))
        return std::wstring();
    // The buffer holds kNoteCapacity bytes, which is 8192 wide characters.
    std::vector<wchar_t> note(kNoteCapacity / sizeof(wchar_t));
    const DWORD count = files->Read(note.data(), kNoteCapacity);
    files->Close();
    // The byte count is halved into characters; a trailing odd byte is dropped.
    const std::wstring text(note.data(), std::min<DWORD>(count, kNoteCapacity) / sizeof(wchar_t));
    const std::vector<std::wstring> fields = Lines(text);
    // Exactly four lines are required, and size and CRC are compared as the decimal text Text
    // writes, so a note left for another size, CRC or file name yields an empty validator.
    if (fields.size() != 4 || fields[0] != remoteName || fields[1] != std::to_wstring(expectedSize) ||
        fields[2] != std::to_wstring(expectedCrc))
        return std::wstring();
    return fields[3];
}

bool PartialDownload::Save(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc,
                           const std::wstring& validator) const
{
    const std::wstring text = Text(remoteName, expectedSize, expectedCrc, validator);
    const std::unique_ptr<IClientFileManager> files = NewFileManager();
    // CREATE_ALWAYS replaces any earlier note for this file.
    if (!files->Open(infoPath_, GENERIC_WRITE, CREATE_ALWAYS, 0))
        return false;
    const bool written =
        files->Write(text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t))) != FALSE;
    files->Close();
    // A failed write removes the note so that no truncated note is left to be matched later.
    if (!written)
        Remove();
    return written;
}

void PartialDownload::Remove() const
{
    const std::unique_ptr<IClientFileManager> files = NewFileManager();
    // Only an existing note is deleted, so calling Remove when there is none does nothing.
    if (files->GetAttributes(infoPath_) != INVALID_FILE_ATTRIBUTES)
        files->RemoveFile(infoPath_);
}
