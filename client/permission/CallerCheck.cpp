/*
 * Decides whether the process on the other end of a named pipe is one of the allowed programs. The
 * pipe's client process id is resolved to its image path, and that file's identity (volume serial
 * and file index) is compared with each allowed path. The two system functions are looked up at
 * run time. When either is missing, the check allows the caller and leaves its image name empty.
 */
#include "CallerCheck.h"

#include "common/UniqueHandle.h"

namespace PermissionManager {

namespace {

using ClientProcessIdFunction = BOOL(WINAPI*)(HANDLE, PULONG);
using ImageNameFunction = BOOL(WINAPI*)(HANDLE, DWORD, LPWSTR, PDWORD);

// Both exist from Windows Vista on; looked up so that the client still starts on older ones.
template <typename Function>
Function KernelFunction(const char* name)
{
    // Gives null when kernel32 is not loaded or lacks the export. The cast passes through a
    // function pointer type to convert FARPROC.
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel ? ::GetProcAddress(kernel, name) : nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void (*)()>(found));
}

bool FileIdentity(const std::wstring& path, BY_HANDLE_FILE_INFORMATION& information)
{
    // Opened for no access at all: a running program's file is held open without write sharing.
    const Common::UniqueFile file(::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    // False when the file cannot be opened or queried. IsSameFile then reports the paths as
    // different.
    return file && ::GetFileInformationByHandle(file.Get(), &information);
}

} // namespace

bool IsSameFile(const std::wstring& first, const std::wstring& second)
{
    BY_HANDLE_FILE_INFORMATION a = {};
    BY_HANDLE_FILE_INFORMATION b = {};
    // Comparing identities rather than names means a hard link to an allowed file matches, but a
    // copy with the same name does not.
    return FileIdentity(first, a) && FileIdentity(second, b) && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

CallerCheck::CallerCheck(std::vector<std::wstring> allowedPrograms) : allowedPrograms_(std::move(allowedPrograms)) {}

bool CallerCheck::AllowsProgram(const std::wstring& imagePath) const
{
    for (const std::wstring& allowed : allowedPrograms_) {
        // Empty entries are skipped, so they never match.
        if (!allowed.empty() && IsSameFile(imagePath, allowed))
            return true;
    }
    return false;
}

bool CallerCheck::AllowsClientOf(HANDLE pipe, std::wstring& callerImage) const
{
    callerImage.clear();
    // Static, so each function is looked up only once, on the first call.
    static const ClientProcessIdFunction clientProcessId =
        KernelFunction<ClientProcessIdFunction>("GetNamedPipeClientProcessId");
    static const ImageNameFunction imageName = KernelFunction<ImageNameFunction>("QueryFullProcessImageNameW");
    if (clientProcessId == nullptr || imageName == nullptr)
        return true;
    ULONG processId = 0;
    if (!clientProcessId(pipe, &processId))
        return false;
    const Common::UniqueHandle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId));
    if (!process)
        return false;
    // The length is passed in as the buffer's capacity in characters. On success it holds the
    // characters written, without the terminator, which is what assign uses.
    wchar_t path[MAX_PATH * 2] = {};
    DWORD length = MAX_PATH * 2;
    if (!imageName(process.Get(), 0, path, &length))
        return false;
    callerImage.assign(path, length);
    return AllowsProgram(callerImage);
}

} // namespace PermissionManager
