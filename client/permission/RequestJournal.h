#pragma once
// A record of what the permission manager served: one line of UTF-8 text per request, appended
// to a file, so that an administrator (or a test) can see which work it did and for whom.
#include "common/UniqueHandle.h"

#include <mutex>
#include <string>

namespace PermissionManager {

class RequestJournal {
public:
    // Records nothing until a file is given.
    RequestJournal() = default;
    RequestJournal(const RequestJournal&) = delete;
    RequestJournal& operator=(const RequestJournal&) = delete;

    bool Open(const std::wstring& path);
    bool IsOpen() const;
    // Called by every connection's thread.
    void Record(const std::wstring& line);

private:
    std::mutex lock_;
    Common::UniqueFile file_;
};

} // namespace PermissionManager
