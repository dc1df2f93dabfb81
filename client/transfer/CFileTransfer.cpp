#include "CFileTransfer.h"

#include "BlockWriter.h"
#include "PartialDownload.h"
#include "ServerSelection.h"
#include "base/Log.h"
#include "common/Text.h"
#include "files/IClientFileManager.h"
#include "items/Crc32Static.h"
#include "items/DirectoryTags.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>

namespace {

using PermissionManager::IClientFileManager;

// More of the dump would bury the rest of the log; the start of a server's error page is enough.
const std::wstring::size_type kDumpLimit = 3000;
const DWORD kUnknownSize = 0xFFFFFFFFU;

bool SizeKnown(DWORD size)
{
    return size != 0 && size != kUnknownSize;
}

// A byte count as the report shows it: the report's sizes are 32-bit, so a count beyond that
// shows as the largest value rather than as what is left after a wrap.
DWORD ReportedCount(ULONGLONG count)
{
    return count > MAXDWORD ? MAXDWORD : static_cast<DWORD>(count);
}

// The report prints sizes signed.
std::wstring SizesText(const std::wstring& remoteName, DWORD expectedSize, DWORD actualSize)
{
    return L"Filename: " + remoteName + L"\r\nExpected file size: "
        + std::to_wstring(static_cast<int32_t>(expectedSize)) + L"\r\nActual file size: "
        + std::to_wstring(static_cast<int32_t>(actualSize));
}

} // namespace

IFileDownloader* DefaultDownloaderSource()
{
    int32_t available = 0;
    return SelectServer(available);
}

CFileTransfer::CFileTransfer(HWND progressWindow, bool quiet, std::function<IFileDownloader*()> downloaderSource)
    : progressWindow_(progressWindow), quiet_(quiet), downloaderSource_(std::move(downloaderSource)),
      buffer_(new unsigned char[kBufferSize]()), spare_(new unsigned char[kBufferSize]()),
      lastBlock_(buffer_.get())
{
}

BOOL CFileTransfer::TransferFile(const std::wstring& localFolder, const std::wstring& remoteName,
                                 const std::wstring& localName, DWORD expectedSize, DWORD expectedCrc)
{
    const std::wstring localPath = NormalizePath(localFolder + L"\\" + localName);
    if (expectedSize == 0)
        return TRUE;

    // The note lives only between a transfer that ended short and the next attempt.
    const PartialDownload partial(localPath);
    Progress progress;
    progress.validator = partial.Validator(remoteName, expectedSize, expectedCrc);
    partial.Remove();
    std::unique_ptr<IClientFileManager> localFile = PermissionManager::CreateFileManager();
    if (progress.validator.empty() || !OpenPartialFile(*localFile, localPath, expectedSize, progress)) {
        progress = Progress();
        if (!CreateLocalFile(*localFile, localPath))
            return FALSE;
    }
    const Outcome outcome = Fetch(*localFile, localPath, remoteName, expectedSize, progress);
    if (outcome == Outcome::Complete && CheckCrc(remoteName, expectedCrc, progress.crc))
        return TRUE;
    localFile->Close();
    // What arrived before a connection dropped is kept for the next run to complete, provided
    // the server can tell that run whether its file is still the same version.
    if (outcome == Outcome::Short && progress.written > 0 && !progress.validator.empty() &&
        partial.Save(remoteName, expectedSize, expectedCrc, progress.validator))
        return FALSE;
    // Any other failed file must not stay behind: with the right size it would pass for a
    // complete download on the next run and be installed.
    localFile->RemoveFile(localPath);
    return FALSE;
}

bool CFileTransfer::CreateLocalFile(IClientFileManager& localFile, const std::wstring& localPath)
{
    if (localFile.Open(localPath, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, 0))
        return true;
    g_log.Item(L"Critical error; Unable to create a file", localPath);
    ShowError(L"Unable to create a file", L"File error");
    return false;
}

// Opens what an earlier run kept and reads it through, so that the CRC covers it and the
// writes that follow append to it. A read that fails ends the part early: the remainder is
// then asked for, and written, from there.
bool CFileTransfer::OpenPartialFile(IClientFileManager& localFile, const std::wstring& localPath,
                                    DWORD expectedSize, Progress& progress)
{
    if (!localFile.Open(localPath, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, 0))
        return false;
    DWORD count;
    while ((count = localFile.Read(buffer_.get(), kBufferSize)) != 0 && count <= kBufferSize &&
           progress.written + count < expectedSize) {
        progress.crc = CCrc32Static::Update(progress.crc, buffer_.get(), count);
        progress.written += count;
    }
    if (count == 0 && progress.written > 0)
        return true;
    // Empty, as long as the whole file or longer: not a part of it.
    localFile.Close();
    return false;
}

CFileTransfer::Outcome CFileTransfer::Fetch(IClientFileManager& localFile, const std::wstring& localPath,
                                            const std::wstring& remoteName, DWORD expectedSize, Progress& progress)
{
    // Server selection has logged why there is no server.
    IFileDownloader* downloader = downloaderSource_ ? downloaderSource_() : nullptr;
    if (!downloader)
        return Outcome::Short;
    const RangeAnswer answer = progress.written == 0
        ? (downloader->OpenDownloadFile(remoteName) ? RangeAnswer::WholeFile : RangeAnswer::Failed)
        : downloader->OpenDownloadFileFrom(remoteName, static_cast<DWORD>(progress.written), progress.validator);
    if (answer == RangeAnswer::Failed) {
        ReportOpenFailure(*downloader, remoteName);
        return Outcome::Short;
    }
    if (answer == RangeAnswer::WholeFile && progress.written != 0) {
        // The server sends the file from its start: so is it written.
        localFile.Close();
        progress = Progress();
        if (!CreateLocalFile(localFile, localPath))
            return Outcome::Failed;
    }
    return Copy(*downloader, localFile, remoteName, expectedSize, progress);
}

CFileTransfer::Outcome CFileTransfer::Copy(IFileDownloader& downloader, IClientFileManager& localFile,
                                           const std::wstring& remoteName, DWORD expectedSize, Progress& progress)
{
    FILETIME creation = {}, lastAccess = {}, lastWrite = {};
    const BOOL timesKnown = downloader.GetFileTimes(&creation, &lastAccess, &lastWrite);
    const DWORD remoteSize = downloader.GetFileSize();
    // What the server says it sends is what is missing, the whole file unless resumed.
    const DWORD expectedRemote = expectedSize - static_cast<DWORD>(progress.written);
    progress.validator = downloader.GetValidator();
    // Counted in 64 bits: no stream, however long, can wrap the count back below the size.
    ULONGLONG received = progress.written;
    DWORD inHand = 0; // bytes handed to the writer and not yet confirmed
    bool firstRead = true;
    lastCount_ = 0; // the dump never shows another file's bytes
    unsigned char* const blocks[2] = {buffer_.get(), spare_.get()};
    // Declared after everything it reads or writes: it finishes its block before they go.
    BlockWriter writer(localFile, progress.crc);
    for (int next = 0;; next ^= 1) {
        unsigned char* const block = blocks[next];
        const DWORD count = downloader.Read(block, kBufferSize);
        // A read of nothing leaves the dump as the last read filled it.
        if (count != 0) {
            lastBlock_ = block;
            lastCount_ = std::min(count, kBufferSize);
        }
        // Checked only once a read has happened, so the dump shows what the server answered.
        if (firstRead && SizeKnown(remoteSize) && remoteSize != expectedRemote)
            return Fail(downloader, remoteName, expectedSize, ReportedCount(received + remoteSize));
        firstRead = false;
        if (count == 0)
            break;
        received += count;
        // The block before this one is written either way: progress shows what is on disk.
        const bool previousWritten = Confirm(writer, inHand, progress, expectedSize);
        // A count beyond the buffer cannot be true: those bytes were never in it.
        if (count > kBufferSize || received > expectedSize || !previousWritten)
            return Fail(downloader, remoteName, expectedSize, ReportedCount(received));
        writer.Write(block, count);
        inHand = count;
    }
    if (!Confirm(writer, inHand, progress, expectedSize))
        return Fail(downloader, remoteName, expectedSize, ReportedCount(received));
    if (progress.written != expectedSize) {
        Fail(downloader, remoteName, expectedSize, ReportedCount(progress.written));
        return Outcome::Short;
    }
    if (timesKnown)
        localFile.SetTimes(&creation, &lastAccess, &lastWrite);
    localFile.Close();
    downloader.CloseDownloadFile();
    return Outcome::Complete;
}

// Waits for the block in the writer's hands and counts it as written; progress is posted for
// bytes that are on disk, once per block. False when the write failed.
bool CFileTransfer::Confirm(BlockWriter& writer, DWORD& inHand, Progress& progress, DWORD expectedSize)
{
    if (!writer.Wait())
        return false;
    progress.crc = writer.Crc();
    if (inHand == 0)
        return true;
    progress.written += inHand;
    inHand = 0;
    PostProgress(static_cast<DWORD>(progress.written), expectedSize);
    return true;
}

CFileTransfer::Outcome CFileTransfer::Fail(IFileDownloader& downloader, const std::wstring& remoteName,
                                           DWORD expectedSize, DWORD actualSize)
{
    ReportDownloadFailure(downloader.GetErrorText(), remoteName, expectedSize, actualSize);
    return Outcome::Failed;
}

// `runningCrc` is the uncomplemented CRC of the bytes written.
BOOL CFileTransfer::CheckCrc(const std::wstring& remoteName, DWORD expectedCrc, DWORD runningCrc)
{
    if (expectedCrc == 0)
        return TRUE;
    const DWORD crc = ~runningCrc;
    if (crc == expectedCrc) {
        g_log.ItemNumber(L"File download success", remoteName, crc);
        return TRUE;
    }
    g_log.Heading(L"File CRC error. Exiting.");
    g_log.Item(L"File", remoteName);
    g_log.Number(L"Expected CRC", expectedCrc);
    g_log.Number(L"Detected CRC", crc);
    ShowError(L"File CRC errors detected. See log file for details. Exiting.", L"File Error");
    return FALSE;
}

void CFileTransfer::ReportOpenFailure(IFileDownloader& downloader, const std::wstring& remoteName)
{
    g_log.Item(L"Critical error connecting to file server", remoteName);
    if (quiet_)
        return;
    const std::wstring url = downloader.CanonicalizeUrl(downloader.GetFilesUrl() + L"/" + remoteName);
    ShowError(L"The update file server could not be found:\r\n" + url, L"Critical error");
}

void CFileTransfer::ReportDownloadFailure(const std::wstring& errorText, const std::wstring& remoteName,
                                          DWORD expectedSize, DWORD actualSize)
{
    const std::wstring sizes = SizesText(remoteName, expectedSize, actualSize);
    g_log.Heading(L"File download errors");
    g_log.Line(sizes);
    g_log.Heading(L"\r\nDiagnosis of failure may be possible from this dump of the last buffer transfer:");
    g_log.Heading(L"Result of file download: " + errorText);
    g_log.Heading(L"-----------------------------------------------");
    DumpBuffer();
    g_log.Heading(L"\r\n-----------------------------------------------");
    g_log.Line(L"\r\n");
    ShowError(errorText + L"\r\n\r\n" + sizes, L"File download error");
}

// The end of the last block read, as text up to its first zero byte; servers that refuse a
// file usually answer with a readable page, and that page is what explains the failure.
void CFileTransfer::DumpBuffer()
{
    const DWORD start = lastCount_ > kDumpSize ? lastCount_ - kDumpSize : 0;
    const char* const first = reinterpret_cast<const char*>(lastBlock_) + start;
    const char* const last = reinterpret_cast<const char*>(lastBlock_) + lastCount_;
    const int length = static_cast<int>(std::find(first, last, '\0') - first);
    if (length == 0)
        return;
    std::wstring text = Common::FromAnsi(std::string(first, static_cast<std::string::size_type>(length)));
    if (text.size() > kDumpLimit)
        text.resize(kDumpLimit);
    g_log.WriteText(text);
}

void CFileTransfer::ShowError(const std::wstring& text, const std::wstring& caption)
{
    if (!quiet_)
        ::MessageBoxW(progressWindow_, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

// Posted, so that a busy or hung window never holds up the download.
void CFileTransfer::PostProgress(DWORD written, DWORD expectedSize)
{
    if (progressWindow_)
        ::PostMessageW(progressWindow_, WM_APP_TRANSFER_PROGRESS, written, static_cast<LPARAM>(expectedSize));
}
