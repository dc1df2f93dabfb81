/*
 * Writes a file's new contents under a temporary name beside its destination. PutInPlace moves
 * them over the destination; otherwise the destructor deletes them, so a failure before that
 * leaves the destination unchanged.
 */
#include "StagedFile.h"

#include "FullPath.h"
#include "ToolError.h"
#include "common/Text.h"

#include <windows.h>

namespace NorvaneTool {

StagedFile::StagedFile(const std::wstring& destination) : destination_(destination)
{
    // The temporary file goes in the destination's own folder, so the final move stays within one
    // volume.
    const std::wstring folder = Common::FolderOf(FullPath(destination));
    wchar_t name[MAX_PATH] = {};
    if (!::GetTempFileNameW(folder.c_str(), L"nvt", 0, name))
        throw ToolError::FromSystem(L"cannot create a file in '" + folder + L"'", ::GetLastError());
    path_ = name;
}

StagedFile::~StagedFile()
{
    if (path_.empty())
        return;
    // A copy of a read-only file is read-only too, and could not be deleted.
    ::SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL);
    ::DeleteFileW(path_.c_str());
}

void StagedFile::PutInPlace()
{
    if (!::MoveFileExW(path_.c_str(), destination_.c_str(), MOVEFILE_REPLACE_EXISTING))
        throw ToolError::FromSystem(L"cannot write '" + destination_ + L"'", ::GetLastError());
    // An empty path tells the destructor there is nothing left to delete.
    path_.clear();
}

} // namespace NorvaneTool
