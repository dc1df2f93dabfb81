#pragma once
// The modal dialog asking for the user name and password of a proxy or a website. Without an
// owner (a background check) it starts hidden behind a tray icon with a balloon, and gives up
// by itself after 20 seconds unless the user opens it.
#include "CTrayNotifyIcon.h"
#include "DialogWindow.h"
#include "common/UniqueHandle.h"
#include "transfer/HTTPFileDownloader.h"

#include <cstdint>
#include <string>

class Credentials : public DialogWindow {
public:
    enum Kind : int32_t { Website = 0, Proxy = 1 };

    explicit Credentials(Kind kind);

    const std::wstring& UserName() const { return userName_; }
    const std::wstring& Password() const { return password_; }
    bool Remember() const { return remember_ != 0; }

protected:
    BOOL OnInitDialog() override;
    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    void ShowBanner();
    void CentreOverOwner() const;
    void AddTrayIcon();
    void ShowFromTray() const;
    void OnTimer();
    void Confirm();
    bool HandleCommand(WORD command);
    std::wstring ItemText(int id) const;

    std::wstring userName_;
    std::wstring password_;
    std::wstring prompt_;
    CTrayNotifyIcon tray_;
    Kind kind_;
    int32_t startHidden_ = 0;
    int32_t remember_ = 0;
    Common::UniqueBitmap banner_;
    Common::UniqueIcon smallIcon_;
};

// The credentials prompt of the HTTP downloader: waits about two seconds for a main window,
// then asks through the dialog, owned by that window or by none.
bool AskWithCredentialsDialog(CredentialsKind kind, std::wstring& user, std::wstring& password, bool& remember);
