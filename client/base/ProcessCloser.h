#pragma once
// Finds a running program by its executable name or path and makes it close.
#include "common/UniqueHandle.h"

#include <windows.h>
#include <tlhelp32.h>

#include <string>

class ProcessCloser {
public:
    // How processes are listed: the tool-help snapshot where the kernel has it, otherwise
    // the native system-information query.
    enum class Enumeration { Automatic, SystemInformation };

    explicit ProcessCloser(Enumeration enumeration = Enumeration::Automatic);
    ProcessCloser(const ProcessCloser&) = delete;
    ProcessCloser& operator=(const ProcessCloser&) = delete;

    // A handle (synchronize and terminate rights, inheritable) of a process running `program`,
    // skipping the one whose id is already in `processId`; its id is stored there. `program`
    // is an executable name, or a path (see IsProgram).
    Common::UniqueHandle FindProcess(const std::wstring& program, DWORD& processId);

    // Asks the process's windows to close, terminating it after `timeoutMs`.
    bool CloseProcess(const std::wstring& program, bool waitFirst, DWORD excludedId, DWORD timeoutMs);

    // Whether a running image is `program`. The executable names must be equal, ignoring
    // case. When `program` is a path and the image's full path is known (not empty), the
    // full paths must be equal too, so that a program of the same name elsewhere is spared.
    static bool IsProgram(const std::wstring& program, const std::wstring& imageName,
                          const std::wstring& imagePath);

    bool UsesSnapshot() const { return createSnapshot_ && processFirst_ && processNext_; }

private:
    using CreateSnapshotFn = HANDLE(WINAPI*)(DWORD, DWORD);
    using ProcessWalkFn = BOOL(WINAPI*)(HANDLE, PROCESSENTRY32W*);
    using QuerySystemInformationFn = LONG(WINAPI*)(ULONG, void*, ULONG, ULONG*);
    using GetProcessHeapFn = HANDLE(WINAPI*)();
    using HeapAllocFn = void*(WINAPI*)(HANDLE, DWORD, SIZE_T);
    using HeapFreeFn = BOOL(WINAPI*)(HANDLE, DWORD, void*);
    using QueryImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, wchar_t*, DWORD*);

    Common::UniqueHandle FindWithSnapshot(const std::wstring& program, DWORD& processId);
    Common::UniqueHandle FindWithSystemInformation(const std::wstring& program, DWORD& processId);
    void* QueryProcessList(HANDLE heap);
    Common::UniqueHandle OpenMatch(const std::wstring& image, DWORD id, const std::wstring& program,
                                   DWORD& processId);
    std::wstring ImagePath(DWORD id) const;

    Common::UniqueLibrary kernel_;
    CreateSnapshotFn createSnapshot_ = nullptr;
    ProcessWalkFn processFirst_ = nullptr;
    ProcessWalkFn processNext_ = nullptr;
    QueryImageNameFn queryImageName_ = nullptr; // from Windows Vista on
    Common::UniqueLibrary ntdll_;
    QuerySystemInformationFn querySystemInformation_ = nullptr;
    GetProcessHeapFn getProcessHeap_ = nullptr;
    HeapAllocFn heapAlloc_ = nullptr;
    HeapFreeFn heapFree_ = nullptr;
};
