/*
 * Carries out the client's permission-manager commands: installing, removing and running a Windows
 * service that serves this deployment's pipe, serving the pipe directly for an activation, and
 * relaunching itself elevated from a copy in the temporary folder. The service, an activation copy
 * and the stop signal meet at one machine-wide event: setting it ends the pipe server, and its
 * existence shows that one runs. Install and uninstall without an argument first hand themselves
 * to the elevated copy along with this program's path.
 */
#include "PermissionManagerRole.h"

#include "PermissionActivation.h"
#include "PermissionCommand.h"
#include "PipeServer.h"

#include "common/FixedText.h"
#include "common/ModulePath.h"
#include "common/Text.h"
#include "common/UniqueHandle.h"
#include "files/IClientFileManager.h"
#include "files/PipeProtocol.h"
#include "record/ConfigRecord.h"

#include <shellapi.h>

#include <vector>

namespace {

const wchar_t kRunWord[] = L" -PermissionManagerRun";
const wchar_t kElevatedCopyMark[] = L"Update_Permissions_";
// Beside the serving program: when it exists, every served request is appended to it.
const wchar_t kJournalName[] = L"PermissionManagerRequests.txt";
// At one poll per 100 ms, the 45 s copy wait is at most 450 rounds and the 35 s start wait at most
// 350.
const DWORD kElevatedCopyWaitMs = 45000;
const DWORD kStatusPollMs = 100;
const DWORD kStartWaitMs = 35000;
const DWORD kStopWaitMs = 5000;
const DWORD kStopRetryMs = 1500;
const int kStopAttempts = 3;

// RunService sets the name before the dispatcher calls ServiceMain; g_status is shared by
// ServiceMain and the control handler, which re-sends it for controls it does not act on.
std::wstring g_serviceName;
SERVICE_STATUS_HANDLE g_statusHandle = nullptr;
SERVICE_STATUS g_status = {};

// The service runs in another session than the users' clients: the event lives in the
// machine-wide namespace, where both see it.
std::wstring StopEventName()
{
    return L"Global\\" + PermissionManager::Wire::StopEventName(g_configRecord.deploymentNumber);
}

std::wstring TrimmedArgument(const std::wstring& text)
{
    // Strips blanks and double quotes from both ends: ' "C:\A B\c.exe" ' becomes C:\A B\c.exe with
    // its inner blank kept; text made only of them gives an empty string.
    const std::wstring::size_type start = text.find_first_not_of(L" \"");
    if (start == std::wstring::npos)
        return std::wstring();
    return text.substr(start, text.find_last_not_of(L" \"") - start + 1);
}

// What follows the command word: the activation's client path.
std::wstring TextAfterWord(const std::wstring& commandLine)
{
    // Splits at the first blank: for PermissionManagerActivate "C:\A\c.exe" the result is
    // C:\A\c.exe; a line with no blank yields no path.
    const std::wstring::size_type blank = commandLine.find(L' ');
    return blank == std::wstring::npos ? std::wstring() : TrimmedArgument(commandLine.substr(blank + 1));
}

std::wstring Quoted(const std::wstring& path)
{
    return L"\"" + path + L"\"";
}

bool DirectoryExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The configuration tool rebuilds the client in its UpdateClient folder beside UpdateServer;
// a service would hold that file open.
bool IsConfigurationToolFolder()
{
    std::wstring folder = Common::ModuleFolder();
    if (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    const std::wstring::size_type mark = folder.find(L"UpdateClient");
    const std::wstring::size_type lastBackslash = folder.rfind(L'\\');
    return mark != std::wstring::npos && mark > 0 && lastBackslash != std::wstring::npos && lastBackslash > 0 &&
           DirectoryExists(folder.substr(0, lastBackslash) + L"\\UpdateServer\\");
}

SERVICE_STATUS QueryStatus(SC_HANDLE service)
{
    // A failed query returns the zeroed status, state 0, which ends WaitWhile at once and counts
    // as not stopped in UninstallService.
    SERVICE_STATUS status = {};
    ::QueryServiceStatus(service, &status);
    return status;
}

// Waits while the service is in `pendingState`, at most `timeoutMs`.
void WaitWhile(SC_HANDLE service, DWORD pendingState, DWORD timeoutMs)
{
    for (DWORD waited = 0; waited < timeoutMs && QueryStatus(service).dwCurrentState == pendingState;
         waited += kStatusPollMs)
        ::Sleep(kStatusPollMs);
}

void ReportStatus(DWORD state, DWORD controls)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = state;
    g_status.dwControlsAccepted = controls;
    g_status.dwWin32ExitCode = NO_ERROR;
    ::SetServiceStatus(g_statusHandle, &g_status);
}

void SignalStop()
{
    const Common::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, StopEventName().c_str()));
    if (stop)
        ::SetEvent(stop.Get());
}

DWORD WINAPI ServiceControl(DWORD control, DWORD, void*, void*)
{
    if (control == SERVICE_CONTROL_STOP || control == SERVICE_CONTROL_SHUTDOWN) {
        // The pipe server ends on the event; the service main then reports the service stopped.
        SignalStop();
        ReportStatus(SERVICE_STOP_PENDING, 0);
        return NO_ERROR;
    }
    ::SetServiceStatus(g_statusHandle, &g_status);
    return NO_ERROR;
}

void WINAPI ServiceMain(DWORD, LPWSTR*)
{
    g_status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    g_status.dwCurrentState = SERVICE_STOPPED;
    g_statusHandle = ::RegisterServiceCtrlHandlerExW(g_serviceName.c_str(), ServiceControl, nullptr);
    if (g_statusHandle == nullptr)
        return;
    // Running is reported before the pipe exists; RunPipeServer blocks until the stop event is set
    // or serving fails, and only then is the stop reported.
    ReportStatus(SERVICE_START_PENDING, 0);
    ReportStatus(SERVICE_RUNNING, SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN);
    RunPipeServer(std::wstring());
    ReportStatus(SERVICE_STOP_PENDING, 0);
    ReportStatus(SERVICE_STOPPED, 0);
}

std::wstring TemporaryFolder()
{
    wchar_t folder[MAX_PATH + 1] = {};
    // GetTempPathW returns a size larger than the buffer when the path does not fit, and 0 on
    // failure; both give an empty folder.
    const DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    return length > 0 && length <= MAX_PATH ? std::wstring(folder, length) : std::wstring();
}

std::wstring ElevatedCopyPath()
{
    const std::wstring program = Common::ModulePath();
    // The program's path without its folder and without the extension after its last dot, placed
    // in the temporary folder behind the mark: a module named client.exe gives
    // Update_Permissions_client.exe.
    std::wstring name = program.substr(Common::FolderOf(program).size());
    const std::wstring::size_type dot = name.rfind(L'.');
    if (dot != std::wstring::npos)
        name.resize(dot);
    return TemporaryFolder() + kElevatedCopyMark + name + L".exe";
}

// Until the copy serves its pipe, or ends without doing so.
DWORD WaitUntilServing(HANDLE process)
{
    // A process that ended, or a wait that failed, ends the loop as WAIT_FAILED, so the caller
    // does not sit out the full 45 s.
    for (DWORD waited = 0; waited < kElevatedCopyWaitMs; waited += kStatusPollMs) {
        if (PermissionManager::IsPipeAvailable())
            return WAIT_OBJECT_0;
        if (::WaitForSingleObject(process, kStatusPollMs) != WAIT_TIMEOUT)
            return WAIT_FAILED;
    }
    return WAIT_TIMEOUT;
}

} // namespace

// Used as both the service name and its display name, so install, uninstall, run and the check
// must all build it from the same configuration.
std::wstring PermissionServiceName()
{
    return Common::FieldText(g_configRecord.companyName) + L": " + Common::FieldText(g_configRecord.applicationName) +
           L" update permissions manager. " + std::to_wstring(g_configRecord.deploymentNumber) + L".";
}

void ShowPermissionError(const std::wstring& text)
{
    // The error is read first, before building the message text can change it.
    const DWORD error = ::GetLastError();
    ::MessageBoxW(nullptr, (text + L"\r\nError ID: " + std::to_wstring(error)).c_str(), L"Error",
                  MB_OK | MB_ICONERROR);
}

int RunElevatedCopy(const std::wstring& commandText, bool untilServing)
{
    // 0 tells the caller to do the work itself; every other path returns 1, even after a failure
    // already shown, because the action was handled here.
    if (!NeedsElevation())
        return 0;
    const std::wstring target = ElevatedCopyPath();
    if (!::CopyFileW(Common::ModulePath().c_str(), target.c_str(), FALSE)) {
        ShowPermissionError(L"Unable to create the file: " + target);
        return 1;
    }
    // "runas" has the system ask for elevation whatever the program's manifest says.
    SHELLEXECUTEINFOW execute = {};
    execute.cbSize = sizeof execute;
    execute.fMask = SEE_MASK_NOCLOSEPROCESS;
    execute.lpVerb = L"runas";
    execute.lpFile = target.c_str();
    execute.lpParameters = commandText.c_str();
    execute.nShow = SW_SHOWNORMAL;
    const BOOL started = ::ShellExecuteExW(&execute);
    const Common::UniqueHandle process(started ? execute.hProcess : nullptr);
    // No process handle, as when elevation is declined or the launch fails, counts as a failed
    // wait.
    const DWORD waited = !process ? WAIT_FAILED
                         : untilServing ? WaitUntilServing(process.Get())
                                        : ::WaitForSingleObject(process.Get(), kElevatedCopyWaitMs);
    if (waited == WAIT_TIMEOUT)
        ShowPermissionError(L"Timed out waiting for the update client to run action: " + commandText);
    else if (waited != WAIT_OBJECT_0)
        ShowPermissionError(L"The installation action failed. Try again.");
    return 1;
}

int InstallService(const std::wstring& programPath)
{
    // This process holds the event during the install; an event that already exists means a pipe
    // server of this deployment runs, so nothing is installed and no message is shown.
    const Common::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, StopEventName().c_str()));
    if (!stop || ::GetLastError() == ERROR_ALREADY_EXISTS)
        return 0;
    const Common::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CREATE_SERVICE));
    if (!manager) {
        ShowPermissionError(L"Unable to install service.\r\nYou may not have permissions to install a Windows "
                            L"service using the current login credentials.");
        return 0;
    }
    // Quoted, so that a path with blanks cannot be read as a shorter program's.
    const std::wstring command = Quoted(programPath.empty() ? Common::ModulePath() : programPath) + kRunWord;
    const std::wstring name = PermissionServiceName();
    const Common::UniqueService service(::CreateServiceW(manager.Get(), name.c_str(), name.c_str(), SERVICE_ALL_ACCESS,
                                                         SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START,
                                                         SERVICE_ERROR_IGNORE, command.c_str(), nullptr, nullptr,
                                                         nullptr, nullptr, nullptr));
    if (!service) {
        ShowPermissionError(L"Unable to install service. Most likely it already exists.");
        return 0;
    }
    if (!::StartServiceW(service.Get(), 0, nullptr))
        ShowPermissionError(L"Unable to start the Permission Manager service.");
    // Returns once the service leaves start-pending or after 35 s, whether or not it started.
    WaitWhile(service.Get(), SERVICE_START_PENDING, kStartWaitMs);
    return 1;
}

int UninstallService()
{
    SignalStop();
    const Common::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (!manager) {
        ShowPermissionError(L"Unable to uninstall service.\r\nYou may not have permissions to install a Windows "
                            L"service using the current login credentials.");
        return 0;
    }
    const Common::UniqueService service(::OpenServiceW(manager.Get(), PermissionServiceName().c_str(),
                                                       DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (!service)
        return 1;
    // The stop event ends the pipe server; the service then stops by itself.
    for (DWORD waited = 0; waited < kStopWaitMs && QueryStatus(service.Get()).dwCurrentState != SERVICE_STOPPED;
         waited += kStatusPollMs)
        ::Sleep(kStatusPollMs);
    // Up to three rounds 1.5 s apart: a stop control goes out while the service still runs, and
    // the status it returns decides deletion. A service still running after the third round is
    // left installed.
    for (int attempt = 0; attempt < kStopAttempts; ++attempt) {
        SERVICE_STATUS status = QueryStatus(service.Get());
        if (status.dwCurrentState != SERVICE_STOPPED)
            ::ControlService(service.Get(), SERVICE_CONTROL_STOP, &status);
        if (status.dwCurrentState == SERVICE_STOPPED) {
            ::DeleteService(service.Get());
            break;
        }
        ::Sleep(kStopRetryMs);
    }
    return 1;
}

bool IsServiceRunning()
{
    // Opened, not created: a user may not create objects in the machine-wide namespace, and one
    // the service made may refuse the user any access yet exist.
    const Common::UniqueHandle stop(::OpenEventW(SYNCHRONIZE, FALSE, StopEventName().c_str()));
    // Existence is what counts: a pipe server holds this event open while it runs, so an
    // activation copy counts as running too.
    return stop || ::GetLastError() == ERROR_ACCESS_DENIED;
}

void RunService()
{
    g_serviceName = PermissionServiceName();
    // The dispatch table takes a writable name, so the name is copied into a zero-ended buffer
    // that lives while the dispatcher blocks, until the service stops.
    std::vector<wchar_t> name(g_serviceName.begin(), g_serviceName.end());
    name.push_back(L'\0');
    const SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
    ::StartServiceCtrlDispatcherW(table);
}

void RunPipeServer(const std::wstring& clientPath)
{
    PermissionManager::PipeServer server(
        PermissionManager::Wire::PipeName(g_configRecord.deploymentNumber), StopEventName(),
        PermissionManager::CallerCheck({Common::ModulePath(), clientPath}));
    server.SetErrorReporter(ShowPermissionError);
    // Requests are recorded only when the journal file already exists; it is never created here.
    const std::wstring journal = Common::ModuleFolder() + kJournalName;
    if (::GetFileAttributesW(journal.c_str()) != INVALID_FILE_ATTRIBUTES)
        server.RecordRequestsTo(journal);
    server.Run();
}

int RunPermissionManagerCommand(const std::wstring& commandLine)
{
    const PermissionCommand command = ParsePermissionCommand(commandLine);
    if (command.kind == PermissionCommand::None)
        return 0;
    const std::wstring argument = TrimmedArgument(command.commandText);
    const bool installing = command.kind == PermissionCommand::Install || command.kind == PermissionCommand::Uninstall;
    // Without an argument and not already the marked copy, the command goes to an elevated copy
    // with this program's quoted path as argument; the copy then has an argument, does not
    // relaunch, and for install passes that path on as the service's program. When no elevation is
    // needed, RunElevatedCopy returns 0 and the command runs here.
    if (installing && argument.empty() && Common::ModulePath().find(kElevatedCopyMark) == std::wstring::npos &&
        RunElevatedCopy(command.trimmedCommandLine + L" " + Quoted(Common::ModulePath())))
        return 1;

    switch (command.kind) {
    case PermissionCommand::Activate:
        RunPipeServer(TextAfterWord(command.trimmedCommandLine));
        return 1;
    case PermissionCommand::Install:
        if (IsConfigurationToolFolder()) {
            ShowPermissionError(L"Do not install the permission manager in this directory, as it blocks the Norvane "
                                L"configuration tool from rebuilding the update client executable. For testing, "
                                L"create a separate directory and install the permission manager over there.");
            return 1;
        }
        InstallService(argument);
        return 1;
    case PermissionCommand::Uninstall:
        UninstallService();
        return 1;
    case PermissionCommand::CheckInstalled:
        ::ExitProcess(IsServiceRunning() ? 1 : 0);
    case PermissionCommand::Run:
        RunService();
        return 1;
    default:
        return 0;
    }
}
