/*
 * Wraps a dialog template as a property-sheet page. Descriptor stores the page's own pointer in
 * lParam, and Procedure recovers that pointer at WM_INITDIALOG and keeps it in DWLP_USER. Every
 * later message goes to the page's virtual methods through it.
 */
#include "PropertyPage.h"

#include "UiInstance.h"

PropertyPage::PropertyPage(UINT templateId) : templateId_(templateId) {}

void PropertyPage::SetHeader(const std::wstring& title, const std::wstring& subtitle)
{
    headerTitle_ = title;
    headerSubtitle_ = subtitle;
}

// The title flag is set only when a title was given. A page shows either no header band or both
// header texts, never one of them alone.
DWORD PropertyPage::Flags() const
{
    DWORD flags = 0;
    if (!title_.empty())
        flags |= PSP_USETITLE;
    if (hideHeader_)
        flags |= PSP_HIDEHEADER;
    else
        flags |= PSP_USEHEADERTITLE | PSP_USEHEADERSUBTITLE;
    return flags;
}

PROPSHEETPAGEW PropertyPage::Descriptor()
{
    PROPSHEETPAGEW page = {};
    page.dwSize = sizeof page;
    page.dwFlags = Flags();
    page.hInstance = UiInstance();
    page.pszTemplate = MAKEINTRESOURCEW(templateId_);
    page.pfnDlgProc = Procedure;
    page.lParam = reinterpret_cast<LPARAM>(this);
    // The descriptor points into the page's own strings. Changing the texts afterwards leaves
    // these pointers invalid.
    page.pszTitle = title_.c_str();
    page.pszHeaderTitle = headerTitle_.c_str();
    page.pszHeaderSubTitle = headerSubtitle_.c_str();
    return page;
}

void PropertyPage::SetWizardButtons(DWORD buttons) const
{
    // Sent, not posted as usual: what a page does to the buttons afterwards (hiding, moving)
    // must come after the sheet has shown and enabled them.
    ::SendMessageW(Sheet(), PSM_SETWIZBUTTONS, 0, static_cast<LPARAM>(buttons));
}

void PropertyPage::SetItemText(int id, const std::wstring& text) const
{
    ::SetDlgItemTextW(window_, id, text.c_str());
}

// A dialog procedure returns its value through DWLP_MSGRESULT and TRUE.
INT_PTR PropertyPage::Answer(LONG_PTR value) const
{
    ::SetWindowLongPtrW(window_, DWLP_MSGRESULT, value);
    return TRUE;
}

INT_PTR PropertyPage::HandleMessage(UINT, WPARAM, LPARAM, bool&)
{
    return 0;
}

INT_PTR PropertyPage::Notify(const NMHDR& header, bool& handled)
{
    switch (header.code) {
    case PSN_SETACTIVE:
        handled = true;
        // For PSN_SETACTIVE, -1 tells the sheet not to show the page.
        return Answer(OnSetActive() ? 0 : -1);
    case PSN_WIZFINISH:
        handled = true;
        // For PSN_WIZFINISH, a nonzero answer keeps the sheet open, so a false from OnWizardFinish
        // becomes TRUE.
        return Answer(OnWizardFinish() ? FALSE : TRUE);
    default:
        return 0;
    }
}

INT_PTR CALLBACK PropertyPage::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // For a property-sheet page, WM_INITDIALOG's lParam is the page descriptor, whose own
        // lParam carries the page.
        const auto* descriptor = reinterpret_cast<const PROPSHEETPAGEW*>(lParam);
        auto* page = reinterpret_cast<PropertyPage*>(descriptor->lParam);
        ::SetWindowLongPtrW(window, DWLP_USER, descriptor->lParam);
        page->window_ = window;
        return page->OnInitDialog();
    }
    auto* page = reinterpret_cast<PropertyPage*>(::GetWindowLongPtrW(window, DWLP_USER));
    // Messages that arrive before WM_INITDIALOG find no page yet and get the default handling.
    if (page == nullptr)
        return FALSE;
    bool handled = false;
    INT_PTR result = 0;
    if (message == WM_NOTIFY)
        result = page->Notify(*reinterpret_cast<const NMHDR*>(lParam), handled);
    if (!handled)
        result = page->HandleMessage(message, wParam, lParam, handled);
    // Clearing the window here means Window() and Sheet() return null once the page's window is
    // gone.
    if (message == WM_NCDESTROY)
        page->window_ = nullptr;
    return handled ? result : FALSE;
}
