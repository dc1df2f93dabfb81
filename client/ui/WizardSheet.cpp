/*
 * Runs a Wizard97 property sheet as a modeless window with its own message loop, so it behaves as
 * a modal dialog. RunModal builds the sheet from the added pages. SheetCallback attaches the
 * window through a subclass while PropertySheetW is still creating it. PumpUntilEnded then
 * dispatches messages until EndWizard, the sheet's own close, or WM_QUIT stops it. Messages to the
 * sheet window pass through FrameProcedure to HandleFrameMessage before the sheet sees them.
 */
#include "WizardSheet.h"

#include "UiInstance.h"

#include <algorithm>

namespace {

// The sheet's creation callback carries no context: the sheet being made is noted here. Sheets
// are made one at a time, on the thread that shows them.
WizardSheet* g_sheetBeingCreated = nullptr;
// Identifies the subclass together with FrameProcedure, both when it is installed in Attach and
// when it is removed on WM_NCDESTROY.
const UINT_PTR kSubclassId = 1;

} // namespace

WizardSheet::~WizardSheet()
{
    // A completed RunModal leaves window_ null, so this only destroys a sheet window that is still
    // open.
    if (window_ != nullptr)
        ::DestroyWindow(window_);
}

void WizardSheet::SetPictures(HBITMAP header, HBITMAP sideBitmap)
{
    header_ = header;
    sideBitmap_ = sideBitmap;
}

void WizardSheet::RunModal(HWND owner)
{
    std::vector<PROPSHEETPAGEW> descriptors;
    for (PropertyPage* page : pages_)
        descriptors.push_back(page->Descriptor());
    PROPSHEETHEADERW header = {};
    header.dwSize = sizeof header;
    // PSH_MODELESS makes PropertySheetW return the sheet window instead of running its own loop.
    // That is why the pumping is done here.
    header.dwFlags = PSH_WIZARD97 | PSH_MODELESS | PSH_USECALLBACK | PSH_PROPSHEETPAGE;
    if (sideBitmap_ != nullptr)
        header.dwFlags |= PSH_WATERMARK | PSH_USEHBMWATERMARK;
    if (header_ != nullptr)
        header.dwFlags |= PSH_HEADER | PSH_USEHBMHEADER;
    header.hwndParent = owner;
    header.hInstance = UiInstance();
    header.nPages = static_cast<UINT>(descriptors.size());
    header.ppsp = descriptors.data();
    header.pfnCallback = SheetCallback;
    header.hbmWatermark = sideBitmap_;
    header.hbmHeader = header_;

    // Reset so that a second run on the same object loops again after an earlier EndWizard.
    ended_ = false;
    g_sheetBeingCreated = this;
    const HWND sheet = reinterpret_cast<HWND>(::PropertySheetW(&header));
    g_sheetBeingCreated = nullptr;
    // A modeless PropertySheetW answers null or -1 when it fails. In that case nothing is attached
    // and the owner is left untouched.
    if (sheet == nullptr || reinterpret_cast<INT_PTR>(sheet) == -1)
        return;
    // Usually already done by SheetCallback during creation; Attach ignores the same window a
    // second time.
    Attach(sheet);
    // A modal run: the owner takes no input until the wizard has ended.
    const bool ownerEnabled = owner != nullptr && ::IsWindowEnabled(owner);
    if (ownerEnabled)
        ::EnableWindow(owner, FALSE);
    PumpUntilEnded();
    // The owner is enabled again before the sheet is destroyed, so it is available to take
    // activation when the sheet window goes.
    if (ownerEnabled)
        ::EnableWindow(owner, TRUE);
    ::DestroyWindow(window_);
    window_ = nullptr;
}

void WizardSheet::PumpUntilEnded()
{
    MSG message;
    // A modeless sheet has no current page once it has been finished or cancelled; this ends the
    // loop without EndWizard.
    while (!ended_ && PropSheet_GetCurrentPageHwnd(window_) != nullptr) {
        // WM_QUIT (also one posted to the wizard's window when a download fails) ends the run.
        if (::GetMessageW(&message, nullptr, 0, 0) <= 0)
            break;
        // PropSheet_IsDialogMessage gives the modeless sheet its keyboard handling (Tab, Enter,
        // Escape) before normal dispatch.
        if (!PropSheet_IsDialogMessage(window_, &message)) {
            ::TranslateMessage(&message);
            ::DispatchMessageW(&message);
        }
    }
    // Set on every exit, so Ended() is true however the loop stopped.
    ended_ = true;
}

void WizardSheet::EndWizard()
{
    ended_ = true;
    // Wakes the loop, which is waiting for a message.
    if (window_ != nullptr)
        ::PostMessageW(window_, WM_NULL, 0, 0);
}

void WizardSheet::RemovePage(PropertyPage& page)
{
    // The position in pages_ is the sheet's page index. Sending the index before erasing keeps
    // both lists in the same order. A page not in the list is ignored.
    const auto found = std::find(pages_.begin(), pages_.end(), &page);
    if (found == pages_.end())
        return;
    ::SendMessageW(window_, PSM_REMOVEPAGE, static_cast<WPARAM>(found - pages_.begin()), 0);
    pages_.erase(found);
}

void WizardSheet::ShowPage(PropertyPage& page)
{
    const auto found = std::find(pages_.begin(), pages_.end(), &page);
    if (found != pages_.end())
        ::SendMessageW(window_, PSM_SETCURSEL, static_cast<WPARAM>(found - pages_.begin()), 0);
}

PropertyPage* WizardSheet::CurrentPage() const
{
    // Pages are matched by window handle. The answer is null with no sheet window or when the
    // current page is not one of ours.
    const HWND current = window_ ? PropSheet_GetCurrentPageHwnd(window_) : nullptr;
    for (PropertyPage* page : pages_)
        if (current != nullptr && page->Window() == current)
            return page;
    return nullptr;
}

LRESULT WizardSheet::HandleFrameMessage(UINT, WPARAM, LPARAM, bool&)
{
    // Leaves handled false, so every message goes on to the sheet unchanged.
    return 0;
}

LRESULT WizardSheet::CallSheet(UINT message, WPARAM wParam, LPARAM lParam)
{
    // DefSubclassProc passes the message to the next procedure in the subclass chain, which is the
    // sheet's own.
    return ::DefSubclassProc(window_, message, wParam, lParam);
}

void WizardSheet::Attach(HWND window)
{
    if (window_ == window)
        return;
    window_ = window;
    ::SetWindowSubclass(window, FrameProcedure, kSubclassId, reinterpret_cast<DWORD_PTR>(this));
}

// PSCB_INITIALIZED arrives inside PropertySheetW, before it returns the window. This is why the
// sheet being made is found through the global rather than through a parameter.
int CALLBACK WizardSheet::SheetCallback(HWND window, UINT message, LPARAM)
{
    if (message == PSCB_INITIALIZED && g_sheetBeingCreated != nullptr) {
        g_sheetBeingCreated->Attach(window);
        g_sheetBeingCreated->OnSheetCreated();
    }
    return 0;
}

LRESULT CALLBACK WizardSheet::FrameProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                             UINT_PTR, DWORD_PTR self)
{
    auto* sheet = reinterpret_cast<WizardSheet*>(self);
    // WM_NCDESTROY is the window's last message, so the subclass is removed here, before the sheet
    // finishes destroying itself.
    if (message == WM_NCDESTROY) {
        ::RemoveWindowSubclass(window, FrameProcedure, kSubclassId);
        return ::DefSubclassProc(window, message, wParam, lParam);
    }
    bool handled = false;
    const LRESULT result = sheet->HandleFrameMessage(message, wParam, lParam, handled);
    return handled ? result : ::DefSubclassProc(window, message, wParam, lParam);
}
