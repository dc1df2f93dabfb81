#pragma once
// The client's own scheduled task: a background check of this deployment, daily, weekly or
// monthly, saved from the schedule page and removed with the permission-manager service.
#include <string>

// "Automatic Updates Checking for " and the application's name.
std::wstring ScheduledCheckTaskName();
bool ScheduledCheckExists(const std::wstring& taskName);
// choice: 0 daily, 1 weekly, 2 monthly, 3 never (deletes the task). False when the Task
// Scheduler refused; nothing is logged or shown.
bool SaveScheduledCheck(int choice, const std::wstring& taskName);
// Deletes the task when it exists; a failure is logged and the run goes on.
void DeleteScheduledCheckIfPresent();
