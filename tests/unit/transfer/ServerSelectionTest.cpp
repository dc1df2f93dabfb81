/*
 * Checks how SelectServer and BuildServerDownloader choose between the primary and backup server
 * blocks of the global configuration record, using the local test servers, and what they log while
 * doing it. Each test fills g_configRecord. SetUp saves and zeroes that record and TearDown
 * restores it, and ResetServerSelection clears the selection at both ends. Within one test the
 * selection persists between calls: the server chosen, or failed over to, comes back again, and
 * BuildServerDownloader(1) and (0) hand back the primary's and the backup's downloaders. Reachable
 * addresses use nginx's HTTP_PORT, and unreachable ones use CLOSED_PORT.
 */
#include <gtest/gtest.h>

#include "support/ProcessLog.h"
#include "TransferTestServers.h"
#include "common/FixedText.h"
#include "record/ConfigRecord.h"
#include "transfer/HTTPFileDownloader.h"
#include "transfer/ServerSelection.h"

#include <objbase.h>

#include <cstring>
#include <string>

using TransferTest::AccessLogCount;
using TransferTest::LocalAddress;
using TestSupport::LogMark;
using TestSupport::LogTextSince;
using TransferTest::ServerValue;

namespace {

// Connectivity probe that reports offline, leaving ERROR_INTERNET_DISCONNECTED as the last error.
BOOL Offline()
{
    ::SetLastError(ERROR_INTERNET_DISCONNECTED);
    return FALSE;
}

BOOL OfflineCheck(const wchar_t*)
{
    return Offline();
}

// Zeroes the whole block first, so fields not set here are empty and flags are 0; an empty port
// means no separate port is given.
void FillBlock(ServerBlock& block, const std::wstring& hostPath, const std::wstring& port = L"")
{
    std::memset(&block, 0, sizeof block);
    Common::StoreFieldText(block.protocol, L"http://");
    Common::StoreFieldText(block.hostPath, hostPath);
    Common::StoreFieldText(block.port, port);
}

std::wstring Reachable(const std::wstring& path = L"/update.xml")
{
    return LocalAddress(L"HTTP_PORT") + path;
}

std::wstring Unreachable()
{
    return LocalAddress(L"CLOSED_PORT") + L"/update.xml";
}

// The line the selection logs after a server error while the machine is offline.
const wchar_t kUnavailable[] = L"\tAn internet connection is unavailable.\r\n";

class ServerSelectionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The global record is copied aside and zeroed, so each test starts with no backup listed
        // and no separate files location.
        saved_ = g_configRecord;
        std::memset(&g_configRecord, 0, sizeof g_configRecord);
        // Clears any selection that a previous test left.
        ResetServerSelection();
        ASSERT_TRUE(TransferTest::ServersKnown()) << "NORVANE_SERVERS does not name servers.env";
    }

    void TearDown() override
    {
        ResetServerSelection();
        g_configRecord = saved_;
        ::CoUninitialize();
    }

    ConfigRecord saved_;
};

TEST_F(ServerSelectionTest, ReachablePrimaryIsConnectedOnce)
{
    FillBlock(g_configRecord.primary, Reachable(L"/counted/update.xml"));
    FillBlock(g_configRecord.backup, Unreachable());
    g_configRecord.backupListed = 1;
    const std::string request = "\"GET /counted/update.xml ";
    const unsigned before = AccessLogCount(request);
    const std::size_t mark = LogMark();

    int32_t available = 0;
    IFileDownloader* first = SelectServer(available);
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(1, available);
    available = 0;
    // The second call returns the same downloader, and the access log shows only one request to
    // /counted/update.xml across all three calls; a reachable primary logs nothing.
    EXPECT_EQ(first, SelectServer(available));
    EXPECT_EQ(1, available);
    EXPECT_EQ(first, BuildServerDownloader(1));
    EXPECT_EQ(before + 1, AccessLogCount(request));
    EXPECT_EQ(std::wstring(), LogTextSince(mark));
}

TEST_F(ServerSelectionTest, PortWrittenInTheAddressWins)
{
    // The address already holds HTTP_PORT, so the separate port 81 is dropped: Entry().port is
    // empty and the URL keeps the address's port.
    FillBlock(g_configRecord.primary, Reachable(), L"81");
    int32_t available = 0;
    IFileDownloader* selected = SelectServer(available);
    ASSERT_NE(nullptr, selected);
    EXPECT_EQ(1, available);
    EXPECT_EQ(std::wstring(), selected->Entry().port);
    EXPECT_EQ(L"http://" + Reachable(), selected->GetDescriptionUrl());
}

TEST_F(ServerSelectionTest, SeparateFilesLocationIsTakenFromTheRecord)
{
    ServerBlock& block = g_configRecord.primary;
    // This host path has no port, so 8080 stays; the files address names :81, so its separate port
    // 82 is dropped.
    FillBlock(block, L"host/dir/update.xml", L"8080");
    Common::StoreFieldText(block.filesProtocol, L"http://");
    Common::StoreFieldText(block.filesHostPath, L"files:81/updates");
    Common::StoreFieldText(block.filesPort, L"82");
    Common::StoreFieldText(block.filesUserName, L"reader");
    block.hasFilesLocation = 1;
    IFileDownloader* primary = BuildServerDownloader(1);
    ASSERT_NE(nullptr, primary);
    EXPECT_EQ(L"8080", primary->Entry().port);
    EXPECT_EQ(std::wstring(), primary->Entry().filesPort);
    EXPECT_EQ(L"reader", primary->Entry().filesUserName);
    EXPECT_EQ(L"http://files:81/updates", primary->GetFilesUrl());
}

TEST_F(ServerSelectionTest, UnreachablePrimarySwitchesToTheBackup)
{
    FillBlock(g_configRecord.primary, Unreachable());
    FillBlock(g_configRecord.backup, Reachable());
    g_configRecord.backupListed = 1;
    const std::size_t mark = LogMark();

    int32_t available = 0;
    IFileDownloader* backup = SelectServer(available);
    ASSERT_NE(nullptr, backup);
    EXPECT_EQ(1, available);
    EXPECT_EQ(L"http://" + Reachable(), backup->GetDescriptionUrl());
    const std::wstring log = LogTextSince(mark);
    const std::wstring::size_type primaryError =
        log.find(L"\tPrimary server error:\thttp://" + Unreachable() + L"\r\n");
    const std::wstring::size_type failed =
        log.find(L"\tThe connection to the primary file server has failed.\r\n\r\n");
    const std::wstring::size_type switched = log.find(L"\tUsing backup server connections.\r\n");
    ASSERT_NE(std::wstring::npos, primaryError);
    ASSERT_NE(std::wstring::npos, failed);
    ASSERT_NE(std::wstring::npos, switched);
    // The primary's error comes first, then the failure line, then the switch to the backup.
    EXPECT_LT(primaryError, failed);
    EXPECT_LT(failed, switched);

    available = 0;
    // The backup stays selected on later calls.
    EXPECT_EQ(backup, SelectServer(available));
    EXPECT_EQ(1, available);
}

TEST_F(ServerSelectionTest, UnreachablePrimaryWithoutBackupGivesNull)
{
    FillBlock(g_configRecord.primary, Unreachable());
    const std::size_t mark = LogMark();
    int32_t available = 0;
    EXPECT_EQ(nullptr, SelectServer(available));
    EXPECT_EQ(1, available);
    const std::wstring log = LogTextSince(mark);
    // The log must end with exactly these lines, in this order.
    const std::wstring tail = L"\tPrimary server error:\thttp://" + Unreachable() + L"\r\n"
        L"\tThe connection to the primary file server has failed.\r\n\r\n"
        L"\tNo backup server listed.\r\n"
        L"\r\nVerify internet/network connection and try again.\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(tail, log.substr(log.size() - tail.size()));

    // A repeat call returns null again and sets available to 0, although it came in as 1.
    available = 1;
    EXPECT_EQ(nullptr, SelectServer(available));
    EXPECT_EQ(0, available);
}

TEST_F(ServerSelectionTest, BothUnreachableKeepsTheFailedBackup)
{
    FillBlock(g_configRecord.primary, Unreachable());
    FillBlock(g_configRecord.backup, Unreachable());
    g_configRecord.backupListed = 1;
    const std::size_t mark = LogMark();
    int32_t available = 0;
    EXPECT_EQ(nullptr, SelectServer(available));
    const std::wstring log = LogTextSince(mark);
    const std::wstring tail = L"\tBackup server error:\thttp://" + Unreachable() + L"\r\n"
        L"\tThe connection to the backup file server has failed.\r\n\r\n";
    ASSERT_GE(log.size(), tail.size());
    EXPECT_EQ(tail, log.substr(log.size() - tail.size()));

    // After both servers fail, the backup is still remembered: the next call returns it with
    // available set to 1, and it is the downloader that BuildServerDownloader(0) gives.
    available = 0;
    IFileDownloader* backup = SelectServer(available);
    EXPECT_NE(nullptr, backup);
    EXPECT_EQ(1, available);
    EXPECT_EQ(backup, BuildServerDownloader(0));
}

TEST_F(ServerSelectionTest, OfflineMachineIsReported)
{
    // Every connectivity check reports offline until the previous probe is restored.
    const ConnectivityProbe previous = SetConnectivityProbe(ConnectivityProbe{Offline, OfflineCheck});
    FillBlock(g_configRecord.primary, Reachable());
    FillBlock(g_configRecord.backup, Reachable());
    g_configRecord.backupListed = 1;
    const std::size_t mark = LogMark();
    int32_t available = 1;
    IFileDownloader* first = SelectServer(available);
    // Restored straight after the call, before any ASSERT can return early and leave the offline
    // probe installed for later tests.
    SetConnectivityProbe(previous);

    EXPECT_EQ(nullptr, first);
    EXPECT_EQ(0, available);
    const std::wstring log = LogTextSince(mark);
    const std::wstring::size_type primaryError = log.find(L"\tPrimary server error:\t");
    // Searching from the primary's error ensures the unavailable line found belongs to the
    // primary; it must come before the backup's error, and another must follow that error.
    const std::wstring::size_type firstUnavailable = log.find(kUnavailable, primaryError);
    const std::wstring::size_type backupError = log.find(L"\tBackup server error:\t");
    ASSERT_NE(std::wstring::npos, primaryError);
    ASSERT_NE(std::wstring::npos, firstUnavailable);
    ASSERT_NE(std::wstring::npos, backupError);
    EXPECT_LT(firstUnavailable, backupError);
    EXPECT_NE(std::wstring::npos, log.find(kUnavailable, backupError));

    // With the earlier probe back, a fresh selection succeeds.
    EXPECT_NE(nullptr, SelectServer(available));
    EXPECT_EQ(1, available);
}

TEST_F(ServerSelectionTest, UnlistedBackupIsNotBuilt)
{
    FillBlock(g_configRecord.backup, Reachable());
    // backupListed is still 0 from SetUp, so a filled backup block is not built.
    EXPECT_EQ(nullptr, BuildServerDownloader(0));
}

} // namespace
