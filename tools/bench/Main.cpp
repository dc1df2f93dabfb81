// transfer_bench transfer <protocol> <host:port or share folder> <remote name> <size> <crc>
//                <local folder> [<user> <password>]
// transfer_bench wininet <host:port> <remote name> <read size> <local file>
// The first form runs CFileTransfer::TransferFile on a download thread, with the CRC check and a
// progress window pumped by the main thread, as the wizard does. The second is the bare WinINet
// loop the transfer is measured against: one request, reads of <read size>, each written to
// the file. Both print the seconds they took; exit code 0 on success.
#include "transfer/CFileTransfer.h"
#include "transfer/HTTPFileDownloader.h"

#include "common/ComApartment.h"
#include "common/UniqueHandle.h"
#include "common/UniqueInternet.h"

#include <objbase.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

BOOL Online()
{
    return TRUE;
}

BOOL OnlineCheck(const wchar_t*)
{
    return TRUE;
}

std::wstring Widen(const char* text)
{
    const std::string narrow(text);
    return std::wstring(narrow.begin(), narrow.end());
}

class Stopwatch {
public:
    Stopwatch()
    {
        ::QueryPerformanceFrequency(&frequency_);
        ::QueryPerformanceCounter(&start_);
    }
    double Seconds() const
    {
        LARGE_INTEGER now = {};
        ::QueryPerformanceCounter(&now);
        return static_cast<double>(now.QuadPart - start_.QuadPart) / static_cast<double>(frequency_.QuadPart);
    }

private:
    LARGE_INTEGER frequency_ = {};
    LARGE_INTEGER start_ = {};
};

struct TransferJob {
    std::wstring protocol; // "http://", "ftp://" (passive) or "file:"
    std::wstring host;     // host:port, or the share's folder
    std::wstring user;
    std::wstring password;
    std::wstring remoteName;
    std::wstring folder;
    DWORD size = 0;
    DWORD crc = 0;
    HWND window = nullptr;
    BOOL result = FALSE;
    unsigned long progressMessages = 0;
};

DWORD WINAPI RunTransfer(void* context)
{
    TransferJob& job = *static_cast<TransferJob*>(context);
    const Common::ComApartment com;
    {
        ServerEntry entry;
        entry.protocol = job.protocol;
        entry.hostPath = job.host + L"/update.xml";
        entry.userName = job.user;
        entry.password = job.password;
        entry.passiveFtp = 1;
        std::unique_ptr<IFileDownloader> downloader = CreateDownloader(job.protocol, entry);
        if (!downloader->Connect())
            return 0;
        IFileDownloader* source = downloader.get();
        CFileTransfer transfer(job.window, true, [source] { return source; });
        job.result = transfer.TransferFile(job.folder, job.remoteName, L"bench.bin", job.size, job.crc);
    }
    return 0;
}

// Pumps the progress window until the download thread ends, as the wizard's thread would.
void PumpUntilDone(HANDLE thread, TransferJob& job)
{
    for (;;) {
        const DWORD woken = ::MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_ALLINPUT);
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            if (message.message == WM_APP_TRANSFER_PROGRESS)
                ++job.progressMessages;
            ::DispatchMessageW(&message);
        }
        if (woken == WAIT_OBJECT_0)
            return;
    }
}

int BenchTransfer(char** argv)
{
    SetConnectivityProbe(ConnectivityProbe{Online, OnlineCheck});
    TransferJob job;
    job.protocol = Widen(argv[2]);
    job.host = Widen(argv[3]);
    job.remoteName = Widen(argv[4]);
    job.size = static_cast<DWORD>(std::strtoul(argv[5], nullptr, 10));
    job.crc = static_cast<DWORD>(std::strtoul(argv[6], nullptr, 10));
    job.folder = Widen(argv[7]);
    if (argv[8] != nullptr && argv[9] != nullptr) {
        job.user = Widen(argv[8]);
        job.password = Widen(argv[9]);
    }
    job.window = ::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    const Stopwatch watch;
    Common::UniqueHandle thread(::CreateThread(nullptr, 0, RunTransfer, &job, 0, nullptr));
    PumpUntilDone(thread.Get(), job);
    const double seconds = watch.Seconds();
    ::DestroyWindow(job.window);
    std::printf("%.3f\n", seconds);
    std::fprintf(stderr, "progress messages: %lu\n", job.progressMessages);
    return job.result ? 0 : 1;
}

int BenchWinInet(char** argv)
{
    const std::wstring url = L"http://" + Widen(argv[2]) + L"/" + Widen(argv[3]);
    const DWORD readSize = static_cast<DWORD>(std::strtoul(argv[4], nullptr, 10));
    std::vector<unsigned char> buffer(readSize);
    const Stopwatch watch;
    Common::UniqueInternet session(::InternetOpenW(L"NorvaneBench", INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    Common::UniqueInternet request(::InternetOpenUrlW(session.Get(), url.c_str(), nullptr, 0,
                                                      HTTPFileDownloader::kRequestFlags, 0));
    Common::UniqueFile file(::CreateFileW(Widen(argv[5]).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0,
                                            nullptr));
    if (!request || !file)
        return 1;
    DWORD count = 0;
    while (::InternetReadFile(request.Get(), buffer.data(), readSize, &count) && count != 0) {
        DWORD written = 0;
        if (!::WriteFile(file.Get(), buffer.data(), count, &written, nullptr) || written != count)
            return 1;
    }
    std::printf("%.3f\n", watch.Seconds());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if ((argc == 8 || argc == 10) && std::strcmp(argv[1], "transfer") == 0)
        return BenchTransfer(argv);
    if (argc == 6 && std::strcmp(argv[1], "wininet") == 0)
        return BenchWinInet(argv);
    std::fprintf(stderr,
                 "usage: transfer_bench transfer <protocol> <host:port or share folder> <remote name> <size> <crc>\n"
                 "                      <local folder> [<user> <password>]\n"
                 "       transfer_bench wininet <host:port> <remote name> <read size> <local file>\n");
    return 2;
}
