#pragma once
// One update from the check to the restart of the main application, driven silently by the
// entry point or step by step by the wizard.
#include "common/Object.h"

#include <windows.h>

#include <cstdint>
#include <string>

class Norvane : public Object {
public:
    // Shows a one-off message to the user, owned by `owner` (may be null).
    using MessagePresenter = void (*)(HWND owner, const std::wstring& text);

    static Norvane& Instance();
    // The session shows its messages through the user interface the entry installs here; with
    // none installed (in tests) it shows nothing.
    static void SetMessagePresenter(MessagePresenter presenter);
    // Waits for the download thread when one runs; then nothing of the session runs on.
    ~Norvane() override;
    static void WaitForDownloadThread();
    // Test programs run many updates in one process: puts the session back as it was made,
    // after any download thread has ended.
    void ResetForTests();

    void SetLocalDescription(const std::wstring& path);
    // True when an update server answered.
    BOOL ConnectServer();
    // True when the description was loaded, accepted and lists files to download.
    bool LoadUpdateDescription();
    // Downloads the listed files, on a thread of its own when the wizard shows the progress.
    BOOL StartDownload(HWND window);
    // Closes the main application, installs the items and finishes the update.
    bool Install();
    // Gives the update up and removes what was downloaded for it.
    BOOL AbandonUpdate();

    bool InternetAvailable() const { return internetAvailable_ != 0; }
    bool ServerReached() const { return serverReached_ != 0; }
    bool IsLocalDescription() const { return localDescription_ != 0; }
    bool DescriptionLoaded() const { return descriptionLoaded_ != 0; }
    bool FilesReady() const { return filesReady_ != 0; }
    const std::wstring& LocalDescriptionPath() const { return localDescriptionPath_; }
    const std::wstring& DownloadFolder() const { return downloadFolder_; }

private:
    Norvane();
    static DWORD WINAPI DownloadThread(void* session);
    DWORD DownloadFiles();
    void CloseMainApplication();
    void FinishUpdate();
    static void SendProgress(UINT message, WPARAM wParam, LPARAM lParam);
    static void PostProgress(UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring downloadFolder_;
    int32_t filesReady_ = 0;
    int32_t descriptionLoaded_ = 0;
    int32_t localDescription_ = 0;
    std::wstring localDescriptionPath_;
    int32_t internetAvailable_ = 0;
    int32_t serverReached_ = 0;
};
