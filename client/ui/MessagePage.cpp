/*
 * Shows its text with Finish as the only button.
 */
#include "MessagePage.h"

#include "UiResources.h"

namespace {

const wchar_t kMissingMessage[] = L"Error occured.\r\nMessage is missing.\r\n"
                                  L"Please tell the publisher of this application what you were doing when this "
                                  L"window appeared.";

} // namespace

MessagePage::MessagePage() : GeneralPages<MessagePage>(IDD_MESSAGE_PAGE) {}

bool MessagePage::OnSetActive()
{
    // With no text set, the page shows a fixed error note instead of an empty page.
    SetItemText(IDC_MESSAGE_TEXT, text_.empty() ? std::wstring(kMissingMessage) : text_);
    SetWizardButtons(PSWIZB_FINISH);
    EnableSheetButton(IDCANCEL, false);
    ShowSheetButton(IDCANCEL, false);
    ShowSheetButton(ID_WIZARD_BACK, false);
    // Finish takes the place of the hidden Cancel button.
    MoveToCancelPlace(ID_WIZARD_FINISH);
    RestoreWindowMenu();
    return true;
}
