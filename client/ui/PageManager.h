#pragma once
// The update wizard: checks for an update on a thread of its own while its checking page
// shows, then leads through welcome, licence, download, files-ready and updating pages, moving
// on by itself as the check and the download progress.
#include "DownloadPage.h"
#include "FinalPage.h"
#include "IntroPage.h"
#include "License.h"
#include "MessagePage.h"
#include "PageManagerLayout.h"
#include "common/UniqueHandle.h"

#include <windows.h>

#include <atomic>

class PageManager : public PageManagerLayout {
public:
    // Builds the pages and starts the check.
    PageManager();
    // Waits for the checking and installing threads: they use the pages.
    ~PageManager() override;

    // Whether the page announcing the files ready to install was shown.
    bool FilesReadyReached() const { return filesReadyReached_; }

protected:
    void OnPageReady(HWND page) override;

private:
    static DWORD WINAPI CheckingThread(void* self);
    static DWORD WINAPI InstallingThread(void* self);
    void Check();
    void ChooseNextPage(bool updateFound);
    void ShowCheckResult();
    void Install();
    void SendToFrame(UINT message, WPARAM wParam, LPARAM lParam);

    IntroPage checkingPage_;
    MessagePage messagePage_;
    IntroPage welcomePage_;
    License licensePage_;
    DownloadPage downloadPage_;
    FinalPage filesReadyPage_;
    FinalPage updatingPage_;
    // Set once the frame's window exists (or the run ended without one): the checking
    // thread switches pages only then.
    Common::UniqueHandle frameReady_;
    std::atomic<HWND> frame_{nullptr};
    Common::UniqueHandle checkingThread_;
    Common::UniqueHandle installingThread_;
    bool filesReadyReached_ = false;
};
