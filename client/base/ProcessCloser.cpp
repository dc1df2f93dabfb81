/*
 * Finds a running process by executable name, optionally confirmed by full path, and closes it by
 * posting WM_CLOSE to its top-level windows, terminating it after a timeout. Kernel32 and ntdll
 * functions are bound at run time in the constructor: the tool-help snapshot walk is preferred,
 * and only when it is missing or not chosen are the native process query and heap functions bound.
 * Both listing paths hand each entry to OpenMatch, which checks the name, then the path, and opens
 * the first fitting process.
 */
#include "ProcessCloser.h"

#include "common/Text.h"

#include <winternl.h>

namespace {

// The query's status when the buffer is too small; QueryProcessList grows the buffer on it.
const LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);
const ULONG kSystemProcessInformation = 5;
// Synchronize lets CloseProcess wait on the handle; terminate lets it end the process.
const DWORD kOpenRights = SYNCHRONIZE | PROCESS_TERMINATE;

template <typename Function>
Function Lookup(HMODULE module, const char* name)
{
    // A missing module gives null; the cast through void* turns the generic export into the typed
    // pointer.
    return module ? reinterpret_cast<Function>(reinterpret_cast<void*>(::GetProcAddress(module, name))) : nullptr;
}

// Query rights that Windows XP lacks; the image path is only asked for where they exist.
const DWORD kQueryLimitedInformation = 0x1000;

std::wstring BaseName(const std::wstring& path)
{
    const std::wstring::size_type slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool HasFolder(const std::wstring& program)
{
    return program.find_first_of(L"\\/") != std::wstring::npos;
}

// "bin/../bin/App.exe" and "bin\App.exe" name the same file.
std::wstring FullPath(const std::wstring& path)
{
    wchar_t buffer[MAX_PATH] = {};
    const DWORD length = ::GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    // Falls back to the given text when the call fails or the result would not fit MAX_PATH.
    return length > 0 && length < MAX_PATH ? std::wstring(buffer, length) : path;
}

BOOL CALLBACK PostCloseToProcessWindow(HWND window, LPARAM processId)
{
    DWORD owner = 0;
    ::GetWindowThreadProcessId(window, &owner);
    if (owner == static_cast<DWORD>(processId))
        ::PostMessageW(window, WM_CLOSE, 0, 0);
    // TRUE keeps the enumeration going, so every top-level window of the process gets WM_CLOSE.
    return TRUE;
}

} // namespace

ProcessCloser::ProcessCloser(Enumeration enumeration)
    : kernel_(::LoadLibraryW(L"Kernel32"))
{
    queryImageName_ = Lookup<QueryImageNameFn>(kernel_.Get(), "QueryFullProcessImageNameW");
    if (enumeration == Enumeration::Automatic) {
        createSnapshot_ = Lookup<CreateSnapshotFn>(kernel_.Get(), "CreateToolhelp32Snapshot");
        processFirst_ = Lookup<ProcessWalkFn>(kernel_.Get(), "Process32FirstW");
        processNext_ = Lookup<ProcessWalkFn>(kernel_.Get(), "Process32NextW");
    }
    // With the snapshot functions all found, the native query is never bound and ntdll is not
    // loaded.
    if (UsesSnapshot())
        return;
    ntdll_.Reset(::LoadLibraryW(L"ntdll.dll"));
    querySystemInformation_ = Lookup<QuerySystemInformationFn>(ntdll_.Get(), "ZwQuerySystemInformation");
    getProcessHeap_ = Lookup<GetProcessHeapFn>(kernel_.Get(), "GetProcessHeap");
    heapAlloc_ = Lookup<HeapAllocFn>(kernel_.Get(), "HeapAlloc");
    heapFree_ = Lookup<HeapFreeFn>(kernel_.Get(), "HeapFree");
}

bool ProcessCloser::IsProgram(const std::wstring& program, const std::wstring& imageName,
                              const std::wstring& imagePath)
{
    if (!Common::EqualsInvariantIgnoringCase(BaseName(imageName), BaseName(program)))
        return false;
    // Examples: "App.exe" matches "app.exe" anywhere; "C:\x\App.exe" against an image at
    // "D:\y\App.exe" fails; with no image path the name alone decides.
    return !HasFolder(program) || imagePath.empty() ||
           Common::EqualsInvariantIgnoringCase(FullPath(imagePath), FullPath(program));
}

// Empty when it cannot be had: before Windows Vista, or for a process closed to us.
std::wstring ProcessCloser::ImagePath(DWORD id) const
{
    if (!queryImageName_)
        return std::wstring();
    Common::UniqueHandle process(::OpenProcess(kQueryLimitedInformation, FALSE, id));
    wchar_t buffer[MAX_PATH] = {};
    DWORD length = MAX_PATH;
    // Flags 0 asks for a Win32 path; length comes back as the character count without the
    // terminator.
    if (!process || !queryImageName_(process.Get(), 0, buffer, &length))
        return std::wstring();
    return std::wstring(buffer, length);
}

// A match on the program; the process already named in `processId` is skipped.
Common::UniqueHandle ProcessCloser::OpenMatch(const std::wstring& image, DWORD id, const std::wstring& program,
                                              DWORD& processId)
{
    // The path is asked for only when the name matches: that costs opening the process.
    if (!Common::EqualsInvariantIgnoringCase(BaseName(image), BaseName(program)) ||
        !IsProgram(program, image, HasFolder(program) ? ImagePath(id) : std::wstring()))
        return Common::UniqueHandle();
    // Opened as inheritable; the already named id is turned away only after a successful open.
    Common::UniqueHandle process(::OpenProcess(kOpenRights, TRUE, id));
    if (!process || id == processId)
        return Common::UniqueHandle();
    processId = id;
    return process;
}

Common::UniqueHandle ProcessCloser::FindProcess(const std::wstring& program, DWORD& processId)
{
    if (!kernel_)
        return Common::UniqueHandle();
    return UsesSnapshot() ? FindWithSnapshot(program, processId) : FindWithSystemInformation(program, processId);
}

Common::UniqueHandle ProcessCloser::FindWithSnapshot(const std::wstring& program, DWORD& processId)
{
    HANDLE snapshotHandle = createSnapshot_(TH32CS_SNAPPROCESS, 0);
    if (snapshotHandle == INVALID_HANDLE_VALUE)
        return Common::UniqueHandle();
    Common::UniqueFile snapshot(snapshotHandle);
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = processFirst_(snapshot.Get(), &entry); more; more = processNext_(snapshot.Get(), &entry)) {
        entry.szExeFile[MAX_PATH - 1] = L'\0';
        Common::UniqueHandle process = OpenMatch(entry.szExeFile, entry.th32ProcessID, program, processId);
        if (process)
            return process;
    }
    return Common::UniqueHandle();
}

// The whole process list from the native query, grown until it fits; freed by the caller.
void* ProcessCloser::QueryProcessList(HANDLE heap)
{
    // Starts at 32768 bytes and doubles on each size mismatch, 65536, 131072 and so on, giving up
    // once above 0x40000000 bytes or on any other status, with that status as last error.
    ULONG size = 32768;
    for (;;) {
        void* buffer = heapAlloc_(heap, 0, size);
        if (!buffer) {
            ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return nullptr;
        }
        // No length is asked back, so the right size is found only by doubling.
        const LONG status = querySystemInformation_(kSystemProcessInformation, buffer, size, nullptr);
        if (status == 0)
            return buffer;
        heapFree_(heap, 0, buffer);
        if (status != kInfoLengthMismatch || size > 0x40000000) {
            ::SetLastError(static_cast<DWORD>(status));
            return nullptr;
        }
        size *= 2;
    }
}

Common::UniqueHandle ProcessCloser::FindWithSystemInformation(const std::wstring& program, DWORD& processId)
{
    if (!querySystemInformation_ || !getProcessHeap_ || !heapAlloc_ || !heapFree_)
        return Common::UniqueHandle();
    const HANDLE heap = getProcessHeap_();
    void* list = QueryProcessList(heap);
    if (!list)
        return Common::UniqueHandle();

    Common::UniqueHandle found;
    const unsigned char* at = static_cast<const unsigned char*>(list);
    for (;;) {
        const auto* entry = reinterpret_cast<const SYSTEM_PROCESS_INFORMATION*>(at);
        // An entry with no name buffer is called "Idle"; Length counts bytes, hence the division.
        const std::wstring image = entry->ImageName.Buffer
            ? std::wstring(entry->ImageName.Buffer, entry->ImageName.Length / sizeof(wchar_t))
            : std::wstring(L"Idle");
        const DWORD id = static_cast<DWORD>(reinterpret_cast<ULONG_PTR>(entry->UniqueProcessId));
        found = OpenMatch(image, id, program, processId);
        // A zero offset marks the last entry; the whole list is freed before the found handle is
        // returned.
        if (found || entry->NextEntryOffset == 0)
            break;
        at += entry->NextEntryOffset;
    }
    heapFree_(heap, 0, list);
    return found;
}

bool ProcessCloser::CloseProcess(const std::wstring& program, bool waitFirst, DWORD excludedId, DWORD timeoutMs)
{
    DWORD processId = 0;
    Common::UniqueHandle process = FindProcess(program, processId);
    // Only the first match is considered: when it is the excluded one, nothing is closed.
    if (!process || processId == excludedId)
        return false;
    if (waitFirst)
        ::WaitForSingleObject(process.Get(), INFINITE);
    ::EnumWindows(PostCloseToProcessWindow, static_cast<LPARAM>(processId));
    // A process still running after timeoutMs, or a failed wait, is terminated with exit code 0.
    if (::WaitForSingleObject(process.Get(), timeoutMs) != WAIT_OBJECT_0)
        ::TerminateProcess(process.Get(), 0);
    return true;
}
