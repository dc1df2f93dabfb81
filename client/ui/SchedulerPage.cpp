/*
 * Runs the page that asks how often to check for updates. The four radio buttons take their labels
 * from one comma-separated text. Finish is enabled only once a button has been clicked. On Finish
 * the choice goes to the save callback set with SetScheduledCheck, and that structure's exists
 * callback decides at each page creation whether "never" can be chosen.
 */
#include "SchedulerPage.h"

#include "UiResources.h"
#include "common/FixedText.h"
#include "items/Variables.h"
#include "record/ConfigRecord.h"

#include <vector>

namespace {

ScheduledCheck g_scheduledCheck;

const int kChoiceButtons[] = {IDC_SCHEDULE_DAILY, IDC_SCHEDULE_WEEKLY, IDC_SCHEDULE_MONTHLY, IDC_SCHEDULE_NEVER};
const int kChoiceCount = 4;

// Always gives at least one part, empty ones included. "Daily,,Never" gives three parts with an
// empty middle one, and an empty text gives one empty part.
std::vector<std::wstring> SplitAtCommas(const std::wstring& text)
{
    std::vector<std::wstring> parts;
    std::wstring::size_type start = 0;
    for (;;) {
        const std::wstring::size_type comma = text.find(L',', start);
        parts.push_back(text.substr(start, comma == std::wstring::npos ? std::wstring::npos : comma - start));
        if (comma == std::wstring::npos)
            return parts;
        start = comma + 1;
    }
}

} // namespace

void SetScheduledCheck(const ScheduledCheck& check)
{
    g_scheduledCheck = check;
}

SchedulerPage::SchedulerPage()
    : GeneralPages<SchedulerPage>(IDD_SCHEDULER_PAGE),
      taskName_(L"Automatic Updates Checking for " + Common::FieldText(g_configRecord.applicationName))
{
}

BOOL SchedulerPage::OnInitDialog()
{
    SetTitleFont(IDC_PAGE_TITLE);
    SetItemText(IDC_PAGE_TITLE, LoadMessageText(IDS_WINDOW_TITLE));
    NotifyReady();
    SetWizardButtons(PSWIZB_DISABLEDFINISH);
    SetItemText(IDC_PAGE_TEXT, LoadMessageText(IDS_SCHEDULE_QUESTION));
    const std::vector<std::wstring> choices = SplitAtCommas(LoadMessageText(IDS_SCHEDULE_CHOICES));
    // Buttons beyond the number of parts keep their labels from the template.
    for (int i = 0; i < kChoiceCount && i < static_cast<int>(choices.size()); ++i)
        SetItemText(kChoiceButtons[i], choices[static_cast<std::size_t>(i)]);
    const bool taskExists = g_scheduledCheck.exists != nullptr && g_scheduledCheck.exists(taskName_);
    ::EnableWindow(Item(IDC_SCHEDULE_NEVER), taskExists ? TRUE : FALSE);
    // choice_ keeps the last finished choice, so a page that is created again shows it as checked.
    if (choice_ >= 0 && choice_ < kChoiceCount)
        ::CheckRadioButton(Window(), IDC_SCHEDULE_DAILY, IDC_SCHEDULE_NEVER, kChoiceButtons[choice_]);
    return TRUE;
}

int SchedulerPage::ChosenSchedule() const
{
    for (int i = 0; i < kChoiceCount; ++i)
        if (::IsDlgButtonChecked(Window(), kChoiceButtons[i]) == BST_CHECKED)
            return i;
    // -1 means no button is checked.
    return -1;
}

INT_PTR SchedulerPage::HandlePageMessage(UINT message, WPARAM wParam, LPARAM, bool& handled)
{
    if (message != WM_COMMAND || HIWORD(wParam) != BN_CLICKED)
        return 0;
    // A click on any of the four buttons enables Finish. Other clicks are left to the dialog.
    for (int button : kChoiceButtons)
        if (LOWORD(wParam) == button) {
            SetWizardButtons(PSWIZB_FINISH);
            handled = true;
        }
    return 0;
}

bool SchedulerPage::OnWizardFinish()
{
    choice_ = ChosenSchedule();
    // Nothing is saved without a choice or without a save callback. The sheet still closes either
    // way.
    if (choice_ >= 0 && g_scheduledCheck.save != nullptr)
        g_scheduledCheck.save(choice_, taskName_);
    return true;
}
