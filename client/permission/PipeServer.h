#pragma once
// The permission manager's pipe server: accepts connections on the deployment's pipe and serves
// each on a thread of its own with the in-process file manager.
#include "CallerCheck.h"
#include "RequestJournal.h"

#include "common/UniqueHandle.h"

#include <windows.h>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>

namespace PermissionManager {

class OverlappedSlot;

class PipeServer {
public:
    using ErrorReporter = std::function<void(const std::wstring&)>;

    PipeServer(std::wstring pipeName, std::wstring stopEventName, CallerCheck callerCheck);
    ~PipeServer();
    PipeServer(const PipeServer&) = delete;
    PipeServer& operator=(const PipeServer&) = delete;

    // Serves until the stop event is set or a pipe instance cannot be made; every connection
    // has ended when it returns.
    void Run();

    // How the server's failures are shown (the permission manager's message boxes).
    void SetErrorReporter(ErrorReporter reporter);
    // What a "bye" does: by default it ends the process with exit code 1.
    void SetByeAction(std::function<void()> action);
    // Appends one line per served or refused request to the journal file.
    void RecordRequestsTo(const std::wstring& journalPath);
    // For the tests of the request handling only, which run as programs that are not the
    // client: no command line reaches this switch.
    void ServeAnyCallerForTests();

    // Connections being served now (for tests that watch the server under load).
    int ActiveConnections() const;

private:
    struct ConnectionThread;
    enum class Awaited { Client, Gone, Stop, Error };
    Awaited AwaitClient(HANDLE pipe, OverlappedSlot& connect, HANDLE stop);
    static DWORD WINAPI ConnectionMain(void* context);
    void ServeInThread(HANDLE pipe);
    void Report(const std::wstring& text) const;
    bool StartConnectionThread(HANDLE instance);
    // Lets go of the threads that have ended; returns how many are still running.
    int ReapEndedThreads(DWORD waitMs);

    std::wstring pipeName_;
    std::wstring stopEventName_;
    CallerCheck callerCheck_;
    bool checkCallers_ = true;
    ErrorReporter reporter_;
    std::function<void()> byeAction_;
    Common::UniqueHandle shutdown_;
    RequestJournal journal_;
    mutable std::mutex lock_;
    std::list<std::unique_ptr<ConnectionThread>> threads_;
};

} // namespace PermissionManager
