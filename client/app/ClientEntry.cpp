#include "ClientEntry.h"

#include "base/AppModule.h"
#include "base/EnvironmentFacts.h"
#include "base/FileVersion.h"
#include "base/Log.h"
#include "base/RunSettings.h"
#include "base/StatusFile.h"
#include "common/ComApartment.h"
#include "common/FixedText.h"
#include "common/ModulePath.h"
#include "common/Text.h"
#include "common/UniqueHandle.h"
#include "permission/PermissionCommand.h"
#include "permission/PermissionManagerRole.h"
#include "record/ConfigRecord.h"
#include "session/Norvane.h"
#include "session/ScheduledCheck.h"
#include "transfer/ServerSelection.h"
#include "ui/Credentials.h"
#include "ui/MessageOnly.h"
#include "ui/PageManager.h"
#include "ui/PageSchedulerOnly.h"

#include <commctrl.h>

namespace {

const wchar_t kInstanceMutexName[] = L"Norvane-0C6031EE-DF1C-4af9-A11D-3404ADB3DF48";

void SetUpLog(const std::wstring& commandLine)
{
    const bool disabled = Common::StartsWith(commandLine, L"testMode") || g_configRecord.loggingEnabled == 0;
    const std::wstring name = Common::FieldText(g_configRecord.logFileName);
    g_log.SetUp(Common::ModuleFolder() + (name.empty() ? std::wstring(L"NorvaneLog.txt") : name), disabled);
}

void ShowSelfNamedMainApplication()
{
    ShowMessageOnly(nullptr,
        L"You have specified the name of your main application to be '" + g_runSettings.MainApplicationName()
        + L"' which is the same name as the Norvane client that is now running. The main application "
          L"executable should point to the .exe file that launches your application.\r\n\r\n"
          L"Correct the error and try again.");
}

void LogLanguage()
{
    g_log.Number(L"Language", ::GetProfileIntW(L"General", L"Language", 0));
    g_log.Number(L"Locale  ", ::GetThreadLocale());
}

void LaunchOrLog()
{
    // A client without a main application has nothing to launch and says nothing about it.
    if (g_runSettings.MainApplicationName().empty())
        return;
    if (!g_runSettings.LaunchMainApplication())
        g_log.Item(L"Unable to launch", g_runSettings.MainApplicationPath());
}

// The single-instance mutex; none is held when another client keeps it after one retry.
Common::UniqueHandle TakeInstanceMutex(bool& mayCheck)
{
    mayCheck = true;
    Common::UniqueHandle mutex(::CreateMutexW(nullptr, FALSE, kInstanceMutexName));
    if (mutex && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return mutex;
    // Our own handle would keep the mutex alive for the retry.
    mutex.Reset();
    g_log.Line(L"Instance already exists");
    ::Sleep(1000);
    if (g_runSettings.runMode == CheckBackground)
        ::Sleep(10000);
    mutex.Reset(::CreateMutexW(nullptr, FALSE, kInstanceMutexName));
    if (mutex && ::GetLastError() != ERROR_ALREADY_EXISTS)
        return mutex;
    mutex.Reset();
    mayCheck = g_runSettings.runMode != CheckBackground;
    return mutex;
}

bool LaunchesFirst()
{
    return g_runSettings.runMode == Plain && g_configRecord.launchAfterCheck == 0;
}

bool LaunchesAfterCheck()
{
    return g_runSettings.runMode == Plain && g_configRecord.launchAfterCheck != 0;
}

// The update wizard, shown modally; false when it reached the page announcing the files
// ready to install.
bool ShowWizard()
{
    PageManager wizard;
    wizard.DoModal(::GetActiveWindow());
    return !wizard.FilesReadyReached();
}

void ShowScheduler()
{
    PageSchedulerOnly scheduler;
    scheduler.DoModal(::GetActiveWindow());
}

// A start on which a check is due. False when the main application is not to be launched
// afterwards, because the wizard left an update ready to install.
bool RunCheck()
{
    const bool checkFirst = (g_runSettings.runMode == Plain && g_configRecord.launchAfterCheck == 0) ||
                            g_runSettings.runMode == CheckBackground;
    if (g_runSettings.runMode == Scheduler) {
        ShowScheduler();
        return true;
    }
    if (!checkFirst)
        return ShowWizard();
    Norvane& session = Norvane::Instance();
    if (!session.LoadUpdateDescription())
        return true;
    if (g_runSettings.uiMode != SilentUi)
        return ShowWizard();
    session.StartDownload(nullptr);
    session.Install();
    return true;
}

// What a run leaves must be complete before the apartment closes and before another client
// may start: the download thread has ended, the downloaders and their description document
// are released while COM is still up, and the status file is written while the
// single-instance mutex is still held.
void EndRun()
{
    Norvane::WaitForDownloadThread();
    ResetServerSelection();
    g_statusFile.SaveAtEnd();
}

class ModuleSession {
public:
    explicit ModuleSession(HINSTANCE instance) { g_appModule.Init(instance); }
    ~ModuleSession() { g_appModule.Term(); }
    ModuleSession(const ModuleSession&) = delete;
    ModuleSession& operator=(const ModuleSession&) = delete;
};

} // namespace

int RunClient(HINSTANCE instance, const std::wstring& commandLine, int showCommand)
{
    const Common::ComApartment com;
    INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_BAR_CLASSES | ICC_COOL_CLASSES};
    ::InitCommonControlsEx(&controls);
    ModuleSession module(instance);
    Norvane::SetMessagePresenter(ShowMessageOnly);
    SetCredentialsPrompt(AskWithCredentialsDialog);

    SetUpLog(commandLine);
    // None of the permission-manager commands starts the main application, checks or counts.
    if (RunPermissionManagerCommand(commandLine)) {
        g_log.Heading(L"Permission manager tasks invoked");
        // The scheduled checks go with the service they were installed beside.
        if (ParsePermissionCommand(commandLine).kind == PermissionCommand::Uninstall)
            DeleteScheduledCheckIfPresent();
        return 0;
    }
    if (g_log.IsOpen())
        g_log.Header(FileVersionText(Common::ModulePath()), g_environmentFacts.OsName());

    if (Common::EqualsInvariantIgnoringCase(g_runSettings.MainApplicationPath(), Common::ModulePath())) {
        ShowSelfNamedMainApplication();
        return 0;
    }

    g_runSettings.Parse(commandLine, showCommand);
    LogLanguage();

    if (LaunchesFirst()) {
        if (!g_runSettings.MainApplicationName().empty())
            g_log.Line(L"Automatic launch of the main application");
        LaunchOrLog();
    }

    bool mayCheck = true;
    Common::UniqueHandle instanceMutex = TakeInstanceMutex(mayCheck);
    bool launchAfter = true;
    if (mayCheck && g_statusFile.ReadStatus())
        launchAfter = RunCheck();

    if (launchAfter && LaunchesAfterCheck())
        LaunchOrLog();
    if (g_runSettings.schedulerAfter)
        ShowScheduler();
    EndRun();
    return 0;
}
