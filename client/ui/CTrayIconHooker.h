#pragma once
// The hook through which the tray icon sees the messages of the window that owns it: a restart
// of the taskbar ("TaskbarCreated") adds the icon again, the window's end removes it.
#include <windows.h>

class CTrayNotifyIcon;

class CTrayIconHooker {
public:
    explicit CTrayIconHooker(CTrayNotifyIcon& icon) : icon_(icon) {}
    virtual ~CTrayIconHooker();
    CTrayIconHooker(const CTrayIconHooker&) = delete;
    CTrayIconHooker& operator=(const CTrayIconHooker&) = delete;

    void Hook(HWND window);
    void Unhook();

protected:
    virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);

    CTrayNotifyIcon& icon_;
    HWND window_ = nullptr;
    UINT taskbarCreated_ = 0;
};
