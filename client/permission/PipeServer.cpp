#include "PipeServer.h"

#include "OverlappedSlot.h"
#include "ServeConnection.h"

#include "base/EnvironmentFacts.h"
#include "common/UniqueHandle.h"

#include <sddl.h>

#include <atomic>

namespace PermissionManager {

namespace {

const DWORD kOutputBufferBytes = 1024;
const DWORD kInputBufferBytes = 8192;
const DWORD kDefaultTimeoutMs = 1000;
// How often ended connection threads are let go while the server waits for a client.
const DWORD kReapIntervalMs = 1000;

// SYSTEM and the administrators have full access; users logged on at this machine may read and
// write, but not create instances of the pipe (the bit of FILE_CREATE_PIPE_INSTANCE is left
// out); nobody else is let in: no anonymous, network or service logons, and no NULL DACL.
const wchar_t kPipeSecurity[] = L"D:P(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x12019b;;;IU)";

class LocalMemory {
public:
    explicit LocalMemory(void* memory = nullptr) : memory_(memory) {}
    ~LocalMemory() { if (memory_) ::LocalFree(memory_); }
    LocalMemory(const LocalMemory&) = delete;
    LocalMemory& operator=(const LocalMemory&) = delete;
    void* Get() const { return memory_; }
    void** Receive() { return &memory_; }

private:
    void* memory_;
};

} // namespace

// One connection's thread and the pipe instance it serves. The server keeps the thread's
// handle, so it waits for threads that exist rather than for a count a thread has to lower: a
// thread the system made but that ended before it began (seen under Wine when thousands come
// and go) is noticed, and its instance closed here.
struct PipeServer::ConnectionThread {
    PipeServer* server = nullptr;
    HANDLE instance = INVALID_HANDLE_VALUE;
    std::atomic<bool> began{false};
    Common::UniqueHandle thread;
};

PipeServer::PipeServer(std::wstring pipeName, std::wstring stopEventName, CallerCheck callerCheck)
    : pipeName_(std::move(pipeName)),
      stopEventName_(std::move(stopEventName)),
      callerCheck_(std::move(callerCheck)),
      byeAction_([] { ::ExitProcess(1); }),
      shutdown_(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

PipeServer::~PipeServer() = default;

void PipeServer::SetErrorReporter(ErrorReporter reporter)
{
    reporter_ = std::move(reporter);
}

void PipeServer::SetByeAction(std::function<void()> action)
{
    byeAction_ = std::move(action);
}

void PipeServer::RecordRequestsTo(const std::wstring& journalPath)
{
    journal_.Open(journalPath);
}

void PipeServer::ServeAnyCallerForTests()
{
    checkCallers_ = false;
}

int PipeServer::ActiveConnections() const
{
    const std::lock_guard<std::mutex> guard(lock_);
    int running = 0;
    for (const std::unique_ptr<ConnectionThread>& connection : threads_) {
        if (::WaitForSingleObject(connection->thread.Get(), 0) != WAIT_OBJECT_0)
            ++running;
    }
    return running;
}

void PipeServer::Report(const std::wstring& text) const
{
    if (reporter_)
        reporter_(text);
}

void PipeServer::ServeInThread(HANDLE pipe)
{
    std::wstring caller;
    if (checkCallers_ && !callerCheck_.AllowsClientOf(pipe, caller)) {
        // Nothing of what such a caller sends is read.
        journal_.Record(L"refused\t" + caller);
    } else {
        ServeConnection(pipe, shutdown_.Get(), journal_, byeAction_);
    }
    ::DisconnectNamedPipe(pipe);
    ::CloseHandle(pipe);
}

DWORD WINAPI PipeServer::ConnectionMain(void* context)
{
    ConnectionThread* connection = static_cast<ConnectionThread*>(context);
    connection->began = true;
    connection->server->ServeInThread(connection->instance);
    return 0;
}

bool PipeServer::StartConnectionThread(HANDLE instance)
{
    std::unique_ptr<ConnectionThread> connection(new ConnectionThread);
    connection->server = this;
    connection->instance = instance;
    const std::lock_guard<std::mutex> guard(lock_);
    connection->thread.Reset(::CreateThread(nullptr, 0, &PipeServer::ConnectionMain, connection.get(), 0, nullptr));
    if (!connection->thread)
        return false;
    threads_.push_back(std::move(connection));
    return true;
}

int PipeServer::ReapEndedThreads(DWORD waitMs)
{
    const std::lock_guard<std::mutex> guard(lock_);
    int running = 0;
    for (auto at = threads_.begin(); at != threads_.end();) {
        ConnectionThread& connection = **at;
        if (::WaitForSingleObject(connection.thread.Get(), waitMs) != WAIT_OBJECT_0) {
            ++running;
            ++at;
            continue;
        }
        if (!connection.began) {
            // Its client is let go instead of waiting on an instance nobody serves.
            journal_.Record(L"connection thread ended before it began");
            ::DisconnectNamedPipe(connection.instance);
            ::CloseHandle(connection.instance);
        }
        at = threads_.erase(at);
    }
    return running;
}

void PipeServer::Run()
{
    const Common::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, stopEventName_.c_str()));
    LocalMemory descriptor;
    if (!shutdown_ || !::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1,
                                                                               descriptor.Receive(), nullptr)) {
        Report(L"Unable to create a named pipe");
        return;
    }
    SECURITY_ATTRIBUTES security = {sizeof security, descriptor.Get(), FALSE};
    // Clients of other machines are refused where the system knows the flag (Vista on).
    const DWORD pipeMode = PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT |
                           (EnvironmentFacts::IsVistaOrLater() ? PIPE_REJECT_REMOTE_CLIENTS : 0);
    // The first instance must be the pipe's first: a pipe another program made beforehand
    // under this name is not served into.
    DWORD firstInstance = FILE_FLAG_FIRST_PIPE_INSTANCE;

    for (bool serving = true; serving;) {
        Common::UniqueFile pipe(::CreateNamedPipeW(pipeName_.c_str(),
                                                   PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | firstInstance, pipeMode,
                                                   PIPE_UNLIMITED_INSTANCES, kOutputBufferBytes, kInputBufferBytes,
                                                   kDefaultTimeoutMs, &security));
        OverlappedSlot connect;
        if (!pipe || !connect.Usable()) {
            Report(L"Unable to create a named pipe");
            break;
        }
        firstInstance = 0;
        DWORD error = ERROR_SUCCESS;
        if (!connect.StartConnect(pipe.Get(), error)) {
            // A client that came and went before the connect: nothing to serve.
            if (error == ERROR_NO_DATA)
                continue;
            Report(L"Unable to connect to a named pipe");
            break;
        }
        switch (AwaitClient(pipe.Get(), connect, stop.Get())) {
        case Awaited::Client:
            if (!StartConnectionThread(pipe.Get())) {
                ::DisconnectNamedPipe(pipe.Get());
                Report(L"Unable to generate piping thread.");
                serving = false;
            } else {
                pipe.Release();
            }
            break;
        case Awaited::Gone: break;
        case Awaited::Stop: serving = false; break;
        case Awaited::Error:
            Report(L"Error waiting for client connection");
            serving = false;
            break;
        }
    }
    // Connections end with the server: each thread wakes from its wait and closes its files.
    ::SetEvent(shutdown_.Get());
    ReapEndedThreads(INFINITE);
}

PipeServer::Awaited PipeServer::AwaitClient(HANDLE pipe, OverlappedSlot& connect, HANDLE stop)
{
    for (;;) {
        const HANDLE waits[2] = {connect.Event(), stop};
        // While nobody connects, ended connection threads are let go now and then.
        const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, kReapIntervalMs);
        if (woken == WAIT_TIMEOUT) {
            ReapEndedThreads(0);
            continue;
        }
        if (woken != WAIT_OBJECT_0) {
            connect.Cancel(pipe);
            return woken == WAIT_OBJECT_0 + 1 ? Awaited::Stop : Awaited::Error;
        }
        DWORD ignored = 0;
        const OverlappedSlot::Outcome outcome = connect.Finish(pipe, nullptr, 0, ignored);
        ReapEndedThreads(0);
        // A connect that ended in failure had a client that left at once.
        return outcome == OverlappedSlot::Outcome::Done ? Awaited::Client : Awaited::Gone;
    }
}

} // namespace PermissionManager
