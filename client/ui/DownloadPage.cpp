/*
 * Drives the download page from window messages. On init it labels the controls and posts itself
 * WM_APP_START_DOWNLOAD, so the download starts only once the message loop runs. The session then
 * reports to this window the file count and total size, each file's start, its progress and the
 * end. Progress adds up over all files into one bar, scaled down by shift_.
 */
#include "DownloadPage.h"

#include "UiResources.h"
#include "base/RunSettings.h"
#include "items/UpdateItems.h"
#include "items/Variables.h"
#include "session/Norvane.h"
#include "session/SessionMessages.h"
#include "transfer/TransferMessages.h"

#include <climits>
#include <cwchar>
#include <string>

namespace {

// The part after the last backslash, or the whole path when it has none: "dir\\setup.msi" gives
// "setup.msi".
std::wstring NameOf(const wchar_t* path)
{
    const wchar_t* slash = std::wcsrchr(path, L'\\');
    return slash ? slash + 1 : path;
}

} // namespace

DownloadPage::DownloadPage() : GeneralPages<DownloadPage>(IDD_DOWNLOAD_PAGE) {}

BOOL DownloadPage::OnInitDialog()
{
    g_updateItems.RunPhase(L"OnFilesDownloadingScreen");
    SetItemText(IDC_DOWNLOAD_STATUS, LoadMessageText(IDS_DOWNLOADING_FILE));
    SetItemText(IDC_DOWNLOAD_SIZE_LABEL, LoadMessageText(IDS_FILE_SIZE_LABEL));
    SetItemText(IDC_DOWNLOAD_NAME_LABEL, LoadMessageText(IDS_FILE_NAME_LABEL));
    NotifyReady();
    ::PostMessageW(Window(), WM_APP_START_DOWNLOAD, 0, 0);
    return TRUE;
}

bool DownloadPage::OnSetActive()
{
    // No wizard button is usable while the files download.
    SetWizardButtons(0);
    RestoreWindowMenu();
    return true;
}

INT_PTR DownloadPage::HandlePageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // Assumed handled; only the final else leaves the message to the default behaviour.
    handled = true;
    if (message == WM_APP_START_DOWNLOAD)
        StartDownload();
    else if (message == WM_APP_DOWNLOAD_BEGIN) {
        fileCount_ = wParam;
        totalSize_ = static_cast<uint32_t>(lParam);
    } else if (message == WM_APP_FILE_BEGIN)
        OnFileBegin(reinterpret_cast<const wchar_t*>(wParam), static_cast<uint32_t>(lParam));
    else if (message == WM_APP_TRANSFER_PROGRESS)
        OnTransferProgress(static_cast<uint32_t>(wParam), static_cast<uint32_t>(lParam));
    else if (message == WM_APP_DOWNLOAD_END)
        OnDownloadEnd();
    else
        handled = false;
    return 0;
}

void DownloadPage::StartDownload()
{
    if (!Norvane::Instance().StartDownload(Window()))
        SetItemText(IDC_DOWNLOAD_STATUS, L"Errors occured retrieving files.");
}

void DownloadPage::OnFileBegin(const wchar_t* path, uint64_t size)
{
    // A file with no path or no size is not counted in the "n / m" status.
    if (path == nullptr || size == 0)
        return;
    ++currentFile_;
    const std::wstring downloading = LoadMessageText(IDS_DOWNLOADING_FILE);
    // A single file gets the plain text; otherwise, for example, "Downloading 2 / 5".
    if (fileCount_ == 1)
        SetItemText(IDC_DOWNLOAD_STATUS, downloading);
    else
        SetItemText(IDC_DOWNLOAD_STATUS, downloading + L" " + std::to_wstring(currentFile_) + L" / " +
                                             std::to_wstring(fileCount_));
    // Shown in whole KB, rounded down: 1500 bytes shows as 1.
    SetItemText(IDC_DOWNLOAD_SIZE, L" " + std::to_wstring(size / 1024));
    SetItemText(IDC_DOWNLOAD_NAME, L" " + NameOf(path));
    ::UpdateWindow(Window());
}

void DownloadPage::OnTransferProgress(uint64_t bytesSoFar, uint64_t fileSize)
{
    // The range is fixed on the first progress report, from the total given by
    // WM_APP_DOWNLOAD_BEGIN.
    if (!rangeSet_) {
        rangeSet_ = true;
        // For example, a total of 3,000,000,000 bytes is over INT_MAX, so shift_ becomes 1 and the
        // range is 1,500,000,000.
        while ((totalSize_ >> shift_) > static_cast<uint64_t>(INT_MAX))
            ++shift_;
        ::SendMessageW(Item(IDC_DOWNLOAD_PROGRESS), PBM_SETRANGE32, 0, static_cast<LPARAM>(totalSize_ >> shift_));
    }
    // A finished file adds its size to the bytes done; a file still in progress is shown on top of
    // them without being added.
    if (bytesSoFar == fileSize) {
        completedBytes_ += bytesSoFar;
        SetBar(completedBytes_);
    } else {
        SetBar(completedBytes_ + bytesSoFar);
    }
}

void DownloadPage::SetBar(uint64_t position) const
{
    ::SendMessageW(Item(IDC_DOWNLOAD_PROGRESS), PBM_SETPOS, static_cast<WPARAM>(position >> shift_), 0);
}

void DownloadPage::OnDownloadEnd()
{
    // A Test run keeps Cancel usable and waits for the user to press Next; any other run presses
    // Next by itself.
    const bool testRun = g_runSettings.runMode == Test;
    EnableSheetButton(IDCANCEL, testRun);
    SetWizardButtons(PSWIZB_NEXT);
    if (!testRun)
        ::PostMessageW(Sheet(), PSM_PRESSBUTTON, PSBTN_NEXT, 0);
}
