// CFileTransfer::TransferFile through a real HTTPFileDownloader against the local test servers:
// nginx for well-behaved answers, the test servers' own small server for broken ones.
#include "transfer/CFileTransfer.h"
#include "transfer/HTTPFileDownloader.h"
#include "transfer/TransferMessages.h"

#include "support/TestFiles.h"
#include "support/ProcessLog.h"
#include "transfer/TransferTestServers.h"

#include "ConnectivityProbes.h"
#include "ProgressWindow.h"

#include <gtest/gtest.h>

#include <objbase.h>
#include <shlobj.h>
#include <wininet.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using TestSupport::ScratchFolder;
using TransferTest::LocalAddress;
using TransferTest::ServerValue;

using TransferTest::OnlineProbe;
using TransferTest::ProgressWindow;

// Reads the server's own copy of a file under the DOC_ROOT that servers.env names, so expected
// bytes and CRCs come from what nginx actually serves.
std::string ServerFile(const std::wstring& relative)
{
    return TestSupport::ReadBytes(ServerValue(L"DOC_ROOT") + L"\\" + relative);
}

ServerEntry Entry(const std::wstring& portKey)
{
    ServerEntry entry;
    entry.protocol = L"http://";
    entry.hostPath = LocalAddress(portKey) + L"/update.xml";
    return entry;
}

// Exact error block the transfer logs for a size mismatch; ("drop.bin", 100000, 30000) gives the
// lines Filename: drop.bin, Expected file size: 100000 and Actual file size: 30000, each ending in
// CRLF.
std::wstring Header(const std::wstring& remoteName, DWORD expected, DWORD actual)
{
    return L"\r\nFile download errors\r\n\tFilename: " + remoteName + L"\r\nExpected file size: " +
           std::to_wstring(expected) + L"\r\nActual file size: " + std::to_wstring(actual) + L"\r\n";
}

// Members are built in declaration order, so the online probe is in place first and removed last,
// and the progress window exists before transfer_ takes its handle.
class RealTransferTest : public ::testing::Test {
protected:
    // The lambda reads downloader_ on each call instead of capturing its value, so a later Use
    // switches servers; sourceCalls_ counts how often the transfer asked for a source.
    RealTransferTest() : transfer_(window_.Handle(), true, [this] { ++sourceCalls_; return downloader_.get(); }) {}

    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // An ASSERT that fails in SetUp skips the test body, so no test runs without the server
        // addresses.
        ASSERT_TRUE(TransferTest::ServersKnown()) << "NORVANE_SERVERS does not name servers.env";
    }
    void TearDown() override
    {
        // Released here, not by the fixture's destructor, so the downloader is gone before COM is
        // uninitialised.
        downloader_.reset();
        ::CoUninitialize();
    }

    // Replaces any earlier downloader, which is destroyed at once.
    void Use(const std::wstring& portKey) { downloader_.reset(new HTTPFileDownloader(Entry(portKey))); }

    BOOL Transfer(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc = 0)
    {
        // Every transfer writes local.bin in the scratch folder; tests that check only the size
        // pass the default expectedCrc of 0.
        return transfer_.TransferFile(folder_.Path(), remoteName, L"local.bin", expectedSize, expectedCrc);
    }
    std::wstring LocalPath() const { return folder_ / L"local.bin"; }
    std::string LocalBytes() const { return TestSupport::ReadBytes(LocalPath()); }

    OnlineProbe online_;
    ScratchFolder folder_;
    ProgressWindow window_;
    std::unique_ptr<HTTPFileDownloader> downloader_;
    int sourceCalls_ = 0;
    CFileTransfer transfer_;
};

// Expects exactly one progress message with both values 8192, and a success line in the log that
// carries the CRC in decimal.
TEST_F(RealTransferTest, OneBlockFileArrivesWithItsCrc)
{
    Use(L"HTTP_PORT");
    const std::string server = ServerFile(L"files\\file8192.bin");
    ASSERT_EQ(8192u, server.size());
    const DWORD crc = TestSupport::BitwiseCrc32(server);
    const std::size_t mark = TestSupport::LogMark();
    EXPECT_EQ(1, Transfer(L"files/file8192.bin", 8192, crc));
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{8192, 8192}};
    EXPECT_EQ(expected, window_.Messages());
    EXPECT_EQ(server, LocalBytes());
    const std::wstring log = TestSupport::LogTextSince(mark);
    EXPECT_NE(std::wstring::npos,
              log.find(L"\tFile download success:\tfiles/file8192.bin, " + std::to_wstring(crc) + L"\r\n"))
        << log;
}

TEST_F(RealTransferTest, EmptyFileSendsNoRequest)
{
    Use(L"HTTP_PORT");
    // Every access-log line contains a newline, so this counts all the requests nginx has logged;
    // an unchanged count means the empty file was never requested.
    const unsigned before = TransferTest::AccessLogCount("\n");
    EXPECT_EQ(1, Transfer(L"files/empty.bin", 0));
    EXPECT_EQ(before, TransferTest::AccessLogCount("\n"));
    // Zero means the transfer never even asked for a downloader.
    EXPECT_EQ(0, sourceCalls_);
    EXPECT_TRUE(window_.Messages().empty());
}

TEST_F(RealTransferTest, SeveralMegabytesArriveWhole)
{
    Use(L"HTTP_PORT");
    const std::string server = ServerFile(L"files\\big.bin");
    ASSERT_GT(server.size(), 1024u * 1024u);
    const DWORD size = static_cast<DWORD>(server.size());
    EXPECT_EQ(1, Transfer(L"files/big.bin", size, TestSupport::BitwiseCrc32(server)));
    const std::vector<std::pair<WPARAM, LPARAM>> messages = window_.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(static_cast<WPARAM>(size), messages.back().first);
    EXPECT_EQ(static_cast<LPARAM>(size), messages.back().second);
    // Progress must rise strictly from one message to the next, never repeating or going back.
    for (std::size_t i = 1; i < messages.size(); ++i)
        EXPECT_LT(messages[i - 1].first, messages[i].first);
    EXPECT_TRUE(server == LocalBytes());
}

TEST_F(RealTransferTest, ListedSizeThatDiffersFromTheServersFails)
{
    Use(L"HTTP_PORT");
    const std::size_t mark = TestSupport::LogMark();
    // The server holds 8192 bytes but 8000 is listed, so the transfer fails, logs both sizes,
    // sends no progress and leaves no local file.
    EXPECT_EQ(0, Transfer(L"files/file8192.bin", 8000));
    const std::wstring log = TestSupport::LogTextSince(mark);
    EXPECT_NE(std::wstring::npos, log.find(Header(L"files/file8192.bin", 8000, 8192))) << log;
    EXPECT_TRUE(window_.Messages().empty());
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
}

TEST_F(RealTransferTest, MissingFileIsReportedAsNotOnTheServer)
{
    Use(L"HTTP_PORT");
    const std::size_t mark = TestSupport::LogMark();
    // The log must name the file and say that it does not exist on the update server.
    EXPECT_EQ(0, Transfer(L"files/missing.bin", 100));
    const std::wstring log = TestSupport::LogTextSince(mark);
    EXPECT_NE(std::wstring::npos, log.find(L"\r\nFile download errors\r\n\tFilename: files/missing.bin\r\n")) << log;
    EXPECT_NE(std::wstring::npos,
              log.find(L"\r\nResult of file download: Likely error; The file does not exist on the update server!\r\n"))
        << log;
}

TEST_F(RealTransferTest, DroppedConnectionReportsTheBytesReceived)
{
    // The misbehaving server cuts this file off; the test expects 30000 of the 100000 listed bytes
    // to arrive, with the last progress message at 30000.
    Use(L"MISBEHAVING_PORT");
    const std::size_t mark = TestSupport::LogMark();
    EXPECT_EQ(0, Transfer(L"drop.bin", 100000));
    const std::wstring log = TestSupport::LogTextSince(mark);
    EXPECT_NE(std::wstring::npos, log.find(Header(L"drop.bin", 100000, 30000))) << log;
    const std::vector<std::pair<WPARAM, LPARAM>> messages = window_.Messages();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(30000u, messages.back().first);
    // What arrived is removed with the failure; the next run fetches the file whole anyway.
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
}

TEST_F(RealTransferTest, DroppedConnectionWhileOfflineSaysTheConnectionWasLost)
{
    Use(L"MISBEHAVING_PORT");
    // Overrides the fixture's online probe until the end of this test, so when the connection
    // drops the transfer sees the machine as offline; it reports a lost connection as well as the
    // size mismatch.
    TransferTest::OfflineProbe offline;
    const std::size_t mark = TestSupport::LogMark();
    EXPECT_EQ(0, Transfer(L"drop.bin", 100000));
    const std::wstring log = TestSupport::LogTextSince(mark);
    EXPECT_NE(std::wstring::npos, log.find(L"\r\nInternet connection lost during update.\r\n")) << log;
    EXPECT_NE(std::wstring::npos,
              log.find(L"\r\nResult of file download: You appear to have lost your internet connection! "
                       L"This update will continue next time an internet connection is available from "
                       L"the same file position.\r\n"))
        << log;
    EXPECT_NE(std::wstring::npos, log.find(Header(L"drop.bin", 100000, 30000))) << log;
}

TEST_F(RealTransferTest, TooManyBytesKeepOnlyTheBlocksWithinTheListedSize)
{
    Use(L"MISBEHAVING_PORT");
    const DWORD listed = 10000;
    const std::size_t mark = TestSupport::LogMark();
    // With 10000 listed, the server sends more, and the transfer fails and logs a larger actual
    // count.
    EXPECT_EQ(0, Transfer(L"nolength.bin", listed));
    const std::wstring log = TestSupport::LogTextSince(mark);
    const std::wstring prefix = L"\r\nFile download errors\r\n\tFilename: nolength.bin\r\nExpected file size: 10000\r\n"
                                L"Actual file size: ";
    const std::wstring::size_type at = log.find(prefix);
    ASSERT_NE(std::wstring::npos, at) << log;
    // stoul reads the digits after the prefix and stops at the CR that ends the line.
    const unsigned long actual = std::stoul(log.substr(at + prefix.size()));
    // Progress counts the bytes written: never more than listed, and short of the count that
    // failed by at most the one block that was not written (with large blocks, that block may
    // have been the first, and then nothing was written).
    const std::vector<std::pair<WPARAM, LPARAM>> messages = window_.Messages();
    // No progress message means nothing was written, which is taken as 0.
    const WPARAM written = messages.empty() ? 0 : messages.back().first;
    EXPECT_LE(written, listed);
    EXPECT_GT(actual, listed);
    // The gap between the count that failed and the bytes written is at most one kBufferSize
    // block.
    EXPECT_LE(actual - written, CFileTransfer::kBufferSize);
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
}

// Keeps only the low byte of each character, which is enough for the ASCII ports and paths
// compared with access-log lines.
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// One resume scenario; name becomes the test's suffix through the generator lambda in
// INSTANTIATE_TEST_SUITE_P.
struct ResumeCase {
    const char* name;
    const wchar_t* remoteName;
    const wchar_t* secondPortKey; // the server the second run asks
    const char* secondStatus;     // what that server answers to the range request
};

// Parameterised fixture that reuses RealTransferTest's window, scratch folder, downloader and
// transfer.
class ResumeTest : public RealTransferTest, public ::testing::WithParamInterface<ResumeCase> {};

// The first run loses its connection at 60 %; the second asks for the rest and, when the
// server answers with the rest of the same version, writes only that.
TEST_P(ResumeTest, SecondRunAsksForTheRestOfADroppedFile)
{
    const ResumeCase& c = GetParam();
    // Skipping six characters drops "files/" from the remote name, so "files/resume.bin" maps to
    // files\resume.bin under DOC_ROOT.
    const std::string server = ServerFile(std::wstring(L"files\\") + (c.remoteName + 6));
    const DWORD size = static_cast<DWORD>(server.size());
    // The byte count at which the misbehaving server cuts the first run, as servers.env records
    // it.
    const DWORD dropped = static_cast<DWORD>(std::stoul(ServerValue(L"RESUME_DROPPED")));
    ASSERT_EQ(std::stoul(ServerValue(L"RESUME_SIZE")), size);
    Use(L"MISBEHAVING_PORT");
    EXPECT_EQ(0, Transfer(c.remoteName, size, TestSupport::BitwiseCrc32(server)));
    // The first run must leave exactly the first `dropped` bytes on disk for the second run to
    // resume from.
    ASSERT_EQ(server.substr(0, dropped), LocalBytes());
    // The result is discarded, so the progress checks below see only the second run's messages.
    window_.Messages();

    Use(c.secondPortKey);
    // Matches one access-log line in the format port "request line" status "Range", for example
    // <port> "GET /files/resume.bin HTTP/1.1" 206 "bytes=<dropped>-".
    const std::string request = Narrow(ServerValue(c.secondPortKey)) + " \"GET /" + Narrow(c.remoteName) +
                                " HTTP/1.1\" " + c.secondStatus + " \"bytes=" + std::to_string(dropped) + "-\"";
    const unsigned before = TransferTest::AccessLogCount(request);
    const std::size_t mark = TestSupport::LogMark();
    EXPECT_EQ(1, Transfer(c.remoteName, size, TestSupport::BitwiseCrc32(server)));
    // Exactly one new request of that form: the second run asked for the bytes from `dropped`
    // onward and got the expected status.
    EXPECT_EQ(before + 1, TransferTest::AccessLogCount(request)) << request;
    EXPECT_TRUE(server == LocalBytes());
    // A finished resume leaves no part-info file beside local.bin.
    EXPECT_FALSE(TestSupport::Exists(folder_ / L"local.bin.part-info"));
    const std::wstring log = TestSupport::LogTextSince(mark);
    EXPECT_NE(std::wstring::npos, log.find(L"\tFile download success:\t" + std::wstring(c.remoteName) + L", " +
                                           std::to_wstring(TestSupport::BitwiseCrc32(server)) + L"\r\n"))
        << log;
    // Progress of the rest starts where the part ended; of the whole file, from its start.
    const std::vector<std::pair<WPARAM, LPARAM>> messages = window_.Messages();
    ASSERT_FALSE(messages.empty());
    if (std::string(c.secondStatus) == "206")
        EXPECT_GT(messages.front().first, dropped);
    else
        EXPECT_LE(messages.front().first, CFileTransfer::kBufferSize);
    // Whichever way the file arrived, the last message counts the whole file.
    EXPECT_EQ(static_cast<WPARAM>(size), messages.back().first);
}

// The three cases are the same version on a server that honours ranges, a server that ignores
// ranges, and a file changed since the first run; the last two answer 200 with the whole file.
INSTANTIATE_TEST_SUITE_P(Servers, ResumeTest, ::testing::Values(
    ResumeCase{"SameVersionGivesTheRest", L"files/resume.bin", L"HTTP_PORT", "206"},
    ResumeCase{"ServerIgnoringRangesSendsTheWholeFile", L"files/resume.bin", L"NORANGE_PORT", "200"},
    ResumeCase{"ChangedVersionSendsTheWholeFile", L"files/changed.bin", L"HTTP_PORT", "200"}),
    [](const ::testing::TestParamInfo<ResumeCase>& info) { return std::string(info.param.name); });

// Files in the WinINet cache folder whose names start with `stem` (the cache names its copies
// "<stem>[1].<extension>").
unsigned CachedCopies(const std::wstring& folder, const std::wstring& stem)
{
    unsigned found = 0;
    WIN32_FIND_DATAW data;
    const HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    // A missing or unreadable folder counts as zero copies.
    if (find == INVALID_HANDLE_VALUE)
        return 0;
    do {
        const std::wstring name = data.cFileName;
        // Skipping "." and ".." keeps the recursion from revisiting this folder or climbing to its
        // parent.
        if (name == L"." || name == L"..")
            continue;
        // Subfolders are searched recursively and their counts are added.
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            found += CachedCopies(folder + L"\\" + name, stem);
        else if (name.compare(0, stem.size(), stem) == 0)
            ++found;
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return found;
}

TEST_F(RealTransferTest, WinInetCacheKeepsNoCopyOfTheFile)
{
    Use(L"HTTP_PORT");
    const std::string server = ServerFile(L"files\\big.bin");
    wchar_t cache[MAX_PATH] = {};
    // Locates the current user's WinINet cache folder.
    ASSERT_EQ(S_OK, ::SHGetFolderPathW(nullptr, CSIDL_INTERNET_CACHE, nullptr, SHGFP_TYPE_CURRENT, cache));
    // The prefix outlives test runs: copies another build left there are not this run's.
    const unsigned copiesBefore = CachedCopies(cache, L"big");
    ASSERT_EQ(1, Transfer(L"files/big.bin", static_cast<DWORD>(server.size()), TestSupport::BitwiseCrc32(server)));
    // An unchanged count means the transfer left no cached copy of big.bin.
    EXPECT_EQ(copiesBefore, CachedCopies(cache, L"big")) << "in " << Narrow(cache);
    const std::wstring url = L"http://" + TransferTest::LocalAddress(L"HTTP_PORT") + L"/files/big.bin";
    DWORD size = 0;
    // With a null buffer the call fails whether or not an entry exists; ERROR_FILE_NOT_FOUND,
    // rather than ERROR_INSUFFICIENT_BUFFER, shows that there is no cache entry for the URL.
    EXPECT_FALSE(::GetUrlCacheEntryInfoW(url.c_str(), nullptr, &size));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
}

// Points this prefix's preconfigured proxy at `server` while it lives; the previous values
// of the user's Internet Settings come back afterwards.
class PreconfiguredProxy {
public:
    explicit PreconfiguredProxy(const std::wstring& server)
    {
        // Opens or creates the key; on failure key_ stays null, Set() reports false and the
        // destructor changes nothing.
        if (::RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, 0, KEY_READ | KEY_WRITE, nullptr, &key_,
                              nullptr) != ERROR_SUCCESS) {
            key_ = nullptr;
            return;
        }
        // The old values are saved before they are overwritten so that the destructor can put them
        // back.
        Save(L"ProxyEnable", enable_);
        Save(L"ProxyServer", server_);
        const DWORD one = 1;
        set_ = ::RegSetValueExW(key_, L"ProxyEnable", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one),
                                sizeof(one)) == ERROR_SUCCESS &&
               ::RegSetValueExW(key_, L"ProxyServer", 0, REG_SZ, reinterpret_cast<const BYTE*>(server.c_str()),
                                static_cast<DWORD>((server.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
    }
    ~PreconfiguredProxy()
    {
        if (key_ == nullptr)
            return;
        Restore(L"ProxyEnable", enable_);
        Restore(L"ProxyServer", server_);
        ::RegCloseKey(key_);
    }
    PreconfiguredProxy(const PreconfiguredProxy&) = delete;
    PreconfiguredProxy& operator=(const PreconfiguredProxy&) = delete;
    bool Set() const { return set_; }

private:
    // A saved registry value; present stays false when the value did not exist, and Restore then
    // deletes it.
    struct Value {
        bool present = false;
        DWORD type = 0;
        std::vector<BYTE> data;
    };
    static constexpr const wchar_t* kKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings";

    // Queries the size first, then the data; if either query fails, present stays false.
    void Save(const wchar_t* name, Value& value)
    {
        DWORD size = 0;
        if (::RegQueryValueExW(key_, name, nullptr, &value.type, nullptr, &size) != ERROR_SUCCESS)
            return;
        value.data.resize(size);
        value.present = ::RegQueryValueExW(key_, name, nullptr, &value.type, value.data.data(), &size) ==
                        ERROR_SUCCESS;
    }
    // Writes back the saved type and bytes, or deletes a value that was absent before.
    void Restore(const wchar_t* name, const Value& value)
    {
        if (value.present)
            ::RegSetValueExW(key_, name, 0, value.type, value.data.data(), static_cast<DWORD>(value.data.size()));
        else
            ::RegDeleteValueW(key_, name);
    }

    HKEY key_ = nullptr;
    bool set_ = false;
    Value enable_;
    Value server_;
};

TEST_F(RealTransferTest, ProxyChallengeWithoutRememberedUserTerminates)
{
    const std::wstring proxyPort = ServerValue(L"PROXY_PORT");
    // PROXY_PORT is empty when servers.env names no proxy, which skips the test instead of failing
    // it.
    if (proxyPort.empty())
        GTEST_SKIP() << "no local proxy was started";
    const PreconfiguredProxy proxy(L"127.0.0.1:" + proxyPort);
    ASSERT_TRUE(proxy.Set());
    // A server no other test has reached: only the proxy answers for it.
    Use(L"CLOSED_PORT");
    const std::size_t mark = TestSupport::LogMark();
    // The proxy challenges and no user is remembered, so Connect gives 0 and logs that it
    // terminates instead of showing a window.
    EXPECT_EQ(0, downloader_->Connect());
    const std::wstring log = TestSupport::LogTextSince(mark);
    EXPECT_NE(std::wstring::npos, log.find(L"Display of proxy window will not occur. Terminating...")) << log;
    // Released inside the test, while the proxy settings are still in place.
    downloader_.reset();
}

} // namespace
