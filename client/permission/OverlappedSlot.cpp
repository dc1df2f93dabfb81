#include "OverlappedSlot.h"

#include "common/UniqueHandle.h"

#include <vector>

namespace PermissionManager {

namespace {

// How long a cancelled operation may take to report that it ended. The system normally
// reports at once; past this the memory it may still write into is given up instead.
const DWORD kCancelSettleMs = 5000;

} // namespace

struct OverlappedSlot::Landing {
    OVERLAPPED overlapped = {};
    Common::UniqueHandle event{::CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::vector<BYTE> buffer;
};

OverlappedSlot::OverlappedSlot(DWORD bufferBytes) : landing_(new Landing)
{
    landing_->buffer.resize(bufferBytes);
}

OverlappedSlot::~OverlappedSlot() = default;

bool OverlappedSlot::Usable() const
{
    return landing_ && landing_->event;
}

BYTE* OverlappedSlot::Buffer()
{
    return landing_->buffer.data();
}

DWORD OverlappedSlot::BufferBytes() const
{
    return landing_ ? static_cast<DWORD>(landing_->buffer.size()) : 0;
}

HANDLE OverlappedSlot::Event() const
{
    return landing_ ? landing_->event.Get() : nullptr;
}

bool OverlappedSlot::Started(BOOL result)
{
    if (!result && ::GetLastError() != ERROR_IO_PENDING)
        return false;
    pending_ = true;
    // Done at once (the data was there): nothing to wait for.
    completedAtOnce_ = result != FALSE;
    return true;
}

void OverlappedSlot::Prepare()
{
    // The read or write itself resets the event when it begins.
    landing_->overlapped = OVERLAPPED();
    landing_->overlapped.hEvent = landing_->event.Get();
}

bool OverlappedSlot::StartRead(HANDLE file, DWORD size)
{
    if (!Usable() || size > BufferBytes())
        return false;
    Prepare();
    return Started(::ReadFile(file, landing_->buffer.data(), size, nullptr, &landing_->overlapped));
}

bool OverlappedSlot::StartWrite(HANDLE file, DWORD size)
{
    if (!Usable() || size > BufferBytes())
        return false;
    Prepare();
    return Started(::WriteFile(file, landing_->buffer.data(), size, nullptr, &landing_->overlapped));
}

bool OverlappedSlot::StartConnect(HANDLE pipe, DWORD& error)
{
    error = ERROR_SUCCESS;
    if (!Usable())
        return false;
    Prepare();
    completedAtOnce_ = false;
    ::ResetEvent(landing_->event.Get());
    if (::ConnectNamedPipe(pipe, &landing_->overlapped)) {
        pending_ = true;
        return true;
    }
    error = ::GetLastError();
    if (error == ERROR_PIPE_CONNECTED) {
        // A client came between the creation and the connect: nothing is pending.
        ::SetEvent(landing_->event.Get());
        return true;
    }
    if (error != ERROR_IO_PENDING)
        return false;
    pending_ = true;
    return true;
}

OverlappedSlot::Outcome OverlappedSlot::Finish(HANDLE file, HANDLE alsoWake, DWORD timeoutMs, DWORD& moved)
{
    moved = 0;
    if (pending_ && completedAtOnce_) {
        pending_ = false;
        return ::GetOverlappedResult(file, &landing_->overlapped, &moved, FALSE) ? Outcome::Done : Outcome::Failed;
    }
    const HANDLE waits[2] = {landing_->event.Get(), alsoWake};
    const DWORD woken = ::WaitForMultipleObjects(alsoWake ? 2 : 1, waits, FALSE, timeoutMs);
    if (woken != WAIT_OBJECT_0) {
        Cancel(file);
        return Outcome::Waited;
    }
    if (!pending_)
        return Outcome::Done;
    pending_ = false;
    return ::GetOverlappedResult(file, &landing_->overlapped, &moved, FALSE) ? Outcome::Done : Outcome::Failed;
}

void OverlappedSlot::Cancel(HANDLE file)
{
    if (!pending_ || !landing_)
        return;
    ::CancelIo(file);
    Settle(file);
}

void OverlappedSlot::Settle(HANDLE file)
{
    pending_ = false;
    if (::WaitForSingleObject(landing_->event.Get(), kCancelSettleMs) == WAIT_OBJECT_0) {
        DWORD ignored = 0;
        ::GetOverlappedResult(file, &landing_->overlapped, &ignored, FALSE);
        return;
    }
    // The system may still write into the OVERLAPPED and the buffer and set the event: all
    // three stay allocated and open for the life of the process, and this slot is unusable.
    static_cast<void>(landing_.release());
}

} // namespace PermissionManager
