#pragma once
// The schedule page: how often the scheduled task checks for updates (daily, weekly, monthly,
// or never, which removes the task).
#include "GeneralPages.h"

#include <string>

// What the page asks of the scheduled check task: by default the Task Scheduler's task of the
// session layer; tests may install their own.
struct ScheduledCheck {
    bool (*exists)(const std::wstring& taskName) = nullptr;
    // choice: 0 daily, 1 weekly, 2 monthly, 3 never. False when it could not be saved.
    bool (*save)(int choice, const std::wstring& taskName) = nullptr;
};
// Returns the check it replaces.
ScheduledCheck SetScheduledCheck(const ScheduledCheck& check);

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
