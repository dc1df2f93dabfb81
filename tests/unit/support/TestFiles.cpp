/*
 * Windows helpers for tests: a scratch folder named uniquely by process and counter and deleted
 * with its contents, whole-file byte reading and writing, a bitwise CRC-32, and the folders of the
 * test program and of the zip fixtures.
 */
#include "TestFiles.h"

#include <shellapi.h>

#include <cstdlib>

#include <vector>

namespace TestSupport {

ScratchFolder::ScratchFolder()
{
    wchar_t temp[MAX_PATH] = {};
    ::GetTempPathW(MAX_PATH, temp);
    // The process id separates concurrent test programs, and the interlocked counter separates
    // folders within one program, even across threads.
    static LONG counter = 0;
    path_ = std::wstring(temp) + L"norvane-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-"
        + std::to_wstring(::InterlockedIncrement(&counter)) + L"\\";
    ::CreateDirectoryW(path_.c_str(), nullptr);
}

ScratchFolder::~ScratchFolder()
{
    // SHFileOperationW takes a list ended by two nulls. Dropping the trailing backslash and
    // pushing one null lets c_str supply the second.
    std::wstring from = path_.substr(0, path_.size() - 1);
    from.push_back(L'\0');
    SHFILEOPSTRUCTW operation = {};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    ::SHFileOperationW(&operation);
}

DWORD BitwiseCrc32(const std::string& bytes)
{
    DWORD crc = 0xFFFFFFFFU;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320U & (0U - (crc & 1U)));
    }
    return ~crc;
}

std::string ReadBytes(const std::wstring& path)
{
    // FILE_SHARE_WRITE lets the file be read while another handle, such as the process log, still
    // has it open for writing.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::string();
    std::string bytes;
    char buffer[4096];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

bool WriteBytes(const std::wstring& path, const std::string& bytes)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // True only when every byte was written; CREATE_ALWAYS truncates any earlier content.
    return ok && written == bytes.size();
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::wstring> FolderNames(const std::wstring& folder)
{
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found = {};
    // The folder must end in a backslash, since "*" is appended directly.
    const HANDLE search = ::FindFirstFileW((folder + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return names;
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            names.push_back(name);
    } while (::FindNextFileW(search, &found));
    ::FindClose(search);
    return names;
}

std::wstring ProgramFolder()
{
    wchar_t own[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, own, MAX_PATH);
    std::wstring folder(own);
    // rfind gives the last backslash; if there is none, npos + 1 wraps to 0 and the result is
    // empty.
    return folder.substr(0, folder.rfind(L'\\') + 1);
}

std::wstring ZipFixtureFolder()
{
    const wchar_t* fromCtest = _wgetenv(L"NORVANE_ZIP_FIXTURES");
    // An empty environment value counts as unset; only then is the folder beside the program's
    // folder used.
    std::wstring folder = fromCtest != nullptr && *fromCtest != L'\0' ? std::wstring(fromCtest)
                                                                      : ProgramFolder() + L"..\\zip-fixtures";
    if (folder.back() != L'\\')
        folder += L'\\';
    return folder;
}

std::wstring ZipFixture(const std::wstring& name)
{
    return ZipFixtureFolder() + name + L".zip";
}

} // namespace TestSupport
