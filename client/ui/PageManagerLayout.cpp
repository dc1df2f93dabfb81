/*
 * Sets up and runs the property-sheet frame. The constructor loads the two pictures,
 * OnSheetCreated sets the style, the title and the critical-update lock, and the first
 * WM_APP_PAGE_READY loads the icons, adds the tray icon and centres the window. HandleFrameMessage
 * routes everything: it gives the link the first look at each message, paints the header band
 * after the sheet has painted, repaints the whole window on page changes, and handles Close,
 * Cancel, minimising and the tray commands. The critical-update mode is read from g_runSettings
 * each time it matters and is never stored here.
 */
#include "PageManagerLayout.h"

#include "Picture.h"
#include "UiInstance.h"
#include "UiResources.h"
#include "WizardMessages.h"
#include "base/Log.h"
#include "base/RunSettings.h"
#include "common/FixedText.h"
#include "items/Variables.h"
#include "record/ConfigRecord.h"

namespace {

// The line under the header band of inner pages, and the one above the buttons.
const int kHeaderLineId = 0x3027;
const UINT kBalloonSeconds = 10;
const int kLinkLeft = 10;
const int kLinkDrop = 4;

// The balloon of the first minimising is shown once per process.
bool g_minimisedBefore = false;

std::wstring ApplicationName()
{
    return Common::FieldText(g_configRecord.applicationName);
}

// Gives the child's screen rectangle in the parent's client coordinates. MapWindowPoints treats
// the RECT as its two corner points, which is why the count is 2.
RECT ChildRect(HWND parent, HWND child)
{
    RECT area = {};
    ::GetWindowRect(child, &area);
    ::MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

} // namespace

PageManagerLayout::PageManagerLayout()
    : headerPicture_(LoadResourcePicture(IDB_HEADER_PICTURE)), sidePicture_(LoadResourcePicture(IDB_SIDE_PICTURE))
{
    SetPictures(headerPicture_.Get(), sidePicture_.Get());
}

PageManagerLayout::~PageManagerLayout() = default;

void PageManagerLayout::DoModal(HWND owner)
{
    // This is set before the sheet runs, so the WM_WINDOWPOSCHANGING filter already strips the
    // show flag from the sheet's first appearance. A background check without the scheduler to
    // follow therefore starts hidden in the tray.
    hiddenInTray_ = g_runSettings.runMode == CheckBackground && !g_runSettings.schedulerAfter;
    // Returns only when the wizard has ended. The tray icon is removed after that, so it does not
    // outlive the window it posts WM_APP_TRAY to.
    RunModal(owner);
    tray_.RemoveIcon();
}

void PageManagerLayout::OnSheetCreated()
{
    // The minimise box is added because SC_MINIMIZE is what sends the window to the tray.
    const HWND window = Window();
    ::SetWindowLongPtrW(window, GWL_STYLE, ::GetWindowLongPtrW(window, GWL_STYLE) | WS_MINIMIZEBOX);
    ::SetWindowTextW(window, LoadMessageText(IDS_WINDOW_TITLE).c_str());
    if (g_runSettings.uiMode == CriticalUi)
        DisableCloseForCriticalUpdate();
}

void PageManagerLayout::DisableCloseForCriticalUpdate() const
{
    // Greys both the system menu's Close and the Cancel button. OnClose and OnCancel read these
    // two states back instead of checking the mode again. HandleFrameMessage also re-disables
    // Cancel after every PSM_SETWIZBUTTONS, because a page's button change would otherwise enable
    // it again.
    g_log.Line(L"Critical update: disabling close buttons");
    ::EnableMenuItem(::GetSystemMenu(Window(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    const HWND cancel = ::GetDlgItem(Window(), IDCANCEL);
    if (cancel == nullptr)
        g_log.Line(L"Error occured: Unable to find close button to disable");
    else
        ::EnableWindow(cancel, FALSE);
}

bool PageManagerLayout::PageShowsHeader() const
{
    const HWND page = PropSheet_GetCurrentPageHwnd(Window());
    // With no header picture loaded, no page is treated as having a header, so PaintHeader never
    // runs.
    if (page == nullptr || !headerPicture_)
        return false;
    const LRESULT flags = ::SendMessageW(page, WM_APP_PAGE_FLAGS, 0, 0);
    return (flags & PSP_HIDEHEADER) == 0;
}

void PageManagerLayout::OnPageReady(HWND)
{
    // The link is placed again for every page, because it follows the Back button to wherever that
    // button is at the time.
    if (!initialised_) {
        initialised_ = true;
        InitialiseFrame();
    }
    PlaceLink();
}

void PageManagerLayout::OnCloseRequest()
{
    EndWizard();
}

void PageManagerLayout::InitialiseFrame()
{
    // When the scheduler is to run afterwards, the frame gets no icons of its own and no tray
    // icon. It is only centred and shown.
    if (!g_runSettings.schedulerAfter) {
        const HINSTANCE instance = UiInstance();
        largeIcon_.Reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON), IMAGE_ICON,
                                                         ::GetSystemMetrics(SM_CXICON), ::GetSystemMetrics(SM_CYICON), 0)));
        smallIcon_.Reset(static_cast<HICON>(::LoadImageW(instance, MAKEINTRESOURCEW(IDI_APPLICATION_ICON), IMAGE_ICON,
                                                         ::GetSystemMetrics(SM_CXSMICON),
                                                         ::GetSystemMetrics(SM_CYSMICON), 0)));
        ::SendMessageW(Window(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(largeIcon_.Get()));
        ::SendMessageW(Window(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(smallIcon_.Get()));
        // The tooltip is the company name, a space, then the application name.
        const std::wstring tooltip = Common::FieldText(g_configRecord.companyName) + L" " + ApplicationName();
        tray_.AddIcon(Window(), IDR_TRAY_MENU, tooltip, std::wstring(), std::wstring(), kBalloonSeconds,
                      CTrayNotifyIcon::BalloonNone, smallIcon_.Get(), WM_APP_TRAY, IDR_TRAY_MENU, true);
        // The balloon is only for a background check, where the window itself stays hidden in the
        // tray.
        if (g_runSettings.runMode == CheckBackground) {
            wchar_t text[256] = {};
            wsprintfW(text, L"An update of %s is now available!", ApplicationName().c_str());
            ShowBalloon(text);
        }
    }
    CentreAndShow();
}

void PageManagerLayout::ShowBalloon(const std::wstring& text)
{
    tray_.ShowBalloon(text, ApplicationName(), CTrayNotifyIcon::BalloonIcon, kBalloonSeconds, smallIcon_.Get(), false);
}

void PageManagerLayout::CentreAndShow()
{
    const HWND window = Window();
    // centred_ makes sure the window is moved at most once. The topmost setting and the show below
    // happen on every call.
    if (!centred_) {
        centred_ = true;
        RECT frame;
        ::GetWindowRect(window, &frame);
        const HWND owner = ::GetWindow(window, GW_OWNER);
        RECT area;
        // With no owner, or if the owner's rectangle cannot be read, the window centres on the
        // desktop work area.
        if (owner == nullptr || !::GetWindowRect(owner, &area))
            ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        // For example, a work area from 0 to 1920 and a window 500 wide give a left edge of 0 +
        // (1920 - 500) / 2 = 710. The top is worked out the same way.
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        ::SetWindowPos(window, nullptr, area.left + (area.right - area.left - width) / 2,
                       area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (g_configRecord.stayOnTop)
        ::SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::ShowWindow(window, SW_SHOW);
}

void PageManagerLayout::PlaceLink()
{
    // Both texts are read again on each call, so the link shows or hides to match the
    // configuration.
    const std::wstring text = LoadMessageText(IDS_LINK_TEXT);
    const std::wstring address = Common::FieldText(g_configRecord.bannerLinkUrl);
    // A link that leads nowhere is not shown either.
    if (text.empty() || address.empty()) {
        link_.Hide();
        return;
    }
    const HWND back = ::GetDlgItem(Window(), ID_WIZARD_BACK);
    // Without a Back button there is nothing to line up with, and the link is left as it was.
    if (back == nullptr)
        return;
    const RECT button = ChildRect(Window(), back);
    // The link runs from 10 pixels in to the Back button's left edge, 4 pixels lower than the
    // button. A button with its top at 300 and bottom at 323 gives a link from 304 to 327.
    const RECT area = {kLinkLeft, button.top + kLinkDrop, button.left, button.bottom + kLinkDrop};
    link_.Place(Window(), area, text, address);
}

// The band is white, the picture right-aligned and centred in it above the line, the page's
// header texts on the left in the sheet's own font.
void PageManagerLayout::PaintHeader() const
{
    const HWND window = Window();
    const HWND line = ::GetDlgItem(window, kHeaderLineId);
    const auto* page = CurrentPage();
    if (line == nullptr || page == nullptr)
        return;
    RECT band;
    ::GetClientRect(window, &band);
    // The band covers the client area from its top down to the header line's top edge.
    band.bottom = ChildRect(window, line).top;
    const HDC dc = ::GetDC(window);
    ::FillRect(dc, &band, static_cast<HBRUSH>(::GetStockObject(WHITE_BRUSH)));
    BITMAP picture = {};
    ::GetObjectW(headerPicture_.Get(), sizeof picture, &picture);
    const HDC source = ::CreateCompatibleDC(dc);
    const HGDIOBJ previous = ::SelectObject(source, headerPicture_.Get());
    ::BitBlt(dc, band.right - picture.bmWidth, (band.bottom - picture.bmHeight) / 2, picture.bmWidth, picture.bmHeight,
             source, 0, 0, SRCCOPY);
    ::SelectObject(source, previous);
    ::DeleteDC(source);

    // The sheet's own font is copied with only the weight changed, to make the bold title font.
    const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(window, WM_GETFONT, 0, 0));
    LOGFONTW bold = {};
    ::GetObjectW(font, sizeof bold, &bold);
    bold.lfWeight = FW_BOLD;
    // The sheet's font and then the old font are selected back before this font goes out of scope,
    // so it is never destroyed while still selected.
    const Common::UniqueFont titleFont(::CreateFontIndirectW(&bold));
    ::SetBkMode(dc, TRANSPARENT);
    ::SetTextColor(dc, RGB(0, 0, 0));
    const HGDIOBJ oldFont = ::SelectObject(dc, titleFont.Get());
    // The title gets one line, ending in an ellipsis, with 150 pixels on the right left clear for
    // the picture.
    RECT title = {band.left + 16, band.top + 9, band.right - 150, band.top + 27};
    ::DrawTextW(dc, page->HeaderTitle().c_str(), -1, &title, DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SelectObject(dc, font);
    // The subtitle wraps and starts further in than the title, from just under the title down to 2
    // pixels above the line.
    RECT subtitle = {band.left + 32, band.top + 28, band.right - 150, band.bottom - 2};
    ::DrawTextW(dc, page->HeaderSubtitle().c_str(), -1, &subtitle, DT_WORDBREAK | DT_NOPREFIX | DT_END_ELLIPSIS);
    ::SelectObject(dc, oldFont);
    ::ReleaseDC(window, dc);
}

// Returns true to let the cancel go ahead and false to stop it.
bool PageManagerLayout::OnCancel()
{
    // The Cancel button greyed (a critical update, the last pages): nothing cancels the wizard.
    const HWND cancel = ::GetDlgItem(Window(), IDCANCEL);
    if (cancel != nullptr && !::IsWindowEnabled(cancel))
        return false;
    // Without the confirm setting, any enabled Cancel cancels at once.
    if (!g_configRecord.confirmCancel)
        return true;
    const std::wstring question = LoadMessageText(IDS_CONFIRM_CANCEL);
    const std::wstring title = LoadMessageText(IDS_WINDOW_TITLE);
    return ::MessageBoxW(Window(), question.c_str(), title.c_str(), MB_YESNO | MB_ICONWARNING) == IDYES;
}

// The window's Close: nothing while greyed; the Cancel button's action while that is
// available; otherwise (a page that offers only Finish) the end of the wizard, except in a
// critical update, which nothing but its own end closes.
void PageManagerLayout::OnClose()
{
    // GetMenuState returns -1 when the menu has no Close item. That case counts as not greyed.
    const UINT state = ::GetMenuState(::GetSystemMenu(Window(), FALSE), SC_CLOSE, MF_BYCOMMAND);
    if (state != static_cast<UINT>(-1) && (state & MF_GRAYED) != 0)
        return;
    const HWND cancel = ::GetDlgItem(Window(), IDCANCEL);
    // Sending IDCANCEL takes the same path as the button, including the confirmation in OnCancel.
    if (cancel != nullptr && ::IsWindowEnabled(cancel))
        ::SendMessageW(Window(), WM_COMMAND, IDCANCEL, 0);
    else if (g_runSettings.uiMode != CriticalUi)
        EndWizard();
}

void PageManagerLayout::MinimiseToTray()
{
    // Only the first minimising in the process shows the balloon. The window is then hidden, not
    // minimised, and the tray's open command brings it back.
    if (!g_minimisedBefore) {
        g_minimisedBefore = true;
        ShowBalloon(ApplicationName() + L" update manager");
    }
    ::ShowWindow(Window(), SW_HIDE);
}

void PageManagerLayout::ShowFromTray()
{
    // The flag is cleared first. Otherwise the WM_WINDOWPOSCHANGING filter would strip the show
    // flag from the calls that follow.
    hiddenInTray_ = false;
    const HWND window = Window();
    ::ShowWindow(window, SW_SHOW);
    ::ShowWindow(window, SW_RESTORE);
    ::SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ::SetForegroundWindow(window);
}

void PageManagerLayout::AskForScheduler()
{
    ShowBalloon(L"Please wait. The scheduler will be launched automatically after the update completes.");
    // InitialiseFrame reads schedulerAfter, so a frame set up from here on gets no icons and no
    // tray icon.
    g_runSettings.schedulerAfter = 1;
}

LRESULT PageManagerLayout::HandleFrameMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    // The link control sees every message before the frame does. Whatever it takes goes no
    // further.
    if (link_.HandleParentMessage(message, wParam, lParam)) {
        handled = true;
        return 0;
    }
    switch (message) {
    case WM_APP_PAGE_READY:
        handled = true;
        OnPageReady(reinterpret_cast<HWND>(wParam));
        return 0;
    case WM_APP_CLOSE_WIZARD:
        handled = true;
        OnCloseRequest();
        return 0;
    case WM_APP_TRAY:
        handled = true;
        tray_.HandleNotification(wParam, lParam);
        return 0;
    case WM_WINDOWPOSCHANGING:
        // Hidden in the tray: whatever asks to show the window, it stays invisible.
        if (hiddenInTray_)
            reinterpret_cast<WINDOWPOS*>(lParam)->flags &= ~SWP_SHOWWINDOW;
        return 0;
    // The sheet paints first, then the header band is drawn over its top part.
    case WM_PAINT: {
        handled = true;
        const LRESULT result = CallSheet(message, wParam, lParam);
        if (PageShowsHeader())
            PaintHeader();
        return result;
    }
    case PSM_SETCURSEL:
    case PSM_PRESSBUTTON: {
        // The sheet repaints only part of itself when the page changes: the header band
        // painted here would stay over an outer page's side picture.
        handled = true;
        const LRESULT result = CallSheet(message, wParam, lParam);
        ::InvalidateRect(Window(), nullptr, TRUE);
        return result;
    }
    case PSM_SETWIZBUTTONS:
        // Whatever buttons a page offers, a critical update keeps Cancel disabled.
        if (g_runSettings.uiMode == CriticalUi) {
            handled = true;
            const LRESULT result = CallSheet(message, wParam, lParam);
            ::EnableWindow(::GetDlgItem(Window(), IDCANCEL), FALSE);
            return result;
        }
        return 0;
    case WM_CLOSE:
        handled = true;
        OnClose();
        return 0;
    case WM_SYSCOMMAND:
        // The system uses the low four bits of the command value, so they are masked off before
        // comparing.
        if ((wParam & 0xFFF0) == SC_MINIMIZE) {
            handled = true;
            MinimiseToTray();
        } else if ((wParam & 0xFFF0) == SC_CLOSE) {
            handled = true;
            OnClose();
        }
        return 0;
    case WM_COMMAND:
        // Back and Next change the page without PSM_SETCURSEL, so they need the same full repaint.
        if (LOWORD(wParam) == ID_WIZARD_NEXT || LOWORD(wParam) == ID_WIZARD_BACK) {
            handled = true;
            const LRESULT result = CallSheet(message, wParam, lParam);
            ::InvalidateRect(Window(), nullptr, TRUE);
            return result;
        }
        if (LOWORD(wParam) == IDCANCEL) {
            // handled is true only when the cancel is refused, which stops the command here. An
            // accepted cancel stays unhandled.
            handled = !OnCancel();
        } else if (LOWORD(wParam) == ID_WIZARD_CLOSE) {
            handled = true;
            EndWizard();
        } else if (LOWORD(wParam) == ID_TRAY_OPEN) {
            handled = true;
            ShowFromTray();
        } else if (LOWORD(wParam) == ID_TRAY_SCHEDULE) {
            handled = true;
            AskForScheduler();
        }
        return 0;
    default:
        return 0;
    }
}
