// Times writing a 100 MB file and reading it back for its CRC-32 through the piped back end
// (against a pipe server on a thread of this process) and through the standard back end, in
// the same run; prints both times and their ratio. Run by hand, not a test:
//   wine pipe_bench.exe <folder> [megabytes] [rounds]
#include "files/PipedFileManagement.h"
#include "files/StandardFileManagement.h"
#include "items/Crc32Static.h"
#include "permission/CallerCheck.h"
#include "permission/PipeServer.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each Write call sends this many bytes. A megabyte is exactly four blocks, so the loop writes
// exactly the requested size.
const DWORD kBlock = 256 * 1024; // the transfer's block size

// Turns two performance-counter readings into seconds by dividing the tick difference by the
// counter frequency.
double Seconds(LARGE_INTEGER from, LARGE_INTEGER to)
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    return double(to.QuadPart - from.QuadPart) / double(frequency.QuadPart);
}

// Times one back end end to end: open, write the pattern, close, then read the file back through
// the same manager for its CRC-32, which lands in crc so the two back ends can be compared.
double WriteAndCheck(PermissionManager::IClientFileManager& files, const std::wstring& path, DWORD megabytes,
                     DWORD& crc)
{
    // The pattern is built before the clock starts, so only file work is timed; both back ends
    // write identical bytes, so equal CRCs mean equal files.
    std::vector<char> block(kBlock);
    for (DWORD i = 0; i < kBlock; ++i)
        block[i] = static_cast<char>(i * 31 + 7);
    LARGE_INTEGER start, end;
    ::QueryPerformanceCounter(&start);
    files.Open(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
    for (DWORD written = 0; written < megabytes * 1024 * 1024; written += kBlock)
        files.Write(block.data(), kBlock);
    files.Close();
    // The read-back is inside the timed span, so each figure covers both writing and reading.
    CCrc32Static::FileCrc32(files, path, crc);
    ::QueryPerformanceCounter(&end);
    return Seconds(start, end);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: pipe_bench <folder> [megabytes] [rounds]\n");
        return 2;
    }
    // A trailing backslash lets the file names be appended directly.
    const std::wstring folder = std::wstring(argv[1]) + L"\\";
    const DWORD megabytes = argc > 2 ? std::wcstoul(argv[2], nullptr, 10) : 100;
    const int rounds = argc > 3 ? std::wcstol(argv[3], nullptr, 10) : 3;
    // The pipe and event names carry the process id, so two runs at once use separate servers.
    const std::wstring pipe = L"\\\\.\\pipe\\NorvaneBench" + std::to_wstring(::GetCurrentProcessId());
    const std::wstring stopName = L"NorvaneBenchStop" + std::to_wstring(::GetCurrentProcessId());
    // Manual-reset and initially unset; the server gets its name, and it is set only after all
    // rounds, just before the serving thread is joined.
    HANDLE stop = ::CreateEventW(nullptr, TRUE, FALSE, stopName.c_str());
    PermissionManager::PipeServer server(pipe, stopName, PermissionManager::CallerCheck({}));
    server.ServeAnyCallerForTests();
    // The server runs on its own thread so the main thread can be its client in the same process.
    std::thread serving([&server] { server.Run(); });
    // WaitNamedPipeW fails while the pipe does not yet exist, so this polls until the server has
    // created it and the first piped open cannot race its startup.
    while (!::WaitNamedPipeW(pipe.c_str(), 100))
        ::Sleep(10);
    // Fresh managers each round, and both files are deleted afterwards, so every round starts with
    // no file present.
    for (int round = 0; round < rounds; ++round) {
        DWORD standardCrc = 0, pipedCrc = 0;
        PermissionManager::StandardFileManagement standard;
        const double standardSeconds = WriteAndCheck(standard, folder + L"standard.bin", megabytes, standardCrc);
        PermissionManager::PipedFileManagement piped(pipe);
        const double pipedSeconds = WriteAndCheck(piped, folder + L"piped.bin", megabytes, pipedCrc);
        // A ratio above 1 means the piped back end was slower, e.g. 2.0 s piped against 1.0 s
        // standard prints 2.00.
        std::printf("round %d: standard %.2f s, piped %.2f s, ratio %.2f, crc %s\n", round + 1, standardSeconds,
                    pipedSeconds, pipedSeconds / standardSeconds, standardCrc == pipedCrc ? "equal" : "DIFFERENT");
        ::DeleteFileW((folder + L"standard.bin").c_str());
        ::DeleteFileW((folder + L"piped.bin").c_str());
    }
    ::SetEvent(stop);
    serving.join();
    ::CloseHandle(stop);
    return 0;
}
