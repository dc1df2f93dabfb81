#include "FinalPage.h"

#include "UiResources.h"
#include "base/RunSettings.h"
#include "base/ScreenTexts.h"
#include "items/UpdateItems.h"
#include "items/Variables.h"

namespace {

const int kButtonCaptionLength = 29;

} // namespace

FinalPage::FinalPage(const std::wstring& phase, bool updating)
    : GeneralPages<FinalPage>(IDD_FINAL_PAGE), phase_(phase), updating_(updating)
{
}

BOOL FinalPage::OnInitDialog()
{
    g_updateItems.RunPhase(phase_);
    NotifyReady();
    return TRUE;
}

bool FinalPage::OnSetActive()
{
    ShowRestartChoice();
    SetWizardButtons(PSWIZB_NEXT);
    EnableSheetButton(IDCANCEL, false);
    ShowSheetButton(IDCANCEL, false);
    MakeNextLookLikeFinish();
    text_ = ChooseMessageText(g_screenTexts.installComplete, IDS_INSTALL_COMPLETE);
    if (updating_) {
        text_ += L"\r\n\r\n" + LoadMessageText(IDS_UPDATING);
        // No button while the installation runs: the wizard closes by itself at its end.
        ::SetWindowPos(SheetButton(ID_WIZARD_NEXT), nullptr, -100, -100, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE);
    }
    SetItemText(IDC_FINAL_TEXT, text_);
    RestoreWindowMenu();
    GreyWindowClose();
    return true;
}

// The restart is offered only where the update leaves the choice to the user and there is a
// main application to restart; choosing to offer it makes the restart the default.
void FinalPage::ShowRestartChoice()
{
    const HWND box = Item(IDC_RESTART_CHECK);
    SetItemText(IDC_RESTART_CHECK, LoadMessageText(IDS_RESTART_CHOICE));
    const bool offered = g_runSettings.restartMode == OfferRestart && !updating_ &&
                         !g_runSettings.MainApplicationName().empty();
    if (!offered) {
        ::ShowWindow(box, SW_HIDE);
        return;
    }
    ::ShowWindow(box, SW_SHOW);
    ::CheckDlgButton(Window(), IDC_RESTART_CHECK, BST_CHECKED);
    g_runSettings.restartMode = RestartAfterUpdate;
}

void FinalPage::MakeNextLookLikeFinish() const
{
    wchar_t caption[kButtonCaptionLength + 1] = {};
    ::GetWindowTextW(SheetButton(ID_WIZARD_FINISH), caption, kButtonCaptionLength + 1);
    ::SetWindowTextW(SheetButton(ID_WIZARD_NEXT), caption);
    MoveToCancelPlace(ID_WIZARD_NEXT);
}

INT_PTR FinalPage::HandlePageMessage(UINT message, WPARAM wParam, LPARAM, bool& handled)
{
    if (message != WM_COMMAND || LOWORD(wParam) != IDC_RESTART_CHECK || HIWORD(wParam) != BN_CLICKED)
        return 0;
    const bool checked = ::IsDlgButtonChecked(Window(), IDC_RESTART_CHECK) == BST_CHECKED;
    g_runSettings.restartMode = checked ? RestartAfterUpdate : NeverRestart;
    handled = true;
    return 0;
}
