#pragma once
// The schedule page: how often the scheduled task checks for updates (daily, weekly, monthly,
// or never, which removes the task).
#include "GeneralPages.h"

#include <string>

// What the page asks of the scheduled check task. The task itself comes with the client's
// scheduled-task support; until that installs itself here the page cannot offer "never" and
// its Finish saves nothing.
struct ScheduledCheck {
    bool (*exists)(const std::wstring& taskName) = nullptr;
    // choice: 0 daily, 1 weekly, 2 monthly, 3 never.
    void (*save)(int choice, const std::wstring& taskName) = nullptr;
};
void SetScheduledCheck(const ScheduledCheck& check);

class SchedulerPage : public GeneralPages<SchedulerPage> {
public:
    SchedulerPage();

protected:
    BOOL OnInitDialog() override;
    bool OnWizardFinish() override;
    INT_PTR HandlePageMessage(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

private:
    int ChosenSchedule() const;

    std::wstring taskName_;
    int choice_ = -1;
};
