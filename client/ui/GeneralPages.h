#pragma once
// What every page of the update wizard does: it tells the frame when it is made (the frame then
// places the link), answers the frame's question for its page flags, and by default gives the
// window its standard menu back when it becomes current.
#include "PropertyPage.h"
#include "WizardMessages.h"
#include "common/UniqueHandle.h"

#include <windows.h>

#include <string>

template <class Page>
class GeneralPages : public PropertyPage {
public:
    explicit GeneralPages(UINT templateId) : PropertyPage(templateId) {}

protected:
    BOOL OnInitDialog() override
    {
        NotifyReady();
        return TRUE;
    }

    bool OnSetActive() override
    {
        RestoreWindowMenu();
        return true;
    }

    INT_PTR HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override
    {
        if (message == WM_APP_PAGE_FLAGS) {
            handled = true;
            return Answer(static_cast<LONG_PTR>(Flags()));
        }
        return HandlePageMessage(message, wParam, lParam, handled);
    }

    // The page's own messages.
    virtual INT_PTR HandlePageMessage(UINT, WPARAM, LPARAM, bool&) { return 0; }

    void NotifyReady() const { ::SendMessageW(Sheet(), WM_APP_PAGE_READY, reinterpret_cast<WPARAM>(Window()), 0); }
    // The window menu as the system makes it, Close enabled.
    void RestoreWindowMenu() const { ::GetSystemMenu(Sheet(), TRUE); }
    void GreyWindowClose() const { ::EnableMenuItem(::GetSystemMenu(Sheet(), FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED); }
    void ShowSheetButton(int id, bool shown) const { ::ShowWindow(SheetButton(id), shown ? SW_SHOW : SW_HIDE); }
    void EnableSheetButton(int id, bool enabled) const { ::EnableWindow(SheetButton(id), enabled ? TRUE : FALSE); }

    // Moves a sheet button to where the Cancel button is, so that it reads and sits as the
    // last button of the row.
    void MoveToCancelPlace(int id) const
    {
        RECT cancel;
        if (!::GetWindowRect(SheetButton(IDCANCEL), &cancel))
            return;
        ::MapWindowPoints(nullptr, Sheet(), reinterpret_cast<POINT*>(&cancel), 2);
        ::SetWindowPos(SheetButton(id), nullptr, cancel.left, cancel.top, cancel.right - cancel.left,
                       cancel.bottom - cancel.top, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    // The title of the outer pages in the font they show it in (Tahoma, 20 high, semi-bold).
    void SetTitleFont(int id)
    {
        if (!titleFont_) {
            LOGFONTW font = {};
            font.lfHeight = 20;
            font.lfWeight = 600;
            font.lfCharSet = DEFAULT_CHARSET;
            lstrcpynW(font.lfFaceName, L"Tahoma", LF_FACESIZE);
            titleFont_.Reset(::CreateFontIndirectW(&font));
        }
        ::SendMessageW(Item(id), WM_SETFONT, reinterpret_cast<WPARAM>(titleFont_.Get()), TRUE);
    }

private:
    Common::UniqueFont titleFont_;
};
