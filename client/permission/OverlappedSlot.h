#pragma once
// One overlapped operation at a time on a pipe instance, with the memory the system writes
// into when it completes: the OVERLAPPED, its event and a staging buffer. An operation that is
// cancelled but does not settle in time leaves that memory to the system for good (it is never
// freed or reused), so nothing ever waits without bound for a cancelled operation.
#include <windows.h>

#include <memory>

namespace PermissionManager {

class OverlappedSlot {
public:
    enum class Outcome { Done, Failed, Waited };

    explicit OverlappedSlot(DWORD bufferBytes = 0);
    ~OverlappedSlot();
    OverlappedSlot(const OverlappedSlot&) = delete;
    OverlappedSlot& operator=(const OverlappedSlot&) = delete;

    // False when the event could not be made or an earlier operation was abandoned.
    bool Usable() const;
    BYTE* Buffer();
    DWORD BufferBytes() const;

    // Starts a read into, or a write from, the first `size` bytes of the staging buffer.
    bool StartRead(HANDLE file, DWORD size);
    bool StartWrite(HANDLE file, DWORD size);
    // Starts a connect of a server pipe instance; true when it is pending or a client is
    // already connected (the event is then set).
    bool StartConnect(HANDLE pipe, DWORD& error);

    // Waits for the operation, `alsoWake` (may be null) or the time-out. Done: it completed and
    // `moved` holds its byte count; Failed: it completed with an error; Waited: it was
    // cancelled because of the wake or the time-out.
    Outcome Finish(HANDLE file, HANDLE alsoWake, DWORD timeoutMs, DWORD& moved);
    // Cancels a started operation and waits a bounded time for the cancel to land.
    void Cancel(HANDLE file);
    HANDLE Event() const;

private:
    struct Landing;
    void Prepare();
    bool Started(BOOL result);
    void Settle(HANDLE file);

    std::unique_ptr<Landing> landing_;
    bool pending_ = false;
    bool completedAtOnce_ = false;
};

} // namespace PermissionManager
