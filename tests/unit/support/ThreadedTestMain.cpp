// Every test program's entry: the tests run on a thread of their own, and the process ends only
// once every other thread of it has ended.
//
// GoogleTest on Windows gives each thread that touches its thread-local state (SCOPED_TRACE, a
// failing assertion) a watcher thread that waits for that thread to end and then frees the
// state. With the tests on the main thread, that watcher is still waiting when the process
// exits, and Wine 8 kills it as part of the exit: now and then the watcher takes a second
// signal half way through its own end and the whole process dies with SIGSEGV after every
// test passed (about one run in 120 of a program whose only test holds a SCOPED_TRACE; never
// without one). Here the tests' thread ends first, its watcher follows it, and the process
// exits with no thread of the program left. A thread of the program that outlives the tests (a
// source worker never joined) fails the run by name instead of risking that crash.
#include "common/UniqueHandle.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <process.h>

#include <cstdio>
#include <thread>

namespace {

// Only a thread that never ends reaches it.
const DWORD threadEndBound = 20000;

// The module a function lives in.
HMODULE ModuleOf(const void* address)
{
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       static_cast<LPCWSTR>(address), &module);
    return module;
}

// The module a thread started in (null when unknown).
HMODULE StartModule(HANDLE thread)
{
    using QueryThread = LONG(WINAPI*)(HANDLE, int, void*, ULONG, ULONG*);
    const int startAddressClass = 9;  // ThreadQuerySetWin32StartAddress
    auto query = reinterpret_cast<QueryThread>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryInformationThread")));
    void* start = nullptr;
    if (query == nullptr || query(thread, startAddressClass, &start, sizeof(start), nullptr) != 0)
        return nullptr;
    return ModuleOf(start);
}

// Whether a thread is the program's: started in the executable (GoogleTest's watchers) or by
// the C runtime's thread start (std::thread, so our source workers). Threads the platform keeps
// for itself (Wine's thread pool keeps an idle worker for good) are the platform's.
bool ProgramThread(HANDLE thread)
{
    const HMODULE start = StartModule(thread);
    return start != nullptr &&
           (start == GetModuleHandleW(nullptr) || start == ModuleOf(reinterpret_cast<const void*>(&_beginthreadex)));
}

// Another thread of the program that still runs, opened for waiting; an empty handle when
// there is none.
Common::UniqueHandle AnotherProgramThread()
{
    // The snapshot handle is INVALID_HANDLE_VALUE on failure, as a file's is.
    Common::UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot)
        return Common::UniqueHandle();
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL found = Thread32First(snapshot.Get(), &entry); found; found = Thread32Next(snapshot.Get(), &entry)) {
        if (entry.th32OwnerProcessID != GetCurrentProcessId() || entry.th32ThreadID == GetCurrentThreadId())
            continue;
        // A thread that ended since the snapshot cannot be opened, and is no longer wanted.
        Common::UniqueHandle thread(OpenThread(SYNCHRONIZE | THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
        if (thread && ProgramThread(thread.Get()))
            return thread;
    }
    return Common::UniqueHandle();
}

// Waits until no other thread of this program runs; false (after naming it) when one stays.
bool WaitForProgramThreads()
{
    const DWORD begin = GetTickCount();
    for (Common::UniqueHandle thread = AnotherProgramThread(); thread; thread = AnotherProgramThread()) {
        const DWORD spent = GetTickCount() - begin;
        if (spent >= threadEndBound ||
            WaitForSingleObject(thread.Get(), threadEndBound - spent) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "thread %lu of this program still runs after the tests\n", GetThreadId(thread.Get()));
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    int result = 1;
    std::thread tests([&result] { result = RUN_ALL_TESTS(); });
    tests.join();
    std::fflush(stdout);
    if (!WaitForProgramThreads())
        return 1;
    return result;
}
