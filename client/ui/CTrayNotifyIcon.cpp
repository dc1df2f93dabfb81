/*
 * Manages one notification-area icon through Shell_NotifyIconW: AddIcon loads the popup menu,
 * hooks the top-level owner window, fills the shared NOTIFYICONDATAW record and adds the icon;
 * ShowBalloon and AddAgain then change that same record and send it again, and RemoveIcon deletes
 * it. The owner's callback message is routed to HandleNotification, which shows the menu or sends
 * the menu's first command to the owner, and the hooker calls AddAgain and RemoveIcon on taskbar
 * restarts and on the owner's destruction.
 */
#include "CTrayNotifyIcon.h"

#include "UiInstance.h"
#include "common/UniqueHandle.h"

#include <shlwapi.h>

#include <cwchar>

namespace {

// The icon id that HandleNotification answers to; any other id is ignored.
const UINT kIconId = 281;
// Record sizes the shell versions know: with the balloon and the item GUID (version 6), with
// the balloon (version 5), the first record.
const DWORD kRecordSizeVersion6 = 952;
const DWORD kRecordSizeVersion5 = 936;
const DWORD kRecordSizeFirst = 152;

// The shell library's major version, read once; 4 when it cannot be read.
DWORD ShellMajorVersion()
{
    // A function-local static, so the shell library is loaded and asked only on the first call,
    // and released again right after.
    static const DWORD version = [] {
        const Common::UniqueLibrary shell(::LoadLibraryW(L"shell32.dll"));
        using GetVersion = HRESULT(CALLBACK*)(DLLVERSIONINFO*);
        const auto get = shell ? reinterpret_cast<GetVersion>(reinterpret_cast<void*>(
                                     ::GetProcAddress(shell.Get(), "DllGetVersion")))
                               : nullptr;
        DLLVERSIONINFO info = {};
        info.cbSize = sizeof info;
        return get != nullptr && SUCCEEDED(get(&info)) ? info.dwMajorVersion : DWORD(4);
    }();
    return version;
}

template <std::size_t Width>
void CopyBounded(wchar_t (&field)[Width], const std::wstring& text)
{
    // Copies at most Width - 1 characters and always ends the field with a terminator; a
    // 200-character tooltip in the 128-character szTip keeps its first 127.
    lstrcpynW(field, text.c_str(), static_cast<int>(Width));
}

} // namespace

CTrayNotifyIcon::CTrayNotifyIcon() : data_(), hooker_(*this) {}

CTrayNotifyIcon::~CTrayNotifyIcon()
{
    RemoveIcon();
}

DWORD CTrayNotifyIcon::RecordSize()
{
    // Version 6 and above get 952 bytes, version 5 gets 936, and older or unreadable versions get
    // 152, so an older shell is never given a record longer than it knows.
    const DWORD version = ShellMajorVersion();
    if (version >= 6)
        return kRecordSizeVersion6;
    return version >= 5 ? kRecordSizeVersion5 : kRecordSizeFirst;
}

bool CTrayNotifyIcon::AddIcon(HWND owner, UINT iconId, const std::wstring& tooltip, const std::wstring& balloonText,
                              const std::wstring& balloonTitle, UINT timeoutSeconds, BalloonKind kind, HICON icon,
                              UINT callbackMessage, UINT menuId, bool noSound)
{
    // The first submenu of the resource is the popup, and its first item is the default command.
    menu_.Reset(::LoadMenuW(UiInstance(), MAKEINTRESOURCEW(menuId)));
    popup_ = menu_ ? ::GetSubMenu(menu_.Get(), 0) : nullptr;
    if (popup_ != nullptr) {
        defaultItem_ = ::GetMenuItemID(popup_, 0);
        ::SetMenuDefaultItem(popup_, 0, TRUE);
    }
    // The icon belongs to the top-level window, whatever child was given.
    owner_ = ::GetAncestor(owner, GA_ROOTOWNER);
    if (owner_ == nullptr)
        owner_ = owner;
    hooker_.Hook(owner_);

    // The record is reset so that no field from an earlier icon carries over.
    data_ = NOTIFYICONDATAW();
    data_.cbSize = RecordSize();
    data_.hWnd = owner_;
    data_.uID = iconId;
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_INFO;
    data_.uCallbackMessage = callbackMessage;
    data_.hIcon = icon;
    CopyBounded(data_.szTip, tooltip);
    CopyBounded(data_.szInfo, balloonText);
    CopyBounded(data_.szInfoTitle, balloonTitle);
    // The shell takes the timeout in milliseconds: 10 seconds become 10000.
    data_.uTimeout = timeoutSeconds * 1000;
    data_.dwInfoFlags = static_cast<DWORD>(kind) | (noSound ? NIIF_NOSOUND : 0);
    // The version is set only after a successful add, since it applies to an icon the shell
    // already holds.
    added_ = ::Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
    if (added_) {
        data_.uVersion = NOTIFYICON_VERSION;
        ::Shell_NotifyIconW(NIM_SETVERSION, &data_);
    }
    return added_;
}

bool CTrayNotifyIcon::ShowBalloon(const std::wstring& text, const std::wstring& title, BalloonKind kind,
                                  UINT timeoutSeconds, HICON icon, bool noSound)
{
    if (!added_)
        return false;
    // Only the balloon fields are sent, so the tooltip and callback stay as they were.
    data_.uFlags = NIF_INFO;
    CopyBounded(data_.szInfo, text);
    CopyBounded(data_.szInfoTitle, title);
    data_.uTimeout = timeoutSeconds * 1000;
    data_.dwInfoFlags = static_cast<DWORD>(kind) | (noSound ? NIIF_NOSOUND : 0);
    // With BalloonIcon the given icon also replaces the icon shown in the tray.
    if (kind == BalloonIcon) {
        data_.uFlags |= NIF_ICON;
        data_.hIcon = icon;
    }
    return ::Shell_NotifyIconW(NIM_MODIFY, &data_) != FALSE;
}

void CTrayNotifyIcon::RemoveIcon()
{
    // Guards against a second delete: the destructor and the hooker's WM_DESTROY may both call
    // this.
    if (!added_)
        return;
    ::Shell_NotifyIconW(NIM_DELETE, &data_);
    added_ = false;
}

void CTrayNotifyIcon::AddAgain()
{
    ::Shell_NotifyIconW(NIM_DELETE, &data_);
    // NIF_INFO is left out so the balloon is not shown again after the taskbar restarts.
    data_.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    added_ = ::Shell_NotifyIconW(NIM_ADD, &data_) != FALSE;
}

void CTrayNotifyIcon::HandleNotification(WPARAM iconId, LPARAM mouseMessage)
{
    if (iconId != kIconId)
        return;
    // A right click opens the menu; a double click or a click on the balloon runs the default
    // command.
    if (mouseMessage == WM_RBUTTONUP)
        ShowMenu();
    else if (mouseMessage == WM_LBUTTONDBLCLK || mouseMessage == NIN_BALLOONUSERCLICK)
        SendDefaultCommand();
}

void CTrayNotifyIcon::ShowMenu() const
{
    if (popup_ == nullptr)
        return;
    POINT cursor;
    ::GetCursorPos(&cursor);
    // The owner in front, and a message after the menu, or the menu would not close when
    // the user clicks elsewhere.
    ::SetForegroundWindow(owner_);
    ::TrackPopupMenu(popup_, TPM_LEFTBUTTON, cursor.x, cursor.y, 0, owner_, nullptr);
    ::PostMessageW(owner_, WM_NULL, 0, 0);
}

// Sends the first popup item's command to the owner as if it had been picked from the menu.
void CTrayNotifyIcon::SendDefaultCommand() const
{
    ::SetForegroundWindow(owner_);
    ::SendMessageW(owner_, WM_COMMAND, defaultItem_, 0);
}
