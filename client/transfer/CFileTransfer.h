#pragma once
// Copies one update file from the selected server into a local folder, checking size and CRC.
#include "IFileDownloader.h"
#include "TransferMessages.h"
#include "common/Object.h"

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

namespace PermissionManager { class IClientFileManager; }
class BlockWriter;

// The connected downloader of server selection, or null.
IFileDownloader* DefaultDownloaderSource();

class CFileTransfer : public Object {
public:
    // Each read is at least one round trip through WinINet (and, under Wine, to its server):
    // large blocks keep the count of reads, and of progress messages, small. Measured against
    // 64 KB, 512 KB and 1 MB, 256 KB was the fastest: a block that stays in the processor's
    // cache between the read, the write and the CRC.
    static constexpr DWORD kBufferSize = 256 * 1024;
    // The failure report shows at most this much of the last read: its end.
    static constexpr DWORD kDumpSize = 8192;

    // `progressWindow` receives the progress messages and owns the message boxes (may be null);
    // `quiet` suppresses every message box. The source hands out the downloader to use, which
    // stays owned by whoever made it.
    CFileTransfer(HWND progressWindow, bool quiet,
                  std::function<IFileDownloader*()> downloaderSource = DefaultDownloaderSource);
    CFileTransfer(const CFileTransfer&) = delete;
    CFileTransfer& operator=(const CFileTransfer&) = delete;

    // 1 when `remoteName` now lies in `localFolder` as `localName` with the expected size and,
    // unless `expectedCrc` is 0, CRC; 0 otherwise, with the reasons in the log. A transfer that
    // ended short keeps what arrived, with a note (PartialDownload) that lets the next one ask
    // for the rest; any other failure leaves no local file behind.
    BOOL TransferFile(const std::wstring& localFolder, const std::wstring& remoteName,
                      const std::wstring& localName, DWORD expectedSize, DWORD expectedCrc);

    // Logs the failure with a dump of the last block read and, unless quiet, tells the user.
    void ReportDownloadFailure(const std::wstring& errorText, const std::wstring& remoteName,
                               DWORD expectedSize, DWORD actualSize);

private:
    enum class Outcome {
        Complete, // the whole file, of the expected size
        Short,    // ended early: the bytes written so far are sound
        Failed    // wrong size, too many bytes, a failed write
    };
    // How far the current file has come.
    struct Progress {
        ULONGLONG written = 0;
        DWORD crc = 0xFFFFFFFFU; // of the bytes written, not yet complemented
        std::wstring validator;  // of the version they came from; empty when unknown
    };

    bool CreateLocalFile(PermissionManager::IClientFileManager& localFile, const std::wstring& localPath);
    bool OpenPartialFile(PermissionManager::IClientFileManager& localFile, const std::wstring& localPath,
                         DWORD expectedSize, Progress& progress);
    Outcome Fetch(PermissionManager::IClientFileManager& localFile, const std::wstring& localPath,
                  const std::wstring& remoteName, DWORD expectedSize, Progress& progress);
    Outcome Copy(IFileDownloader& downloader, PermissionManager::IClientFileManager& localFile,
                 const std::wstring& remoteName, DWORD expectedSize, Progress& progress);
    Outcome Fail(IFileDownloader& downloader, const std::wstring& remoteName, DWORD expectedSize,
                 DWORD actualSize);
    bool Confirm(BlockWriter& writer, DWORD& inHand, Progress& progress, DWORD expectedSize);
    BOOL CheckCrc(const std::wstring& remoteName, DWORD expectedCrc, DWORD runningCrc);
    void ReportOpenFailure(IFileDownloader& downloader, const std::wstring& remoteName);
    void DumpBuffer();
    void ShowError(const std::wstring& text, const std::wstring& caption);
    void PostProgress(DWORD written, DWORD expectedSize);

    HWND progressWindow_;
    bool quiet_;
    std::function<IFileDownloader*()> downloaderSource_;
    // Allocated once per transfer object and kept after a transfer ends. One block is read
    // while the other is written; the failure report dumps the end of the last block read,
    // `lastCount_` bytes at `lastBlock_`.
    std::unique_ptr<unsigned char[]> buffer_;
    std::unique_ptr<unsigned char[]> spare_;
    const unsigned char* lastBlock_;
    DWORD lastCount_ = 0;
};
