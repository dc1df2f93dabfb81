/*
 * Subclasses the tray icon's owner window so the icon hears about taskbar restarts and about the
 * window's destruction. Hook installs Procedure with this object as its reference data, and
 * Procedure forwards each message to HandleMessage before handing it on to the window's own
 * procedure.
 */
#include "CTrayIconHooker.h"

#include "CTrayNotifyIcon.h"

#include <commctrl.h>

namespace {

// The subclass id; installation and removal must use the same id and procedure.
const UINT_PTR kHookId = 2;

} // namespace

CTrayIconHooker::~CTrayIconHooker()
{
    Unhook();
}

void CTrayIconHooker::Hook(HWND window)
{
    // Removes any earlier subclass, so one hooker watches at most one window.
    Unhook();
    taskbarCreated_ = ::RegisterWindowMessageW(L"TaskbarCreated");
    if (::SetWindowSubclass(window, Procedure, kHookId, reinterpret_cast<DWORD_PTR>(this)))
        window_ = window;
}

void CTrayIconHooker::Unhook()
{
    if (window_ != nullptr)
        ::RemoveWindowSubclass(window_, Procedure, kHookId);
    window_ = nullptr;
}

LRESULT CTrayIconHooker::HandleMessage(UINT message, WPARAM, LPARAM, bool&)
{
    if (taskbarCreated_ != 0 && message == taskbarCreated_)
        icon_.AddAgain();
    else if (message == WM_DESTROY)
        icon_.RemoveIcon();
    return 0;
}

LRESULT CALLBACK CTrayIconHooker::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self)
{
    auto* hooker = reinterpret_cast<CTrayIconHooker*>(self);
    bool handled = false;
    // The base HandleMessage never sets `handled`, so every message also reaches DefSubclassProc
    // unless an override claims it.
    const LRESULT result = hooker->HandleMessage(message, wParam, lParam, handled);
    // The subclass is removed at the window's last message, while the window still exists.
    if (message == WM_NCDESTROY)
        hooker->Unhook();
    return handled ? result : ::DefSubclassProc(window, message, wParam, lParam);
}
