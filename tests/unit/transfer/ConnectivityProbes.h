#pragma once
// Stand-ins for the downloaders' connectivity checks, each for the lifetime of one object: the
// machine's own connection is never asked, only the downloaders' view of it changes.
#include "transfer/HTTPFileDownloader.h"

#include <wininet.h>

namespace TransferTest {

// Installs a probe and puts the previous one back on destruction.
class ScopedConnectivityProbe {
public:
    explicit ScopedConnectivityProbe(const ConnectivityProbe& probe) : previous_(SetConnectivityProbe(probe)) {}
    ~ScopedConnectivityProbe() { SetConnectivityProbe(previous_); }
    ScopedConnectivityProbe(const ScopedConnectivityProbe&) = delete;
    ScopedConnectivityProbe& operator=(const ScopedConnectivityProbe&) = delete;

private:
    ConnectivityProbe previous_;
};

// Every check answers "online", so that no test asks the machine or the outside.
class OnlineProbe : public ScopedConnectivityProbe {
public:
    OnlineProbe() : ScopedConnectivityProbe(ConnectivityProbe{Online, OnlineCheck}) {}

private:
    static BOOL Online() { return TRUE; }
    static BOOL OnlineCheck(const wchar_t*) { return TRUE; }
};

// Every check answers "no internet connection", as a disconnected machine does.
class OfflineProbe : public ScopedConnectivityProbe {
public:
    OfflineProbe() : ScopedConnectivityProbe(ConnectivityProbe{Offline, OfflineCheck}) {}

private:
    static BOOL Offline()
    {
        ::SetLastError(ERROR_INTERNET_DISCONNECTED);
        return FALSE;
    }
    static BOOL OfflineCheck(const wchar_t*) { return Offline(); }
};

} // namespace TransferTest
