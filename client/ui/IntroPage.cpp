/*
 * Fills the checking and welcome pages. When the page is first made, it reaches its phase, sets
 * the title in the title font and writes the intro text. It then either shows the release notes or
 * stretches the intro over their box. On activation the checking variant hides Back and Next, and
 * the welcome page offers only Next.
 */
#include "IntroPage.h"

#include "UiResources.h"
#include "items/UpdateItems.h"
#include "items/Variables.h"

IntroPage::IntroPage(const std::wstring& phase, bool checking)
    : GeneralPages<IntroPage>(IDD_INTRO_PAGE), phase_(phase), checking_(checking)
{
}

void IntroPage::SetTexts(const std::wstring& intro, const std::wstring& reason)
{
    intro_ = intro;
    reason_ = reason;
}

BOOL IntroPage::OnInitDialog()
{
    g_updateItems.RunPhase(phase_);
    SetTitleFont(IDC_PAGE_TITLE);
    SetItemText(IDC_PAGE_TITLE, LoadMessageText(IDS_WINDOW_TITLE));
    SetItemText(IDC_PAGE_TEXT, intro_);
    ShowReason();
    NotifyReady();
    return TRUE;
}

// Without release notes the intro text takes the place of their box.
void IntroPage::ShowReason()
{
    // With notes, the box shows them and the intro keeps its size.
    const HWND reason = Item(IDC_REASON_TEXT);
    if (!reason_.empty()) {
        SetItemText(IDC_REASON_TEXT, reason_);
        ::ShowWindow(reason, SW_SHOW);
        return;
    }
    ::ShowWindow(reason, SW_HIDE);
    // Both rectangles go from screen to page coordinates. The intro keeps its top and grows to the
    // box's bottom: a top of 40 and a bottom of 200 give a height of 160.
    RECT text;
    RECT box;
    ::GetWindowRect(Item(IDC_PAGE_TEXT), &text);
    ::GetWindowRect(reason, &box);
    ::MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&text), 2);
    ::MapWindowPoints(nullptr, Window(), reinterpret_cast<POINT*>(&box), 2);
    ::SetWindowPos(Item(IDC_PAGE_TEXT), nullptr, 0, 0, text.right - text.left, box.bottom - text.top,
                   SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

bool IntroPage::OnSetActive()
{
    // While checking, the user cannot move on; the page is left when the check ends.
    if (checking_) {
        SetWizardButtons(0);
        ShowSheetButton(ID_WIZARD_BACK, false);
        ShowSheetButton(ID_WIZARD_NEXT, false);
    } else {
        SetWizardButtons(PSWIZB_NEXT);
        ShowSheetButton(ID_WIZARD_BACK, true);
        ShowSheetButton(ID_WIZARD_NEXT, true);
    }
    RestoreWindowMenu();
    return true;
}
