/*
 * Creates, checks and deletes Task Scheduler work items through the mstask ITaskScheduler COM
 * interface, creating a new scheduler object for every call. SaveTask either refuses or replaces a
 * task of the same name. It then sets the program, optional parameters, directory and comment, the
 * account on NT-family systems, and the flags, adds one trigger built from the stored start time
 * and frequency, and saves the task through IPersistFile. Failed steps after the scheduler exists
 * throw ScheduledTaskError with a prefixed message, while a scheduler that cannot be created comes
 * back as its HRESULT.
 */
#include "CScheduledTask.h"

#include "common/ComPtr.h"

#include <initguid.h>
#include <mstask.h>

namespace {

const wchar_t kPrefix[] = L"CScheduledTask::";

Common::ComPtr<ITaskScheduler> CreateScheduler(HRESULT& result)
{
    Common::ComPtr<ITaskScheduler> scheduler;
    result = ::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                reinterpret_cast<void**>(scheduler.Address()));
    return scheduler;
}

// Raises the error of a failed step.
HRESULT Check(HRESULT result, const wchar_t* failure)
{
    if (FAILED(result))
        throw ScheduledTaskError(std::wstring(kPrefix) + failure);
    return result;
}

WORD DayBit(WORD day)
{
    // Out-of-range days become 1, so the shift in SaveTask stays between 0 and 30. For example,
    // day 15 gives bit 14.
    return day >= 1 && day <= 31 ? day : 1;
}

} // namespace

// A clear high bit of GetVersion marks an NT-family system, which decides whether account
// information and the interactive flag are set.
CScheduledTask::CScheduledTask() : isNt_((::GetVersion() & 0x80000000u) == 0 ? 1 : 0) {}

CScheduledTask::CScheduledTask(bool isNt) : isNt_(isNt ? 1 : 0) {}

void CScheduledTask::SetStartTime(const SYSTEMTIME& time)
{
    startTime_ = time;
    // The trigger takes only the hour and minute, so seconds and milliseconds are cleared.
    startTime_.wSecond = 0;
    startTime_.wMilliseconds = 0;
}

bool CScheduledTask::TaskExists(const std::wstring& name) const
{
    if (name.empty())
        return false;
    HRESULT result = S_OK;
    const Common::ComPtr<ITaskScheduler> scheduler = CreateScheduler(result);
    if (!scheduler)
        return false;
    Common::ComPtr<ITask> task;
    return SUCCEEDED(scheduler->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(task.Address())));
}

HRESULT CScheduledTask::DeleteTask(const std::wstring& name)
{
    if (name.empty())
        return E_FAIL;
    HRESULT result = S_OK;
    const Common::ComPtr<ITaskScheduler> scheduler = CreateScheduler(result);
    // Without a scheduler, the CoCreateInstance failure is returned rather than thrown.
    if (!scheduler)
        return result;
    return Check(scheduler->Delete(name.c_str()), L"DeleteTask() - failed to delete task.");
}

HRESULT CScheduledTask::SaveTask(const std::wstring& name, bool failIfExists)
{
    // A zero year is taken to mean no start time was set.
    if (startTime_.wYear == 0 || name.empty() || program_.empty())
        throw ScheduledTaskError(L"Missing parameters");
    HRESULT result = S_OK;
    const Common::ComPtr<ITaskScheduler> scheduler = CreateScheduler(result);
    if (!scheduler)
        return result;

    // An existing task of the same name is either refused or deleted before the new one is made.
    if (TaskExists(name)) {
        if (failIfExists)
            throw ScheduledTaskError(std::wstring(kPrefix) +
                                     L"SaveTask() - A task with the given name already exists; failing.\n");
        if (FAILED(DeleteTask(name)))
            throw ScheduledTaskError(std::wstring(kPrefix) +
                                     L"SaveTask() - couldn't delete existing task! Bailing out.");
    }

    // Asked for as ITask at once: the Task Scheduler of some systems makes no work item for a
    // plain IUnknown request.
    Common::ComPtr<IUnknown> item;
    Check(scheduler->NewWorkItem(name.c_str(), CLSID_CTask, IID_ITask, item.Address()),
          L"SaveTask() - couldn't create a new work item.");
    Common::ComPtr<ITask> task;
    Check(item->QueryInterface(IID_ITask, reinterpret_cast<void**>(task.Address())),
          L"SaveTask() - QI() on IUnknown failed to get an ITask.");

    Check(task->SetApplicationName(program_.c_str()), L"SaveTask() - failed to set application.");
    if (!parameters_.empty())
        Check(task->SetParameters(parameters_.c_str()), L"SaveTask() - failed to set parameters.");
    if (!startingDirectory_.empty())
        Check(task->SetWorkingDirectory(startingDirectory_.c_str()), L"SaveTask() - failed to set starting directory.");
    // The account is set with a null password, and only on NT-family systems.
    if (isNt_)
        Check(task->SetAccountInformation(accountName_.c_str(), nullptr), L"SaveTask() - failed to set account info.");
    if (!comment_.empty())
        Check(task->SetComment(comment_.c_str()), L"SaveTask() - failed to set task comment.");
    // The task always runs only while a user is logged on; on NT-family systems it is also
    // interactive.
    const DWORD flags = TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | (isNt_ ? TASK_FLAG_INTERACTIVE : 0);
    Check(task->SetFlags(flags), L"SaveTask() - failed to set task flags.");

    Common::ComPtr<ITaskTrigger> trigger;
    WORD triggerIndex = 0;
    Check(task->CreateTrigger(&triggerIndex, trigger.Address()), L"SaveTask() - failed to create a task trigger. ");
    TASK_TRIGGER settings = {};
    settings.cbTriggerSize = sizeof settings;
    settings.wBeginYear = startTime_.wYear;
    settings.wBeginMonth = startTime_.wMonth;
    settings.wBeginDay = startTime_.wDay;
    settings.wStartHour = startTime_.wHour;
    settings.wStartMinute = startTime_.wMinute;
    // Weekly always fires on Sundays, whatever the start day. Any frequency other than the three
    // named ones becomes monthly on the start day, with 0xFFF setting all twelve month bits.
    switch (frequency_) {
    case Once:
        settings.TriggerType = TASK_TIME_TRIGGER_ONCE;
        break;
    case Daily:
        settings.TriggerType = TASK_TIME_TRIGGER_DAILY;
        settings.Type.Daily.DaysInterval = 1;
        break;
    case Weekly:
        settings.TriggerType = TASK_TIME_TRIGGER_WEEKLY;
        settings.Type.Weekly.WeeksInterval = 1;
        settings.Type.Weekly.rgfDaysOfTheWeek = TASK_SUNDAY;
        break;
    default:
        settings.TriggerType = TASK_TIME_TRIGGER_MONTHLYDATE;
        settings.Type.MonthlyDate.rgfDays = 1u << (DayBit(startTime_.wDay) - 1);
        settings.Type.MonthlyDate.rgfMonths = 0xFFF;
        break;
    }
    Check(trigger->SetTrigger(&settings), L"SaveTask() - failed to add trigger to the task.");

    Common::ComPtr<IPersistFile> file;
    Check(task->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(file.Address())),
          L"SaveTask() - failed to get an IPersistFile interface on the task.");
    // A null file name saves the task under its own name.
    return Check(file->Save(nullptr, TRUE), L"SaveTask() - error saving task.");
}
