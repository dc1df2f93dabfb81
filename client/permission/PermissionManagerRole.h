#pragma once
// The role the client's executable takes when started with a permission-manager command word:
// the service, its installation and removal, the pipe server, and the elevated copy that serves
// one installation when no service runs.
#include <string>

// Carries out a permission-manager command; 1 when the command line held one (the program then
// ends), 0 otherwise. The check command ends the process itself.
int RunPermissionManagerCommand(const std::wstring& commandLine);

int InstallService(const std::wstring& programPath);
int UninstallService();
bool IsServiceRunning();
void RunService();
// Serves this deployment's pipe until the stop event is set; `clientPath` is a further program
// whose requests are served besides this one (the client that started an elevated copy).
void RunPipeServer(const std::wstring& clientPath);

// Runs a command in an elevated copy of the client and waits for it to end (or, when
// `untilServing`, only until its pipe answers). 0 when no elevation is needed here.
int RunElevatedCopy(const std::wstring& commandText, bool untilServing = false);

// The message box of every failure of the role: the text and the thread's last error.
void ShowPermissionError(const std::wstring& text);

// The names of this deployment's service.
std::wstring PermissionServiceName();
