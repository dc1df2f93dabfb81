// CScheduledTask against the Task Scheduler of the test prefix: what it saves is read back
// through the scheduler's own interfaces.
#include "session/CScheduledTask.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <mstask.h>

#include <string>

namespace {

// Every test uses this one name, and SetUp and TearDown delete any task of this name, so each test
// starts without it.
const wchar_t kTaskName[] = L"Norvane Scheduled Task Test";

// A fresh Wine session has the Task Scheduler service stopped; the fixture program starts it.
bool StartTaskScheduler()
{
    // The command line is built in a writable string because CreateProcessW may write into its
    // command buffer.
    std::wstring command = L"\"" + TestSupport::ProgramFolder() + L"TaskReader.exe\" start-service";
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!::CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    ::WaitForSingleObject(process.hProcess, 30000);
    // Starts at 1 so that a failed GetExitCodeProcess also counts as failure.
    DWORD code = 1;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return code == 0;
}

struct SavedTask {
    // found stays false unless the scheduler could open a task of that name, and the other fields
    // are then left empty.
    bool found = false;
    std::wstring application, parameters, directory, comment;
    DWORD flags = 0;
    WORD triggers = 0;
    TASK_TRIGGER trigger = {};
};

std::wstring Take(HRESULT result, LPWSTR text)
{
    // On failure the text is not owned, so nothing is freed, and the marker "<failed>" makes the
    // later comparison fail with a readable value.
    if (FAILED(result))
        return L"<failed>";
    std::wstring value(text);
    ::CoTaskMemFree(text);
    return value;
}

SavedTask ReadTask(const std::wstring& name)
{
    SavedTask saved;
    ITaskScheduler* scheduler = nullptr;
    if (FAILED(::CoCreateInstance(CLSID_CTaskScheduler, nullptr, CLSCTX_INPROC_SERVER, IID_ITaskScheduler,
                                  reinterpret_cast<void**>(&scheduler))))
        return saved;
    ITask* task = nullptr;
    // The task is read back through the scheduler by name, so the test sees what was stored rather
    // than what the CScheduledTask object holds.
    if (SUCCEEDED(scheduler->Activate(name.c_str(), IID_ITask, reinterpret_cast<IUnknown**>(&task)))) {
        saved.found = true;
        LPWSTR text = nullptr;
        HRESULT result = task->GetApplicationName(&text);
        saved.application = Take(result, text);
        result = task->GetParameters(&text);
        saved.parameters = Take(result, text);
        result = task->GetWorkingDirectory(&text);
        saved.directory = Take(result, text);
        result = task->GetComment(&text);
        saved.comment = Take(result, text);
        task->GetFlags(&saved.flags);
        task->GetTriggerCount(&saved.triggers);
        ITaskTrigger* trigger = nullptr;
        // Only the first trigger is read; tests check the trigger count separately.
        if (saved.triggers > 0 && SUCCEEDED(task->GetTrigger(0, &trigger))) {
            // cbTriggerSize must be set before GetTrigger fills the structure.
            saved.trigger.cbTriggerSize = sizeof saved.trigger;
            trigger->GetTrigger(&saved.trigger);
            trigger->Release();
        }
        task->Release();
    }
    scheduler->Release();
    return saved;
}

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second = 0)
{
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    // Milliseconds are set, and seconds can be, so tests can show both are dropped from the saved
    // start.
    time.wMilliseconds = 500;
    return time;
}

// Builds a task with one fixed program, parameter list, folder, account and comment; only the NT
// flag, the frequency and the start vary.
CScheduledTask CheckTask(bool isNt, int32_t frequency, const SYSTEMTIME& start)
{
    CScheduledTask task(isNt);
    task.SetProgram(L"C:\\Apps\\norvaneclient.exe");
    task.SetParameters(L"background");
    task.SetStartingDirectory(L"C:\\Apps\\");
    task.SetAccountName(L"root");
    task.SetComment(L"Automatic update checks for SampleApp.exe.");
    task.SetFrequency(frequency);
    task.SetStartTime(start);
    return task;
}

// The task's result; an error raised is a test failure that shows its text.
HRESULT Save(CScheduledTask task)
{
    try {
        return task.SaveTask(kTaskName, false);
    } catch (const ScheduledTaskError& error) {
        // The message is narrowed character by character for the failure text.
        ADD_FAILURE() << std::string(error.Message().begin(), error.Message().end());
        return E_FAIL;
    }
}

// Takes a plain function pointer, to which captureless lambdas convert, and returns the thrown
// error's message, or "<no error>" when nothing is thrown.
std::wstring ErrorOf(void (*action)())
{
    try {
        action();
    } catch (const ScheduledTaskError& error) {
        return error.Message();
    }
    return L"<no error>";
}

class ScheduledTaskTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartTaskScheduler()); }
    void SetUp() override
    {
        ::CoInitialize(nullptr);
        // Removing the task first clears one left behind by an interrupted earlier run.
        RemoveTask();
    }
    void TearDown() override
    {
        RemoveTask();
        ::CoUninitialize();
    }
    static void RemoveTask()
    {
        CScheduledTask task;
        // DeleteTask throws for a missing task, as ExistsAndDelete shows, so it is called only
        // when the task exists.
        if (task.TaskExists(kTaskName))
            task.DeleteTask(kTaskName);
    }
};

struct TriggerCase {
    const char* name;
    int32_t frequency;
    SYSTEMTIME start;
    TASK_TRIGGER_TYPE type;
    // Daily: days interval; weekly: weeks interval and days of the week; monthly: days and months.
    DWORD first;
    DWORD second;
};

class ScheduledTaskTriggerTest : public ScheduledTaskTest, public ::testing::WithParamInterface<TriggerCase> {};

TEST_P(ScheduledTaskTriggerTest, SavesTheSettingsAndTheTriggerOfItsFrequency)
{
    const TriggerCase& c = GetParam();
    EXPECT_EQ(S_OK, Save(CheckTask(true, c.frequency, c.start)));

    const SavedTask saved = ReadTask(kTaskName);
    ASSERT_TRUE(saved.found);
    EXPECT_EQ(L"C:\\Apps\\norvaneclient.exe", saved.application);
    EXPECT_EQ(L"background", saved.parameters);
    EXPECT_EQ(L"C:\\Apps\\", saved.directory);
    EXPECT_EQ(L"Automatic update checks for SampleApp.exe.", saved.comment);
    // For an NT-family task the flags are exactly run-only-if-logged-on and interactive;
    // OutsideTheNtFamilyTheTaskIsNotInteractive checks the other case.
    EXPECT_EQ(static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON | TASK_FLAG_INTERACTIVE), saved.flags);
    ASSERT_EQ(1, saved.triggers);
    const TASK_TRIGGER& t = saved.trigger;
    EXPECT_EQ(c.type, t.TriggerType);
    EXPECT_EQ(c.start.wYear, t.wBeginYear);
    EXPECT_EQ(c.start.wMonth, t.wBeginMonth);
    EXPECT_EQ(c.start.wDay, t.wBeginDay);
    EXPECT_EQ(c.start.wHour, t.wStartHour);
    EXPECT_EQ(c.start.wMinute, t.wStartMinute);
    // Once triggers carry no type-specific data, so first and second are checked only for the
    // other three types.
    switch (c.type) {
    case TASK_TIME_TRIGGER_DAILY:
        EXPECT_EQ(c.first, t.Type.Daily.DaysInterval);
        break;
    case TASK_TIME_TRIGGER_WEEKLY:
        EXPECT_EQ(c.first, t.Type.Weekly.WeeksInterval);
        EXPECT_EQ(c.second, t.Type.Weekly.rgfDaysOfTheWeek);
        break;
    case TASK_TIME_TRIGGER_MONTHLYDATE:
        EXPECT_EQ(c.first, t.Type.MonthlyDate.rgfDays);
        EXPECT_EQ(c.second, t.Type.MonthlyDate.rgfMonths);
        break;
    default:
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Frequencies, ScheduledTaskTriggerTest,
    ::testing::Values(
        TriggerCase{"Once", CScheduledTask::Once, Time(2030, 3, 2, 7, 5), TASK_TIME_TRIGGER_ONCE, 0, 0},
        TriggerCase{"Daily", CScheduledTask::Daily, Time(2030, 3, 2, 23, 59), TASK_TIME_TRIGGER_DAILY, 1, 0},
        // Saved on a Wednesday: it runs on Sundays, from that Wednesday on.
        TriggerCase{"WeeklyOnAWednesday", CScheduledTask::Weekly, Time(2030, 1, 16, 9, 30),
                    TASK_TIME_TRIGGER_WEEKLY, 1, TASK_SUNDAY},
        // Saved on the 31st: only day bit 31, so it runs in the months that have one.
        TriggerCase{"MonthlyOnThe31st", CScheduledTask::Monthly, Time(2030, 1, 31, 12, 0),
                    TASK_TIME_TRIGGER_MONTHLYDATE, 0x40000000, 0xFFF},
        TriggerCase{"MonthlyOnThe1st", CScheduledTask::Monthly, Time(2030, 2, 1, 0, 0),
                    TASK_TIME_TRIGGER_MONTHLYDATE, 0x1, 0xFFF},
        TriggerCase{"AnyOtherValueIsMonthly", 9, Time(2030, 2, 15, 6, 45),
                    TASK_TIME_TRIGGER_MONTHLYDATE, 0x4000, 0xFFF}),
    [](const ::testing::TestParamInfo<TriggerCase>& info) { return std::string(info.param.name); });

TEST_F(ScheduledTaskTest, SavingTwiceReplacesTheTask)
{
    // The first save's result is not checked; the test is about the second save, made with
    // failIfExists false.
    Save(CheckTask(true, CScheduledTask::Daily, Time(2030, 3, 2, 8, 0)));
    CScheduledTask second = CheckTask(true, CScheduledTask::Weekly, Time(2030, 4, 3, 9, 15));
    second.SetParameters(L"other");
    EXPECT_EQ(S_OK, Save(second));
    const SavedTask saved = ReadTask(kTaskName);
    EXPECT_EQ(L"other", saved.parameters);
    ASSERT_EQ(1, saved.triggers);
    EXPECT_EQ(TASK_TIME_TRIGGER_WEEKLY, saved.trigger.TriggerType);
    EXPECT_EQ(4, saved.trigger.wBeginMonth);
}

TEST_F(ScheduledTaskTest, FailIfExistsRefusesAnExistingTask)
{
    Save(CheckTask(true, CScheduledTask::Daily, Time(2030, 3, 2, 8, 0)));
    // Passing true makes SaveTask throw when the name is taken, and the task saved before stays as
    // it was.
    EXPECT_EQ(L"CScheduledTask::SaveTask() - A task with the given name already exists; failing.\n", ErrorOf([] {
                  CheckTask(true, CScheduledTask::Weekly, Time(2030, 3, 2, 8, 0)).SaveTask(kTaskName, true);
              }));
    EXPECT_EQ(TASK_TIME_TRIGGER_DAILY, ReadTask(kTaskName).trigger.TriggerType) << "the first task is kept";
}

TEST_F(ScheduledTaskTest, MissingStartNameOrProgramIsRefusedBeforeAnythingIsMade)
{
    // The three refusals are a missing start time, an empty task name and an empty program, and
    // each throws before the scheduler holds any task.
    EXPECT_EQ(L"Missing parameters", ErrorOf([] {
                  CScheduledTask task(true);
                  task.SetProgram(L"C:\\a.exe");
                  task.SaveTask(kTaskName, false);
              }));
    EXPECT_EQ(L"Missing parameters", ErrorOf([] {
                  CheckTask(true, CScheduledTask::Daily, Time(2030, 1, 1, 0, 0)).SaveTask(L"", false);
              }));
    EXPECT_EQ(L"Missing parameters", ErrorOf([] {
                  CScheduledTask task = CheckTask(true, CScheduledTask::Daily, Time(2030, 1, 1, 0, 0));
                  task.SetProgram(L"");
                  task.SaveTask(kTaskName, false);
              }));
    EXPECT_FALSE(ReadTask(kTaskName).found);
}

TEST_F(ScheduledTaskTest, OutsideTheNtFamilyTheTaskIsNotInteractive)
{
    Save(CheckTask(false, CScheduledTask::Daily, Time(2030, 3, 2, 8, 0)));
    EXPECT_EQ(static_cast<DWORD>(TASK_FLAG_RUN_ONLY_IF_LOGGED_ON), ReadTask(kTaskName).flags);
}

TEST_F(ScheduledTaskTest, StartTimeDropsSecondsAndMilliseconds)
{
    // The trigger has no seconds to show it; the task still starts at 10:20, not later.
    Save(CheckTask(true, CScheduledTask::Once, Time(2030, 3, 2, 10, 20, 59)));
    const SavedTask saved = ReadTask(kTaskName);
    EXPECT_EQ(10, saved.trigger.wStartHour);
    EXPECT_EQ(20, saved.trigger.wStartMinute);
}

TEST_F(ScheduledTaskTest, ExistsAndDelete)
{
    CScheduledTask task;
    EXPECT_FALSE(task.TaskExists(kTaskName));
    // An empty name is reported as absent rather than throwing.
    EXPECT_FALSE(task.TaskExists(L""));
    Save(CheckTask(true, CScheduledTask::Daily, Time(2030, 3, 2, 8, 0)));
    EXPECT_TRUE(task.TaskExists(kTaskName));
    EXPECT_EQ(S_OK, task.DeleteTask(kTaskName));
    EXPECT_FALSE(task.TaskExists(kTaskName));
    // Deleting with an empty name returns E_FAIL without throwing, while deleting a name that no
    // longer exists throws the message below.
    EXPECT_EQ(E_FAIL, task.DeleteTask(L""));
    EXPECT_EQ(L"CScheduledTask::DeleteTask() - failed to delete task.", ErrorOf([] {
                  CScheduledTask().DeleteTask(kTaskName);
              }));
}

} // namespace
