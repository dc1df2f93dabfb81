/*
 * Carries out file, folder, registry, COM registration and zip extraction requests directly
 * through Win32 and shell calls, with the process's own rights. One file at a time is held in
 * file_: Open closes any earlier file and records its size, Read delivers bytes only up to that
 * size while advancing readPosition_, and Write, SetTimes and Close act on the same handle.
 * Writing opens, copies and moves first create the destination folder through EnsureFolderOf and
 * MakeDirectories, and MakeDirectories also serves zip extraction as its folder callback. Registry
 * paths are split into a root key and a subkey, then dispatched by an action word.
 */
#include "StandardFileManagement.h"

#include "ZipExtraction.h"

#include "common/Text.h"
#include "common/UniqueHandle.h"

#include <shellapi.h>
#include <shlwapi.h>

#include <algorithm>
#include <cwchar>

namespace PermissionManager {

namespace {

// Names a key's unnamed value; ApplyRegistryAction turns it into the empty name that the registry
// API uses for that value.
const wchar_t kDefaultValueName[] = L"(Default)";
// Capacity in wide characters of ReadStringValue's buffer; a longer stored value makes the query
// fail and reads as empty text.
const DWORD kStringValueCapacity = 512;

struct RegistryPath {
    HKEY root;
    std::wstring subKey;
};

// The text after its first `skipped` units; empty when there is nothing after them.
std::wstring Tail(const std::wstring& text, std::wstring::size_type skipped)
{
    // Tail(L"Add REG_SZ x", 4) gives "REG_SZ x"; a skip at or beyond the size gives empty text
    // instead of reaching substr with too large a position.
    return skipped < text.size() ? text.substr(skipped) : std::wstring();
}

std::wstring WithoutTrailingBackslashes(std::wstring path)
{
    // Every trailing backslash goes, so callers can append exactly one: "C:\a\\" becomes "C:\a".
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

// Length of the part that cannot be created as a folder: "C:", or "\\server\share" on a network.
std::wstring::size_type VolumeLength(const std::wstring& path)
{
    // "C:\a\b" gives 2, so the scan for folders starts at the backslash after the drive.
    if (path.size() >= 2 && path[1] == L':')
        return 2;
    // A relative path has no volume part, so every one of its levels is created.
    if (!Common::StartsWith(path, L"\\\\"))
        return 0;
    // A share is never created with CreateDirectory, so it counts as part of the volume.
    const std::wstring::size_type server = path.find(L'\\', 2);
    // For "\\srv\share\d\" the server's backslash is at 5 and the share's at 11, so 11 is returned
    // and "\\srv\share" is never created.
    const std::wstring::size_type share = server == std::wstring::npos ? server : path.find(L'\\', server + 1);
    return share == std::wstring::npos ? path.size() : share;
}

bool IsDirectory(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A missing path counts as not a folder, so EnsureFolderOf goes on to create it.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

RegistryPath SplitRegistryPath(const std::wstring& keyPath)
{
    static const struct {
        const wchar_t* name;
        HKEY root;
    } roots[] = {
        {L"HKEY_CLASSES_ROOT", HKEY_CLASSES_ROOT},   {L"HKEY_CURRENT_CONFIG", HKEY_CURRENT_CONFIG},
        {L"HKEY_CURRENT_USER", HKEY_CURRENT_USER},   {L"HKEY_LOCAL_MACHINE", HKEY_LOCAL_MACHINE},
        {L"HKEY_USERS", HKEY_USERS},
    };
    for (const auto& candidate : roots) {
        if (!Common::StartsWith(keyPath, candidate.name))
            continue;
        std::wstring::size_type start = std::wcslen(candidate.name);
        // "HKEY_LOCAL_MACHINE\Software\X" gives the subkey "Software\X"; the bare root name gives
        // an empty subkey.
        if (start < keyPath.size() && keyPath[start] == L'\\')
            ++start;
        return RegistryPath{candidate.root, keyPath.substr(start)};
    }
    // Without a root a path names a key of the user the client runs for.
    return RegistryPath{HKEY_CURRENT_USER, keyPath};
}

Common::UniqueKey OpenKey(const RegistryPath& where, REGSAM access)
{
    HKEY key = nullptr;
    // On failure the returned UniqueKey is empty and tests false; every caller checks it before
    // use.
    if (::RegOpenKeyExW(where.root, where.subKey.c_str(), 0, access, &key) != ERROR_SUCCESS)
        return Common::UniqueKey();
    return Common::UniqueKey(key);
}

Common::UniqueKey CreateKey(const RegistryPath& where)
{
    HKEY key = nullptr;
    // RegCreateKeyEx also opens a key that exists already, so creating an existing key succeeds.
    if (::RegCreateKeyExW(where.root, where.subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_READ | KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return Common::UniqueKey();
    return Common::UniqueKey(key);
}

void RemoveKeyTree(const RegistryPath& where)
{
    // Without a key name the delete would empty the whole root.
    if (where.subKey.find_first_not_of(L'\\') == std::wstring::npos)
        return;
    HKEY root = nullptr;
    // The root itself is opened so that SHDeleteKey can remove the subkey together with all its
    // subkeys and values.
    if (::RegOpenKeyExW(where.root, nullptr, 0, KEY_ALL_ACCESS, &root) != ERROR_SUCCESS)
        return;
    const Common::UniqueKey rootKey(root);
    ::SHDeleteKeyW(rootKey.Get(), where.subKey.c_str());
}

void DeleteValue(const RegistryPath& where, const std::wstring& valueName)
{
    // When the key cannot be opened there is nothing to delete, and ApplyAction still reports
    // success.
    const Common::UniqueKey key = OpenKey(where, KEY_ALL_ACCESS);
    if (key)
        ::RegDeleteValueW(key.Get(), valueName.c_str());
}

bool SetStringValue(HKEY key, const std::wstring& valueName, const std::wstring& text)
{
    // The byte count includes the terminating zero: "ab" is 3 units, 6 bytes.
    const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
    return ::RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                            bytes) == ERROR_SUCCESS;
}

bool SetDwordValue(HKEY key, const std::wstring& valueName, DWORD value)
{
    return ::RegSetValueExW(key, valueName.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                            sizeof value) == ERROR_SUCCESS;
}

// "Add REG_SZ text" or "Add REG_DWORD number"; short or odd actions fall back to an empty text
// or the number 0 rather than reading past their end.
bool AddValue(const RegistryPath& where, const std::wstring& valueName, const std::wstring& action)
{
    // Expects the action to begin with "Add ": "Add REG_SZ hello" stores "hello", and "Add
    // REG_DWORD 42" skips "REG_DWORD " to store 42.
    const std::wstring typeAndData = Tail(action, 4);
    const Common::UniqueKey key = CreateKey(where);
    if (!key)
        return false;
    // Any type text other than REG_SZ is stored as a DWORD.
    if (Common::StartsWith(typeAndData, L"REG_SZ"))
        return SetStringValue(key.Get(), valueName, Tail(typeAndData, 7));
    // wcstol stops at the first non-digit and gives 0 when there is none; "-1" is stored as
    // 0xFFFFFFFF.
    const long number = std::wcstol(Tail(typeAndData, 10).c_str(), nullptr, 10);
    return SetDwordValue(key.Get(), valueName, static_cast<DWORD>(number));
}

bool ApplyAction(const RegistryPath& where, const std::wstring& valueName, const std::wstring& action)
{
    // The created key is closed at once; only whether it could be made counts.
    if (action == L"Create")
        return static_cast<bool>(CreateKey(where));
    // Removing or deleting what is already gone leaves the machine as the update wants it.
    if (action == L"Remove") {
        RemoveKeyTree(where);
        return true;
    }
    if (action == L"Delete") {
        DeleteValue(where, valueName);
        return true;
    }
    if (action.find(L"Add") != std::wstring::npos)
        return AddValue(where, valueName, action);
    // An unrecognised action changes nothing and is still reported as applied.
    return true;
}

std::wstring ReadStringValue(HKEY key, const std::wstring& valueName)
{
    wchar_t buffer[kStringValueCapacity];
    DWORD type = 0;
    // Carries the buffer size in bytes into the query and the data length back out.
    DWORD bytes = sizeof buffer;
    if (::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) !=
        ERROR_SUCCESS)
        return std::wstring();
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::wstring();
    // Stored strings need not end in a zero: only the units actually returned count.
    const std::wstring::size_type units = std::min<DWORD>(bytes / sizeof(wchar_t), kStringValueCapacity);
    std::wstring text(buffer, units);
    // Cuts at the first zero, which drops a stored terminator as well as anything after an
    // embedded zero.
    const std::wstring::size_type end = text.find(L'\0');
    if (end != std::wstring::npos)
        text.resize(end);
    return text;
}

std::wstring ReadDwordText(HKEY key, const std::wstring& valueName)
{
    DWORD value = 0;
    DWORD type = 0;
    DWORD bytes = sizeof value;
    if (::RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) !=
            ERROR_SUCCESS ||
        type != REG_DWORD || bytes != sizeof value)
        return std::wstring();
    // Through LONG, so a stored 0xFFFFFFFF reads back as "-1", the text AddValue would parse into
    // the same bits.
    return std::to_wstring(static_cast<LONG>(value));
}

using RegisterServerFunction = HRESULT(STDAPICALLTYPE*)();

} // namespace

BOOL StandardFileManagement::Open(const std::wstring& path, DWORD desiredAccess, DWORD creationDisposition,
                                  DWORD flagsAndAttributes)
{
    // Any earlier file is closed even if this open fails, after which Read and Write find no file.
    Close();
    // Only write access creates a missing folder; a read in a missing folder simply fails in
    // CreateFile.
    if ((desiredAccess & GENERIC_WRITE) != 0 && !EnsureFolderOf(path))
        return FALSE;
    // Nothing may run between a failed CreateFile and the return: callers report its last error.
    const HANDLE file = ::CreateFileW(path.c_str(), desiredAccess, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      creationDisposition, flagsAndAttributes, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return FALSE;
    file_.Reset(file);
    readPosition_ = 0;
    const DWORD size = ::GetFileSize(file_.Get(), nullptr);
    // A size that cannot be read counts as 0, so Read then delivers nothing.
    sizeAtOpen_ = size == INVALID_FILE_SIZE ? 0 : size;
    return TRUE;
}

BOOL StandardFileManagement::Write(const void* data, DWORD count)
{
    if (count == 0)
        return TRUE;
    // A zero-byte write succeeds even with no file open, as the check above returns first.
    if (!file_)
        return FALSE;
    DWORD written = 0;
    // A short write counts as a failure.
    return ::WriteFile(file_.Get(), data, count, &written, nullptr) && written == count;
}

DWORD StandardFileManagement::Read(void* buffer, DWORD count)
{
    // Reading stops at the size seen at open, so a file that grows meanwhile still ends.
    if (!file_ || count == 0 || readPosition_ >= sizeAtOpen_)
        return 0;
    // With sizeAtOpen_ 100, readPosition_ 90 and count 64, at most 10 bytes are read.
    count = std::min(count, sizeAtOpen_ - readPosition_);
    DWORD got = 0;
    if (!::ReadFile(file_.Get(), buffer, count, &got, nullptr))
        return 0;
    // Saturates instead of wrapping, so the position can never fall back below the size limit.
    readPosition_ = got > MAXDWORD - readPosition_ ? MAXDWORD : readPosition_ + got;
    return got;
}

BOOL StandardFileManagement::GetOpenFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) const
{
    return file_ ? ::GetFileTime(file_.Get(), creation, lastAccess, lastWrite) : FALSE;
}

DWORD StandardFileManagement::OpenFileSize() const
{
    return file_ ? sizeAtOpen_ : 0;
}

BOOL StandardFileManagement::Close()
{
    // Closed here rather than by the owner, so that the caller learns whether the close worked.
    if (!file_)
        return FALSE;
    // Release empties file_ before the close, so no file is held afterwards even when CloseHandle
    // fails.
    return ::CloseHandle(file_.Release());
}

BOOL StandardFileManagement::MakeDirectories(const std::wstring& folderPath)
{
    // "C:\a\b" becomes "C:\a\b\"; the backslash at 2 lies at the volume and is skipped, then
    // "C:\a" and "C:\a\b" are created in that order.
    const std::wstring path = WithoutTrailingBackslashes(folderPath) + L'\\';
    const std::wstring::size_type volume = VolumeLength(path);
    for (std::wstring::size_type end = path.find(L'\\', volume); end != std::wstring::npos;
         end = path.find(L'\\', end + 1)) {
        if (end <= volume)
            continue;
        // An existing level is accepted; any other error stops here, leaving the last error for
        // the caller.
        if (!::CreateDirectoryW(path.substr(0, end).c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS)
            return FALSE;
    }
    return TRUE;
}

bool StandardFileManagement::EnsureFolderOf(const std::wstring& path)
{
    const std::wstring::size_type lastBackslash = path.rfind(L'\\');
    // "C:\dir\f.txt" gives "C:\dir"; a bare file name gives an empty folder, for which
    // MakeDirectories finds nothing to create and succeeds.
    const std::wstring folder =
        WithoutTrailingBackslashes(lastBackslash == std::wstring::npos ? std::wstring() : path.substr(0, lastBackslash));
    return IsDirectory(folder) || MakeDirectories(folder);
}

BOOL StandardFileManagement::CopyTo(const std::wstring& existingPath, const std::wstring& newPath)
{
    if (!EnsureFolderOf(newPath))
        return FALSE;
    // FALSE as the fail-if-exists argument lets the copy overwrite an existing target.
    return ::CopyFileW(existingPath.c_str(), newPath.c_str(), FALSE);
}

BOOL StandardFileManagement::MoveTo(const std::wstring& existingPath, const std::wstring& newPath)
{
    if (!EnsureFolderOf(newPath))
        return FALSE;
    // Without flags MoveFileW fails when newPath exists, unlike CopyTo.
    return ::MoveFileW(existingPath.c_str(), newPath.c_str());
}

BOOL StandardFileManagement::RemoveFile(const std::wstring& path)
{
    return ::DeleteFileW(path.c_str());
}

BOOL StandardFileManagement::RemoveTree(const std::wstring& path)
{
    // The shell takes a list of names: a cut, empty or zero-split name would make it delete
    // something else (a shorter path, the current folder), so such names are left alone.
    if (path.empty() || path.size() >= MAX_PATH || path.find(L'\0') != std::wstring::npos)
        return TRUE;
    // The zeroed buffer and a path below MAX_PATH leave at least two zeros after the name, the
    // double-zero end the shell's list needs.
    wchar_t from[MAX_PATH + 1] = {};
    path.copy(from, path.size());
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from;
    // Every dialog and error message is suppressed; the shell's result is not checked, so the
    // removal always reports success.
    operation.fFlags = static_cast<FILEOP_FLAGS>(FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI);
    ::SHFileOperationW(&operation);
    return TRUE;
}

DWORD StandardFileManagement::GetAttributes(const std::wstring& path)
{
    // INVALID_FILE_ATTRIBUTES when the path does not exist.
    return ::GetFileAttributesW(path.c_str());
}

BOOL StandardFileManagement::SetAttributes(const std::wstring& path, DWORD attributes)
{
    return ::SetFileAttributesW(path.c_str(), attributes);
}

void StandardFileManagement::SetTimes(const FILETIME* creation, const FILETIME* lastAccess,
                                      const FILETIME* lastWrite)
{
    // Acts only on the file opened by Open; without one nothing happens.
    if (file_)
        ::SetFileTime(file_.Get(), creation, lastAccess, lastWrite);
}

BOOL StandardFileManagement::ApplyRegistryAction(const std::wstring& keyPath, const std::wstring& valueName,
                                                 const std::wstring& action)
{
    try {
        // The registry methods turn any exception, such as a failed string allocation, into
        // failure.
        const std::wstring name = valueName == kDefaultValueName ? std::wstring() : valueName;
        return ApplyAction(SplitRegistryPath(keyPath), name, action) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

std::wstring StandardFileManagement::QueryRegistryValue(const std::wstring& valuePath, const std::wstring& type)
{
    try {
        const std::wstring::size_type lastBackslash = valuePath.rfind(L'\\');
        if (lastBackslash == std::wstring::npos)
            return std::wstring();
        // "HKEY_CURRENT_USER\Software\X\Version" opens "Software\X" under HKEY_CURRENT_USER and
        // reads "Version"; a trailing backslash asks for the unnamed value.
        const Common::UniqueKey key = OpenKey(SplitRegistryPath(valuePath.substr(0, lastBackslash)), KEY_READ);
        if (!key)
            return std::wstring();
        const std::wstring valueName = valuePath.substr(lastBackslash + 1);
        // Types match by prefix; a stored REG_EXPAND_SZ is still read for a REG_SZ request.
        if (Common::StartsWith(type, L"REG_SZ"))
            return ReadStringValue(key.Get(), valueName);
        if (Common::StartsWith(type, L"REG_DWORD"))
            return ReadDwordText(key.Get(), valueName);
        return std::wstring();
    } catch (...) {
        return std::wstring();
    }
}

BOOL StandardFileManagement::RegisterComServer(const std::wstring& dllPath)
{
    try {
        // The library is freed when library leaves scope, after DllRegisterServer has returned.
        const Common::UniqueLibrary library(::LoadLibraryW(dllPath.c_str()));
        if (!library)
            return FALSE;
        const FARPROC entry = ::GetProcAddress(library.Get(), "DllRegisterServer");
        if (entry == nullptr)
            return FALSE;
        // Through the generic function type, which converts to any other without a warning.
        const RegisterServerFunction registerServer =
            reinterpret_cast<RegisterServerFunction>(reinterpret_cast<void (*)()>(entry));
        // A server that reports a failure has not registered, whatever it left behind.
        return SUCCEEDED(registerServer()) ? TRUE : FALSE;
    } catch (...) {
        return FALSE;
    }
}

LONG StandardFileManagement::ExtractZip(const std::wstring& archivePath, const std::wstring& targetFolder)
{
    try {
        // Folders inside the archive are created through MakeDirectories, just as for files
        // written by Open.
        return ExtractZipArchive(archivePath, targetFolder,
                                 [this](const std::wstring& folder) { return MakeDirectories(folder) != FALSE; });
    } catch (...) {
        // Only memory can run out on the way; the archive then counts as not extracted.
        return kZipCannotExtract;
    }
}

} // namespace PermissionManager
