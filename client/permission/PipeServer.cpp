#include "PipeServer.h"

#include "ServeConnection.h"

#include "base/EnvironmentFacts.h"
#include "common/UniqueHandle.h"

#include <sddl.h>

#include <system_error>
#include <thread>

namespace PermissionManager {

namespace {

const DWORD kOutputBufferBytes = 1024;
const DWORD kInputBufferBytes = 8192;
const DWORD kDefaultTimeoutMs = 1000;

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

struct PipeServer::Shared {
    Common::UniqueHandle shutdown{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    RequestJournal journal;
    mutable std::mutex lock;
    std::condition_variable ended;
    int active = 0;
};

PipeServer::PipeServer(std::wstring pipeName, std::wstring stopEventName, CallerCheck callerCheck)
    : pipeName_(std::move(pipeName)),
      stopEventName_(std::move(stopEventName)),
      callerCheck_(std::move(callerCheck)),
      byeAction_([] { ::ExitProcess(1); }),
      shared_(std::make_shared<Shared>())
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
    shared_->journal.Open(journalPath);
}

void PipeServer::ServeAnyCallerForTests()
{
    checkCallers_ = false;
}

int PipeServer::ActiveConnections() const
{
    const std::lock_guard<std::mutex> guard(shared_->lock);
    return shared_->active;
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
        shared_->journal.Record(L"refused\t" + caller);
    } else {
        ServeConnection(pipe, shared_->shutdown.Get(), shared_->journal, byeAction_);
    }
    ::DisconnectNamedPipe(pipe);
    ::CloseHandle(pipe);
}

void PipeServer::Run()
{
    const Common::UniqueHandle stop(::CreateEventW(nullptr, TRUE, FALSE, stopEventName_.c_str()));
    LocalMemory descriptor;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(kPipeSecurity, SDDL_REVISION_1,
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

    for (;;) {
        const Common::UniqueHandle connected(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        Common::UniqueFile pipe(::CreateNamedPipeW(pipeName_.c_str(),
                                                   PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | firstInstance, pipeMode,
                                                   PIPE_UNLIMITED_INSTANCES, kOutputBufferBytes, kInputBufferBytes,
                                                   kDefaultTimeoutMs, &security));
        if (!pipe || !connected) {
            Report(L"Unable to create a named pipe");
            break;
        }
        firstInstance = 0;
        OVERLAPPED overlapped = {};
        overlapped.hEvent = connected.Get();
        if (!::ConnectNamedPipe(pipe.Get(), &overlapped)) {
            const DWORD error = ::GetLastError();
            // A client that came between the creation and the connect is served like any other.
            if (error == ERROR_PIPE_CONNECTED) {
                ::SetEvent(connected.Get());
            } else if (error == ERROR_NO_DATA) {
                // A client that came and went before the connect: nothing to serve.
                ::DisconnectNamedPipe(pipe.Get());
                continue;
            } else if (error != ERROR_IO_PENDING) {
                Report(L"Unable to connect to a named pipe");
                break;
            }
        }
        const HANDLE waits[2] = {connected.Get(), stop.Get()};
        const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) {
            ::CancelIo(pipe.Get());
            DWORD ignored = 0;
            ::GetOverlappedResult(pipe.Get(), &overlapped, &ignored, TRUE);
            break;
        }
        if (woken != WAIT_OBJECT_0) {
            Report(L"Error waiting for client connection");
            break;
        }
        {
            const std::lock_guard<std::mutex> guard(shared_->lock);
            ++shared_->active;
        }
        const HANDLE instance = pipe.Release();
        try {
            // The thread keeps the shared state alive until it has let go of its lock.
            const std::shared_ptr<Shared> shared = shared_;
            std::thread([this, instance, shared] {
                ServeInThread(instance);
                const std::lock_guard<std::mutex> guard(shared->lock);
                --shared->active;
                shared->ended.notify_all();
            }).detach();
        } catch (const std::system_error&) {
            {
                const std::lock_guard<std::mutex> guard(shared_->lock);
                --shared_->active;
            }
            ::DisconnectNamedPipe(instance);
            ::CloseHandle(instance);
            Report(L"Unable to generate piping thread.");
            break;
        }
    }
    // Connections end with the server: each thread wakes from its wait and closes its files.
    ::SetEvent(shared_->shutdown.Get());
    std::unique_lock<std::mutex> guard(shared_->lock);
    shared_->ended.wait(guard, [this] { return shared_->active == 0; });
}

} // namespace PermissionManager
