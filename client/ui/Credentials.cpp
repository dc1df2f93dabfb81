/*
 * Runs the modal dialog that asks for a proxy or website user name and password. When it has no
 * owner it starts hidden with only a tray icon and balloon, and the tray menu can show it or ask
 * for the scheduler after the update. A timer cancels it when it stays hidden. Confirm copies the
 * fields out before the dialog ends, and AskWithCredentialsDialog waits briefly for the main
 * window, runs the dialog over it and hands the entered values back.
 */
#include "Credentials.h"

#include "MainWindow.h"
#include "Picture.h"
#include "UiInstance.h"
#include "UiResources.h"
#include "WizardMessages.h"
#include "base/RunSettings.h"
#include "common/FixedText.h"
#include "record/ConfigRecord.h"

#include <vector>

namespace {

// The timer id, matched in WM_TIMER so other timers are ignored.
const UINT_PTR kHiddenTimer = 345;
// The timer repeats every 20 seconds; each tick ends the dialog when it is not visible.
const UINT kHiddenTimeoutMs = 20000;
const UINT kBalloonSeconds = 10;
// Four waits of 500 ms: at most 2 seconds for the main window to appear.
const int kMainWindowWaits = 4;
const DWORD kMainWindowWaitMs = 500;

std::wstring ApplicationName()
{
    return Common::FieldText(g_configRecord.applicationName);
}

} // namespace

Credentials::Credentials(Kind kind) : DialogWindow(IDD_CREDENTIALS), kind_(kind) {}

BOOL Credentials::OnInitDialog()
{
    const bool proxy = kind_ == Proxy;
    ::SetWindowTextW(Window(), proxy ? L"Proxy username/password" : L"Website username/password");
    ::SetDlgItemTextW(Window(), IDC_CREDENTIALS_PROMPT,
                      proxy ? L"Enter your proxy logon credentials:" : L"Enter your website logon credentials:");
    ::SetDlgItemTextW(Window(), IDC_CREDENTIALS_USER, L"");
    ::SetDlgItemTextW(Window(), IDC_CREDENTIALS_PASSWORD, L"");
    ::CheckDlgButton(Window(), IDC_CREDENTIALS_REMEMBER, BST_UNCHECKED);
    ShowBanner();
    CentreOverOwner();
    // Without an owner the dialog is to stay hidden at first, with only the tray icon in view.
    startHidden_ = 0;
    if (::GetWindow(Window(), GW_OWNER) == nullptr) {
        startHidden_ = 1;
        AddTrayIcon();
    }
    ::SetTimer(Window(), kHiddenTimer, kHiddenTimeoutMs, nullptr);
    ::SetFocus(Item(IDC_CREDENTIALS_USER));
    // FALSE keeps the dialog manager from moving the focus off the user field.
    return FALSE; // the focus is set
}

// The banner picture drawn to the size its control has at this font.
void Credentials::ShowBanner()
{
    // `picture` is freed on return; only the stretched copy in banner_ is kept for the control.
    const HWND control = Item(IDC_CREDENTIALS_BANNER);
    const Common::UniqueBitmap picture = LoadResourcePicture(IDB_CREDENTIALS_BANNER);
    RECT area = {};
    // With no control, no picture or no client size the banner is left empty.
    if (control == nullptr || !picture || !::GetClientRect(control, &area))
        return;
    BITMAP source = {};
    ::GetObjectW(picture.Get(), sizeof source, &source);
    const HDC screen = ::GetDC(nullptr);
    // The copy is sized to the client area, so a larger dialog font gives a larger banner.
    banner_.Reset(::CreateCompatibleBitmap(screen, area.right, area.bottom));
    const HDC from = ::CreateCompatibleDC(screen);
    const HDC to = ::CreateCompatibleDC(screen);
    const HGDIOBJ oldFrom = ::SelectObject(from, picture.Get());
    const HGDIOBJ oldTo = ::SelectObject(to, banner_.Get());
    ::SetStretchBltMode(to, HALFTONE);
    ::StretchBlt(to, 0, 0, area.right, area.bottom, from, 0, 0, source.bmWidth, source.bmHeight, SRCCOPY);
    ::SelectObject(from, oldFrom);
    ::SelectObject(to, oldTo);
    ::DeleteDC(from);
    ::DeleteDC(to);
    ::ReleaseDC(nullptr, screen);
    ::SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner_.Get()));
}

void Credentials::CentreOverOwner() const
{
    RECT dialog = {};
    ::GetWindowRect(Window(), &dialog);
    const HWND owner = ::GetWindow(Window(), GW_OWNER);
    RECT area = {};
    // Without an owner, or when its rectangle cannot be read, the work area is used instead.
    if (owner == nullptr || !::GetWindowRect(owner, &area))
        ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    // Example: an area from 0 to 1920 and a 400-pixel dialog place its left edge at (1920 - 400) /
    // 2 = 760.
    const int width = dialog.right - dialog.left;
    const int height = dialog.bottom - dialog.top;
    ::SetWindowPos(Window(), nullptr, area.left + (area.right - area.left - width) / 2,
                   area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Credentials::AddTrayIcon()
{
    smallIcon_.Reset(static_cast<HICON>(::LoadImageW(UiInstance(), MAKEINTRESOURCEW(IDI_APPLICATION_ICON), IMAGE_ICON,
                                                     ::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON),
                                                     0)));
    // The tooltip is the company name and the application name, separated by a space.
    const std::wstring tooltip = Common::FieldText(g_configRecord.companyName) + L" " + ApplicationName();
    tray_.AddIcon(Window(), IDR_TRAY_MENU, tooltip, L"You need to enter your credentials to check for application updates",
                  ApplicationName(), kBalloonSeconds, CTrayNotifyIcon::BalloonInfo, smallIcon_.Get(), WM_APP_TRAY,
                  IDR_TRAY_MENU, true);
}

void Credentials::ShowFromTray() const
{
    const HWND window = Window();
    ::ShowWindow(window, SW_SHOW);
    // A minimized dialog is restored; an open one is brought to the top.
    if (::IsIconic(window))
        ::ShowWindow(window, SW_RESTORE);
    else
        ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(window);
}

// A dialog left hidden is given up: the negotiation then ends as refused.
void Credentials::OnTimer()
{
    // A visible dialog is left alone; the timer runs on and checks again on the next tick.
    if (::IsWindowVisible(Window()))
        return;
    ::KillTimer(Window(), kHiddenTimer);
    End(IDCANCEL);
}

std::wstring Credentials::ItemText(int id) const
{
    const HWND control = Item(id);
    const int length = ::GetWindowTextLengthW(control);
    // One extra character for the terminator; an empty control gives an empty string.
    std::vector<wchar_t> text(static_cast<std::size_t>(length) + 1);
    ::GetWindowTextW(control, text.data(), length + 1);
    return std::wstring(text.data());
}

void Credentials::Confirm()
{
    userName_ = ItemText(IDC_CREDENTIALS_USER);
    password_ = ItemText(IDC_CREDENTIALS_PASSWORD);
    prompt_ = ItemText(IDC_CREDENTIALS_PROMPT);
    // Everything is read before End, while the controls still exist.
    remember_ = ::IsDlgButtonChecked(Window(), IDC_CREDENTIALS_REMEMBER) == BST_CHECKED ? 1 : 0;
    End(IDOK);
}

bool Credentials::HandleCommand(WORD command)
{
    switch (command) {
    case IDOK:
        Confirm();
        return true;
    case IDCANCEL:
        End(IDCANCEL);
        return true;
    case ID_TRAY_OPEN:
        ShowFromTray();
        return true;
    case ID_TRAY_SCHEDULE:
        tray_.ShowBalloon(L"Please wait. The scheduler will be launched automatically after the update completes.",
                          ApplicationName(), CTrayNotifyIcon::BalloonIcon, kBalloonSeconds, smallIcon_.Get(), false);
        // Takes effect only for the run settings; the dialog itself stays as it is.
        g_runSettings.schedulerAfter = 1;
        return true;
    default:
        return false;
    }
}

INT_PTR Credentials::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    switch (message) {
    case WM_COMMAND:
        // Only the commands in HandleCommand count as handled; others go on to default processing.
        handled = HandleCommand(LOWORD(wParam));
        return 0;
    case WM_APP_TRAY:
        handled = true;
        tray_.HandleNotification(wParam, lParam);
        return 0;
    case WM_WINDOWPOSCHANGING: {
        auto* position = reinterpret_cast<WINDOWPOS*>(lParam);
        // Strips the show flag only once, so the dialog manager's first showing is suppressed and
        // later ones, such as ShowFromTray, go through.
        if (startHidden_ && (position->flags & SWP_SHOWWINDOW) != 0) {
            position->flags &= ~SWP_SHOWWINDOW;
            startHidden_ = 0;
        }
        return 0;
    }
    case WM_SYSCOMMAND:
        // The low four bits of the system command are masked off before comparing.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            handled = true;
            ::ShowWindow(Window(), SW_HIDE);
        }
        return 0;
    case WM_TIMER:
        if (wParam == kHiddenTimer) {
            handled = true;
            OnTimer();
        }
        return 0;
    case WM_DESTROY:
        ::KillTimer(Window(), kHiddenTimer);
        tray_.RemoveIcon();
        return 0;
    default:
        return 0;
    }
}

bool AskWithCredentialsDialog(CredentialsKind kind, std::wstring& user, std::wstring& password, bool& remember)
{
    // Stops waiting as soon as the main window exists.
    for (int wait = 0; wait < kMainWindowWaits && MainWindow() == nullptr; ++wait)
        ::Sleep(kMainWindowWaitMs);
    Credentials dialog(kind == CredentialsKind::Proxy ? Credentials::Proxy : Credentials::Website);
    // A null main window after the wait gives an ownerless dialog, which starts hidden in the
    // tray.
    if (dialog.DoModal(MainWindow()) != IDOK)
        return false;
    // Cancel, a hidden timeout or the tray's close all return false and leave the out values
    // untouched.
    user = dialog.UserName();
    password = dialog.Password();
    remember = dialog.Remember();
    return true;
}
