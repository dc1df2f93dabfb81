/*
 * Shows a link in a parent window, as a SysLink or, when that cannot be made, as an underlined
 * blue static control. The parent forwards its messages to HandleParentMessage, which opens the
 * address through the shell on a click.
 */
#include "LinkControl.h"

#include <commctrl.h>
#include <shellapi.h>

namespace {

// Both kinds of control get this id.
const int kLinkId = 0x5A0;

} // namespace

LinkControl::~LinkControl()
{
    // The parent may already have destroyed the child, so the handle is checked first.
    if (window_ != nullptr && ::IsWindow(window_))
        ::DestroyWindow(window_);
}

void LinkControl::Place(HWND parent, const RECT& area, const std::wstring& text, const std::wstring& address)
{
    address_ = address;
    // A link destroyed with an earlier parent is made again; a live one is only moved.
    if (window_ == nullptr || !::IsWindow(window_))
        Create(parent, text);
    if (window_ == nullptr)
        return;
    ::SetWindowPos(window_, HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                   SWP_SHOWWINDOW | SWP_NOACTIVATE);
}

void LinkControl::Hide()
{
    if (window_ != nullptr)
        ::ShowWindow(window_, SW_HIDE);
}

void LinkControl::Create(HWND parent, const std::wstring& text)
{
    INITCOMMONCONTROLSEX link = {sizeof link, ICC_LINK_CLASS};
    ::InitCommonControlsEx(&link);
    const HINSTANCE instance = reinterpret_cast<HINSTANCE>(::GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kLinkId));
    const std::wstring markup = L"<A>" + text + L"</A>";
    // The SysLink shows the text inside <A> markup, so all of it is the link.
    window_ = ::CreateWindowExW(0, WC_LINK, markup.c_str(), WS_CHILD | WS_TABSTOP, 0, 0, 0, 0, parent, id,
                                instance, nullptr);
    sysLink_ = window_ != nullptr;
    // SS_NOTIFY makes the static report clicks as STN_CLICKED.
    if (!sysLink_)
        window_ = ::CreateWindowExW(0, L"STATIC", text.c_str(), WS_CHILD | SS_NOTIFY, 0, 0, 0, 0, parent, id,
                                    instance, nullptr);
    if (window_ == nullptr)
        return;
    const HFONT font = reinterpret_cast<HFONT>(::SendMessageW(parent, WM_GETFONT, 0, 0));
    // The static gets an underlined copy of the parent's font. The SysLink uses the parent's font
    // as it is.
    if (!sysLink_ && font != nullptr) {
        // The static shows what a link looks like: the dialog's font, underlined.
        LOGFONTW description = {};
        ::GetObjectW(font, sizeof description, &description);
        description.lfUnderline = TRUE;
        underlined_.Reset(::CreateFontIndirectW(&description));
    }
    const HFONT shown = underlined_ ? underlined_.Get() : font;
    if (shown != nullptr)
        ::SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(shown), FALSE);
}

bool LinkControl::HandleParentMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (window_ == nullptr)
        return false;
    bool clicked = false;
    // SysLink reports clicks and Enter through WM_NOTIFY; the static reports clicks through
    // WM_COMMAND.
    if (message == WM_NOTIFY) {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        clicked = header->hwndFrom == window_ && (header->code == NM_CLICK || header->code == NM_RETURN);
    } else if (message == WM_COMMAND) {
        clicked = reinterpret_cast<HWND>(lParam) == window_ && HIWORD(wParam) == STN_CLICKED;
    } else if (message == WM_CTLCOLORSTATIC && reinterpret_cast<HWND>(lParam) == window_ && !sysLink_) {
        ::SetTextColor(reinterpret_cast<HDC>(wParam), RGB(0, 0, 0xCC));
        // Only the text colour is set; false leaves the rest of the answer to the parent.
        return false;
    }
    if (clicked)
        Open();
    return clicked;
}

void LinkControl::Open() const
{
    // An empty address makes a click do nothing.
    if (!address_.empty())
        ::ShellExecuteW(nullptr, L"open", address_.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}
