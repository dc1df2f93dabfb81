/*
 * Answers machine facts lazily: each getter detects or looks up its value on first use and keeps
 * it in the members. OsCode and OsName share one detection through GetVersionExW and the static
 * Classify table. IpAddress and HostName share one host lookup, run inside a short-lived sockets
 * session.
 */
#include "EnvironmentFacts.h"

#include "common/Text.h"

#include <winsock2.h>
#include <windows.h>

namespace {

// Keeps the sockets library started for one lookup.
class SocketsSession {
public:
    // Asks for sockets version 2.0; the destructor cleans up only after a successful start, so the
    // two calls stay paired.
    SocketsSession() { WSADATA data; started_ = ::WSAStartup(MAKEWORD(2, 0), &data) == 0; }
    ~SocketsSession() { if (started_) ::WSACleanup(); }
    SocketsSession(const SocketsSession&) = delete;
    SocketsSession& operator=(const SocketsSession&) = delete;
    bool Started() const { return started_; }

private:
    bool started_;
};

} // namespace

uint32_t EnvironmentFacts::OsCode()
{
    // Zero means not yet detected; an unrecognised version or a failed query leaves it zero, so
    // detection runs again on the next call and the name stays "unknown".
    if (osCode_ == 0)
        DetectSystem();
    return osCode_;
}

std::wstring EnvironmentFacts::OsName()
{
    if (osCode_ == 0)
        DetectSystem();
    return osName_;
}

bool EnvironmentFacts::Classify(unsigned long platform, unsigned long major, unsigned long minor,
                                uint32_t& code, std::wstring& name)
{
    struct Row { unsigned long platform; unsigned long major; unsigned long minor; uint32_t code; const wchar_t* name; };
    // A major of `any` matches every major version, so the 9x rows are told apart by minor alone:
    // minor 10 gives Windows 98 and 90 Windows Me.
    const unsigned long any = ~0ul;
    static const Row rows[] = {
        {VER_PLATFORM_WIN32_WINDOWS, any, 0, Windows95, L"Windows 95"},
        {VER_PLATFORM_WIN32_WINDOWS, any, 10, Windows98, L"Windows 98"},
        {VER_PLATFORM_WIN32_WINDOWS, any, 90, Windows98, L"Windows Me"},
        {VER_PLATFORM_WIN32_NT, 5, 0, Windows2000, L"Windows 2000"},
        {VER_PLATFORM_WIN32_NT, 5, 1, WindowsXP, L"Windows XP"},
        {VER_PLATFORM_WIN32_NT, 5, 2, Windows2003, L"Windows 2003"},
        {VER_PLATFORM_WIN32_NT, 6, 0, WindowsVista, L"Windows Vista"},
    };
    if (platform != VER_PLATFORM_WIN32_WINDOWS && platform != VER_PLATFORM_WIN32_NT) {
        // OtherPlatform, 127, is the sum of every other code.
        code = OtherPlatform;
        name.clear();
        return true;
    }
    if (platform == VER_PLATFORM_WIN32_NT && major <= 4) {
        code = WindowsNT;
        name = L"Windows NT";
        return true;
    }
    for (const Row& row : rows) {
        if (row.platform == platform && (row.major == any || row.major == major) && row.minor == minor) {
            code = row.code;
            name = row.name;
            return true;
        }
    }
    return false;
}

void EnvironmentFacts::DetectSystem()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
#ifdef _MSC_VER
#pragma warning(suppress : 4996)
#endif
    if (::GetVersionExW(&info))
        Classify(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, osCode_, osName_);
}

bool EnvironmentFacts::IsVistaOrLater()
{
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof info;
#ifdef _MSC_VER
#pragma warning(suppress : 4996)
#endif
    // Unlike Classify, any NT major of 6 or above counts, so 6.1 is true here.
    return ::GetVersionExW(&info) && info.dwPlatformId == VER_PLATFORM_WIN32_NT && info.dwMajorVersion >= 6;
}

std::wstring EnvironmentFacts::UserName()
{
    // A failed query leaves the name empty, so it is asked again on the next call.
    if (userName_.empty()) {
        wchar_t name[260] = {};
        DWORD size = 260;
        userName_ = ::GetUserNameW(name, &size) ? std::wstring(name) : std::wstring();
    }
    return userName_;
}

std::wstring EnvironmentFacts::IpAddress()
{
    // Both stay empty after a failed lookup, so a later call tries again; a success fills both at
    // once.
    if (ipAddress_.empty() && hostName_.empty())
        LookUpHost();
    return ipAddress_;
}

std::wstring EnvironmentFacts::HostName()
{
    if (ipAddress_.empty() && hostName_.empty())
        LookUpHost();
    return hostName_;
}

void EnvironmentFacts::LookUpHost()
{
    SocketsSession sockets;
    if (!sockets.Started())
        return;
    char name[256] = {};
    // Passing 255 keeps the buffer's last byte zero, so the name ends even when truncated.
    if (::gethostname(name, 255) != 0)
        return;
    const hostent* host = ::gethostbyname(name);
    // Only an IPv4 result is used, and only its first address.
    if (!host || host->h_addrtype != AF_INET || !host->h_addr_list || !host->h_addr_list[0])
        return;
    in_addr address;
    address.s_addr = *reinterpret_cast<const u_long*>(host->h_addr_list[0]);
    hostName_ = Common::FromAnsi(name);
    const char* dotted = ::inet_ntoa(address);
    ipAddress_ = Common::FromAnsi(dotted ? dotted : "");
}
