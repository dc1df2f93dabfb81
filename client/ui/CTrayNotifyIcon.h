#pragma once
// The client's icon in the notification area while the wizard exists: its tooltip, balloons and
// menu ("&Open...", "&Schedule", "&Exit").
#include "CTrayIconHooker.h"
#include "common/UniqueHandle.h"

#include <windows.h>

#include <shellapi.h>

#include <string>

class CTrayNotifyIcon {
public:
    // The balloon's icon: warning, error, information, none, or the given icon.
    enum BalloonKind { BalloonWarning = 0, BalloonError = 1, BalloonInfo = 2, BalloonNone = 3, BalloonIcon = 4 };

    CTrayNotifyIcon();
    virtual ~CTrayNotifyIcon();
    CTrayNotifyIcon(const CTrayNotifyIcon&) = delete;
    CTrayNotifyIcon& operator=(const CTrayNotifyIcon&) = delete;

    // Adds the icon for the top-level window of `owner`, which receives `callbackMessage`
    // with the icon id and the mouse message; true when the shell took it.
    bool AddIcon(HWND owner, UINT iconId, const std::wstring& tooltip, const std::wstring& balloonText,
                 const std::wstring& balloonTitle, UINT timeoutSeconds, BalloonKind kind, HICON icon,
                 UINT callbackMessage, UINT menuId, bool noSound);
    bool ShowBalloon(const std::wstring& text, const std::wstring& title, BalloonKind kind, UINT timeoutSeconds,
                     HICON icon, bool noSound);
    void RemoveIcon();
    // After a restart of the taskbar: the icon with its message, picture and tooltip again.
    void AddAgain();
    bool Added() const { return added_; }
    // The owner's callback message: the menu on a right click, the default command on a
    // double click or a click on the balloon.
    virtual void HandleNotification(WPARAM iconId, LPARAM mouseMessage);

private:
    static DWORD RecordSize();
    void ShowMenu() const;
    void SendDefaultCommand() const;

    NOTIFYICONDATAW data_;
    bool added_ = false;
    HWND owner_ = nullptr;
    Common::UniqueMenu menu_;
    HMENU popup_ = nullptr;
    UINT defaultItem_ = 0;
    CTrayIconHooker hooker_;
};
