#pragma once
// Answers the downloaders' connectivity checks with "online" for one test, so that no test
// asks the machine or the outside.
#include "transfer/HTTPFileDownloader.h"

namespace TransferTest {

class OnlineProbe {
public:
    OnlineProbe() : previous_(SetConnectivityProbe(ConnectivityProbe{Online, OnlineCheck})) {}
    ~OnlineProbe() { SetConnectivityProbe(previous_); }
    OnlineProbe(const OnlineProbe&) = delete;
    OnlineProbe& operator=(const OnlineProbe&) = delete;

private:
    static BOOL Online() { return TRUE; }
    static BOOL OnlineCheck(const wchar_t*) { return TRUE; }

    ConnectivityProbe previous_;
};

} // namespace TransferTest
