/*
 * Maps the schedule page's choice onto a CScheduledTask that runs this module with the
 * background-check word, in the module's folder, as the current user, starting at the present
 * local time. Choice 3 deletes the task instead of saving one. Each function builds its own
 * CScheduledTask, so calls share no state.
 */
#include "ScheduledCheck.h"

#include "CScheduledTask.h"
#include "base/EnvironmentFacts.h"
#include "base/Log.h"
#include "common/FixedText.h"
#include "common/ModulePath.h"
#include "record/ConfigRecord.h"

#include <windows.h>

namespace {

const int kNever = 3;

int32_t FrequencyOf(int choice)
{
    switch (choice) {
    case 0:
        return CScheduledTask::Daily;
    case 1:
        return CScheduledTask::Weekly;
    // Any choice other than 0 or 1, including an out-of-range one, gives a monthly task.
    default:
        return CScheduledTask::Monthly;
    }
}

// The Task Scheduler reads the trigger's start as local time: the local clock is given, so
// that the task runs at the hour the user saved it.
SYSTEMTIME StartTime()
{
    SYSTEMTIME now = {};
    ::GetLocalTime(&now);
    return now;
}

void DescribeCheckTask(CScheduledTask& task)
{
    task.SetProgram(Common::ModulePath());
    task.SetParameters(Common::FieldText(g_configRecord.checkBackgroundWord));
    task.SetStartingDirectory(Common::ModuleFolder());
    task.SetAccountName(g_environmentFacts.UserName());
    task.SetComment(L"Automatic update checks for " + Common::FieldText(g_configRecord.mainApplication) + L".");
    task.SetStartTime(StartTime());
}

} // namespace

std::wstring ScheduledCheckTaskName()
{
    return L"Automatic Updates Checking for " + Common::FieldText(g_configRecord.applicationName);
}

bool ScheduledCheckExists(const std::wstring& taskName)
{
    return CScheduledTask().TaskExists(taskName);
}

bool SaveScheduledCheck(int choice, const std::wstring& taskName)
{
    try {
        CScheduledTask task;
        if (choice == kNever) {
            // The returned HRESULT is ignored, so only a thrown ScheduledTaskError makes this
            // return false.
            task.DeleteTask(taskName);
            return true;
        }
        DescribeCheckTask(task);
        task.SetFrequency(FrequencyOf(choice));
        // failIfExists is false, so a task of this name is replaced and changing the frequency
        // needs no delete first.
        return SUCCEEDED(task.SaveTask(taskName, false));
    } catch (const ScheduledTaskError&) {
        return false;
    }
}

void DeleteScheduledCheckIfPresent()
{
    const std::wstring name = ScheduledCheckTaskName();
    try {
        CScheduledTask task;
        if (task.TaskExists(name))
            task.DeleteTask(name);
    } catch (const ScheduledTaskError& error) {
        g_log.Item(L"The scheduled check task could not be deleted", error.Message());
    }
}
