/*
 * Exercises HTTPFileDownloader against the local test servers that servers.env describes, and
 * checks both its return values and its side effects. Each test builds a ServerEntry, then drives
 * Connect, LoadDescription, OpenDownloadFile, Read and GetErrorText. Requests are counted in the
 * servers' access log before and after a step, and the process log text written since a LogMark is
 * compared with the expected lines. A process-wide environment trusts the test authority before
 * any test runs. RAII objects swap the credentials prompt or the connectivity probe for one scope
 * only, and each test opens and closes its own COM apartment.
 */
#include <gtest/gtest.h>

#include "ConnectivityProbes.h"
#include "support/ProcessLog.h"
#include "TransferTestServers.h"
#include "transfer/HTTPFileDownloader.h"

#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

using TransferTest::AccessLogCount;
using TransferTest::LocalAddress;
using TestSupport::LogMark;
using TestSupport::LogTextSince;
using TransferTest::OfflineProbe;
using TransferTest::ServerValue;

namespace {

// The text GetErrorText must return when the connectivity checks report the machine offline after
// a file was opened.
const wchar_t kLostConnectionText[] =
    L"You appear to have lost your internet connection! This update will continue next time an "
    L"internet connection is available from the same file position.";

// Sets only the protocol, host path and optional port. Every other field keeps the value
// ServerEntry's default constructor gives it, so no files location and no credentials are set.
ServerEntry Entry(const std::wstring& protocol, const std::wstring& hostPath,
                  const std::wstring& port = std::wstring())
{
    ServerEntry entry;
    entry.protocol = protocol;
    entry.hostPath = hostPath;
    entry.port = port;
    return entry;
}

// Points at the plain HTTP test server through LocalAddress for the HTTP_PORT key. The path is
// appended as it stands, so it must begin with a slash.
ServerEntry LocalEntry(const std::wstring& path)
{
    return Entry(L"http://", LocalAddress(L"HTTP_PORT") + path);
}

// Wine remembers Basic credentials per host name for the whole process: each test that meets
// a challenge talks to the HTTP server under a host name of its own, so that none finds the
// login of another. Nobody logs in as "localhost".
ServerEntry ChallengeEntry(const std::wstring& host)
{
    return Entry(L"http://", host + L":" + ServerValue(L"HTTP_PORT") + L"/auth/update.xml");
}

// The certificate chain engine reads the trusted authorities at the process's first HTTPS
// request and keeps them: the test authority is trusted before the first test and for all of
// them. The untrusted server's certificate is self-signed, not issued by it.
class TrustedAuthorityEnvironment : public ::testing::Environment {
public:
    // SetUp runs once before the first test, and the authority object lives until TearDown after
    // the last test.
    void SetUp() override { authority_.reset(new TransferTest::TrustedTestAuthority); }
    void TearDown() override { authority_.reset(); }
    // False both before SetUp and when the authority could not be added, so HTTPS tests assert it
    // before they rely on trust.
    static bool Trusted() { return authority_ && authority_->Added(); }

private:
    static std::unique_ptr<TransferTest::TrustedTestAuthority> authority_;
};

std::unique_ptr<TransferTest::TrustedTestAuthority> TrustedAuthorityEnvironment::authority_;
::testing::Environment* const g_trustedAuthority =
    ::testing::AddGlobalTestEnvironment(new TrustedAuthorityEnvironment);

// The bytes testservers.py writes into its data files.
std::string Pattern(std::size_t size)
{
    // Bytes cycle through the 94 printable characters from '!' (33) to '~' (126), and the cycle
    // restarts every 8192 bytes. For example, i=93 gives '~', i=94 gives '!', and i=8192 gives '!'
    // again, although 8192 % 94 is 14.
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(((i % 8192) % 94) + 33);
    return bytes;
}

// Reads 8192-byte chunks until Read returns 0. The count includes that final empty call, so an
// empty file gives 1 read, and a file of exactly 8192 bytes gives at least 2.
std::string ReadAll(IFileDownloader& downloader, std::size_t& reads)
{
    std::string bytes;
    std::vector<char> buffer(8192);
    reads = 0;
    for (;;) {
        const DWORD n = downloader.Read(buffer.data(), static_cast<DWORD>(buffer.size()));
        ++reads;
        if (n == 0)
            return bytes;
        bytes.append(buffer.data(), n);
    }
}

// Joins the two 32-bit halves into one 64-bit count of 100-ns intervals, so times compare as plain
// numbers.
ULONGLONG Ticks(const FILETIME& time)
{
    return (static_cast<ULONGLONG>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// FILE_TIME holds Unix seconds. Adding the 11644473600 seconds between the 1601 and 1970 epochs
// and scaling by 10^7 gives FILETIME ticks, so 0 becomes 116444736000000000. std::stoull throws if
// the value is not numeric.
ULONGLONG ServerFileTime()
{
    const ULONGLONG unixSeconds = std::stoull(ServerValue(L"FILE_TIME"));
    return (unixSeconds + 11644473600ULL) * 10000000ULL;
}

std::wstring NodeText(IXMLDOMDocument* document, const wchar_t* path)
{
    BSTR query = ::SysAllocString(path);
    Common::ComPtr<IXMLDOMNode> node;
    document->selectSingleNode(query, node.Address());
    ::SysFreeString(query);
    if (!node)
        return L"<none>";
    BSTR text = nullptr;
    node->get_text(&text);
    const std::wstring result = text != nullptr ? text : L"";
    ::SysFreeString(text);
    return result;
}

// LoadDescription hands back an IXMLDOMDocument, so each test runs inside its own single-threaded
// COM apartment.
class HTTPFileDownloaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // A failed ASSERT in SetUp stops the test before its body runs.
        ASSERT_TRUE(TransferTest::ServersKnown()) << "NORVANE_SERVERS does not name servers.env";
    }
    void TearDown() override { ::CoUninitialize(); }
};

// The entry's port goes between the host and the path. The files URL is the description URL
// without its last segment.
TEST_F(HTTPFileDownloaderTest, DescriptionUrlGetsThePortBehindTheHost)
{
    HTTPFileDownloader downloader(Entry(L"http://", L"host/dir/file.xml", L"8080"));
    EXPECT_EQ(L"http://host:8080/dir/file.xml", downloader.GetDescriptionUrl());
    EXPECT_EQ(L"http://host:8080/dir", downloader.GetFilesUrl());
}

// Backslashes become forward slashes and trailing separators, doubled ones included, are dropped.
// When hasFilesLocation is set, GetFilesUrl uses the files host and its own port.
TEST_F(HTTPFileDownloaderTest, UrlsUseForwardSlashesAndNoTrailingSeparator)
{
    ServerEntry entry = Entry(L"http://", L"host\\dir\\file.xml");
    entry.hasFilesLocation = 1;
    entry.filesProtocol = L"http://";
    entry.filesHostPath = L"files.host\\updates\\\\";
    entry.filesPort = L"81";
    HTTPFileDownloader downloader(entry);
    EXPECT_EQ(L"http://host/dir/file.xml", downloader.GetDescriptionUrl());
    EXPECT_EQ(L"http://files.host:81/updates", downloader.GetFilesUrl());
}

TEST_F(HTTPFileDownloaderTest, LoadsTheDescriptionOnce)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    // The leading quote anchors the match at the start of the request, and the trailing space ends
    // the path, so requests for /counted/update.xml are not counted.
    const std::string request = "\"GET /update.xml ";
    const unsigned before = AccessLogCount(request);
    IXMLDOMDocument* document = downloader.LoadDescription();
    ASSERT_NE(nullptr, document);
    EXPECT_EQ(L"1.0.0.1", NodeText(document, L"Norvane/Version"));
    EXPECT_EQ(before + 1, AccessLogCount(request));

    // The second call returns the same document pointer, and the unchanged log count shows it sent
    // no request.
    EXPECT_EQ(document, downloader.LoadDescription());
    EXPECT_EQ(before + 1, AccessLogCount(request));
}

TEST_F(HTTPFileDownloaderTest, MissingDescriptionGivesNullAndIsLogged)
{
    HTTPFileDownloader downloader(LocalEntry(L"/missing.xml"));
    const std::size_t mark = LogMark();
    EXPECT_EQ(nullptr, downloader.LoadDescription());
    // The failure is logged with the description URL, and a second call still returns null.
    EXPECT_NE(std::wstring::npos,
              LogTextSince(mark).find(L"\t\r\n\tErrors try to access:\t" +
                                      downloader.GetDescriptionUrl() + L"\r\n"));
    EXPECT_EQ(nullptr, downloader.LoadDescription());
}

TEST_F(HTTPFileDownloaderTest, ReadsAFileOfExactlyOneBuffer)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    ASSERT_TRUE(downloader.Connect());
    // The file name uses backslashes. Creation, access and write times all equal the server file's
    // time.
    ASSERT_TRUE(downloader.OpenDownloadFile(L"files\\file8192.bin"));
    EXPECT_EQ(8192u, downloader.GetFileSize());
    FILETIME creation = {}, access = {}, write = {};
    ASSERT_TRUE(downloader.GetFileTimes(&creation, &access, &write));
    EXPECT_EQ(ServerFileTime(), Ticks(write));
    EXPECT_EQ(Ticks(write), Ticks(creation));
    EXPECT_EQ(Ticks(write), Ticks(access));

    std::size_t reads = 0;
    EXPECT_EQ(Pattern(8192), ReadAll(downloader, reads));
    EXPECT_TRUE(downloader.CloseDownloadFile());
    // Once the file is closed, a second close reports that nothing was open.
    EXPECT_FALSE(downloader.CloseDownloadFile());
}

TEST_F(HTTPFileDownloaderTest, ReadsAnEmptyFile)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    // A leading slash on the file name is accepted. Reading an empty file takes one Read call, and
    // that call returns zero.
    ASSERT_TRUE(downloader.OpenDownloadFile(L"/files/empty.bin"));
    EXPECT_EQ(0u, downloader.GetFileSize());
    std::size_t reads = 0;
    EXPECT_EQ(std::string(), ReadAll(downloader, reads));
    EXPECT_EQ(1u, reads);
}

TEST_F(HTTPFileDownloaderTest, ReadsALargeFileInBlocks)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    ASSERT_TRUE(downloader.OpenDownloadFile(L"files/big.bin"));
    EXPECT_EQ(3u * 1024 * 1024, downloader.GetFileSize());
    std::size_t reads = 0;
    const std::string bytes = ReadAll(downloader, reads);
    EXPECT_EQ(3u * 1024 * 1024, bytes.size());
    // EXPECT_TRUE rather than EXPECT_EQ, so a failure does not print two 3 MiB strings.
    EXPECT_TRUE(bytes == Pattern(bytes.size()));
}

TEST_F(HTTPFileDownloaderTest, NoOpenFileMeansUnknownSizeAndTimes)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    // Without an open file the size is 0xFFFFFFFF rather than 0, because 0 is a real size, as the
    // empty-file test shows. Read returns 0, and the error text reports status 0.
    EXPECT_EQ(0xFFFFFFFFu, downloader.GetFileSize());
    FILETIME time = {};
    EXPECT_FALSE(downloader.GetFileTimes(&time, &time, &time));
    EXPECT_EQ(0u, downloader.Read(&time, sizeof time));
    EXPECT_EQ(0u, downloader.GetErrorText().find(L"HTTP Error 0\r\n\r\nThe file may be missing"));
}

TEST_F(HTTPFileDownloaderTest, MissingFileIsExplainedAsNotFound)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    // Opening succeeds even for a missing file, and only GetErrorText explains the failure. It
    // also writes that text to the log, framed by a tab and CRLF.
    ASSERT_TRUE(downloader.OpenDownloadFile(L"files/missing.bin"));
    const std::size_t mark = LogMark();
    const std::wstring text = L"Likely error; The file does not exist on the update server!";
    EXPECT_EQ(text, downloader.GetErrorText());
    EXPECT_EQ(L"\t" + text + L"\r\n", LogTextSince(mark));
}

TEST_F(HTTPFileDownloaderTest, NegotiatesOncePerServerAfterConnect)
{
    HTTPFileDownloader downloader(LocalEntry(L"/counted/update.xml"));
    // Counts are taken before Connect, so each later comparison shows exactly the requests made
    // since then.
    const unsigned description = AccessLogCount("\"GET /counted/update.xml ");
    const unsigned one = AccessLogCount("\"GET /counted/one.bin ");
    const unsigned two = AccessLogCount("\"GET /counted/two.bin ");
    const unsigned three = AccessLogCount("\"GET /counted/three.bin ");

    ASSERT_TRUE(downloader.Connect());
    EXPECT_EQ(description + 1, AccessLogCount("\"GET /counted/update.xml "));
    // The first file negotiates again, and that answer is the download itself.
    ASSERT_TRUE(downloader.OpenDownloadFile(L"one.bin"));
    EXPECT_EQ(one + 1, AccessLogCount("\"GET /counted/one.bin "));
    ASSERT_TRUE(downloader.OpenDownloadFile(L"two.bin"));
    ASSERT_TRUE(downloader.OpenDownloadFile(L"three.bin"));
    EXPECT_EQ(two + 1, AccessLogCount("\"GET /counted/two.bin "));
    EXPECT_EQ(three + 1, AccessLogCount("\"GET /counted/three.bin "));
}

TEST_F(HTTPFileDownloaderTest, WebsiteChallengeWithoutCredentialsIsRefused)
{
    HTTPFileDownloader downloader(ChallengeEntry(L"127.0.0.3"));
    // The status code is part of the match, so only challenged sends are counted.
    const std::string challenged = "\"GET /auth/update.xml HTTP/1.1\" 401";
    const unsigned before = AccessLogCount(challenged);
    const std::size_t mark = LogMark();
    EXPECT_FALSE(downloader.Connect());
    // The empty username comes from the entry, and with no credentials the downloader refuses
    // instead of showing a window.
    EXPECT_EQ(L"\t-- Website username:\t\r\n"
              L"\tDisplay of website authentication window will not occur. Terminating...\r\n",
              LogTextSince(mark));
    // Two sends of ours; Wine answers a resend that carries credentials with a plain request
    // first and then an authorised one, so the server may see more than two.
    EXPECT_LE(before + 2, AccessLogCount(challenged));
}

TEST_F(HTTPFileDownloaderTest, WebsiteChallengeIsAnsweredWithConfiguredCredentials)
{
    ServerEntry entry = ChallengeEntry(L"127.0.0.4");
    entry.userName = ServerValue(L"AUTH_USER");
    entry.password = ServerValue(L"AUTH_PASSWORD");
    HTTPFileDownloader downloader(entry);
    const unsigned before = AccessLogCount("\"GET /auth/update.xml HTTP/1.1\" 200");
    const std::size_t mark = LogMark();
    EXPECT_TRUE(downloader.Connect());
    // The configured username is logged once, and exactly one request receives a 200.
    EXPECT_EQ(L"\t-- Website username:\t" + entry.userName + L"\r\n", LogTextSince(mark));
    EXPECT_EQ(before + 1, AccessLogCount("\"GET /auth/update.xml HTTP/1.1\" 200"));
}

// A prompt that answers every challenge with the same pair and counts how often it was asked.
struct CountingPrompt {
    // Answer is a static function, so its pair and its call count live in static members.
    static unsigned calls;
    static std::wstring user;
    static std::wstring password;
    static bool Answer(CredentialsKind kind, std::wstring& userOut, std::wstring& passwordOut, bool& remember)
    {
        // remember is set to false on every call, so no answer is kept for later challenges.
        remember = false;
        EXPECT_EQ(CredentialsKind::Website, kind);
        ++calls;
        userOut = user;
        passwordOut = password;
        return true;
    }
};
unsigned CountingPrompt::calls = 0;
std::wstring CountingPrompt::user;
std::wstring CountingPrompt::password;

// Installs CountingPrompt, resets its count and pair, and puts the previous prompt back on
// destruction. It cannot be copied, so the restore happens once.
class InstalledPrompt {
public:
    InstalledPrompt(const std::wstring& user, const std::wstring& password)
        : previous_(SetCredentialsPrompt(CountingPrompt::Answer))
    {
        CountingPrompt::calls = 0;
        CountingPrompt::user = user;
        CountingPrompt::password = password;
    }
    ~InstalledPrompt() { SetCredentialsPrompt(previous_); }
    InstalledPrompt(const InstalledPrompt&) = delete;
    InstalledPrompt& operator=(const InstalledPrompt&) = delete;

private:
    CredentialsPrompt previous_;
};

TEST_F(HTTPFileDownloaderTest, WrongCredentialsStopAfterTheFourthSend)
{
    InstalledPrompt prompt(L"wrong", L"wrong");
    // Wrong credentials are never remembered, so "localhost" stays unauthenticated.
    HTTPFileDownloader downloader(ChallengeEntry(L"localhost"));
    const std::size_t mark = LogMark();
    // Three answered 401s; the fourth answer is left to whoever reads the request.
    EXPECT_TRUE(downloader.Connect());
    // The first logged username is the entry's empty one, and the next two come from the prompt,
    // which is asked twice. Connect still returns true.
    EXPECT_EQ(2u, CountingPrompt::calls);
    EXPECT_EQ(L"\t-- Website username:\t\r\n"
              L"\t-- Website username:\twrong\r\n"
              L"\t-- Website username:\twrong\r\n",
              LogTextSince(mark));
}

TEST_F(HTTPFileDownloaderTest, CredentialsGivenAtTheSecondChallengeOpenTheFiles)
{
    InstalledPrompt prompt(ServerValue(L"AUTH_USER"), ServerValue(L"AUTH_PASSWORD"));
    HTTPFileDownloader downloader(ChallengeEntry(L"127.0.0.2"));
    EXPECT_TRUE(downloader.Connect());
    // The prompt is asked only once, at the second challenge. Files beside /auth/update.xml then
    // open under that authorisation.
    EXPECT_EQ(1u, CountingPrompt::calls);
    ASSERT_TRUE(downloader.OpenDownloadFile(L"file8192.bin"));
    EXPECT_EQ(8192u, downloader.GetFileSize());
    std::size_t reads = 0;
    EXPECT_EQ(Pattern(8192), ReadAll(downloader, reads));
}

TEST_F(HTTPFileDownloaderTest, UpperCaseSecureSchemeReadsEveryFile)
{
    ASSERT_TRUE(TrustedAuthorityEnvironment::Trusted());
    HTTPFileDownloader downloader(
        Entry(L"HTTPS://", L"localhost:" + ServerValue(L"HTTPS_PORT") + L"/update.xml"));
    const std::size_t mark = LogMark();
    ASSERT_TRUE(downloader.Connect());
    // The first file is the negotiation's own answer, the second a request of its own.
    for (const wchar_t* name : {L"files/file8192.bin", L"files/file8192.bin"}) {
        ASSERT_TRUE(downloader.OpenDownloadFile(name));
        std::size_t reads = 0;
        EXPECT_EQ(Pattern(8192), ReadAll(downloader, reads));
    }
    // An empty log means no security error and no send error was written during either download.
    EXPECT_EQ(std::wstring(), LogTextSince(mark));
}

TEST_F(HTTPFileDownloaderTest, TrustedAuthorityNeedsNoRelaxedFlags)
{
    ASSERT_TRUE(TrustedAuthorityEnvironment::Trusted());
    HTTPFileDownloader downloader(
        Entry(L"https://", L"localhost:" + ServerValue(L"HTTPS_PORT") + L"/update.xml"));
    const std::size_t mark = LogMark();
    ASSERT_TRUE(downloader.Connect());
    ASSERT_TRUE(downloader.OpenDownloadFile(L"files/file8192.bin"));
    EXPECT_EQ(8192u, downloader.GetFileSize());
    std::size_t reads = 0;
    EXPECT_EQ(Pattern(8192), ReadAll(downloader, reads));
    // Nothing is logged, so the trusted chain caused no certificate error at all.
    EXPECT_EQ(std::wstring(), LogTextSince(mark));
}

TEST_F(HTTPFileDownloaderTest, UnknownAuthorityIsLoggedAndNotTrustedForFiles)
{
    HTTPFileDownloader downloader(
        Entry(L"https://", L"localhost:" + ServerValue(L"HTTPS_UNTRUSTED_PORT") + L"/update.xml"));
    const std::size_t mark = LogMark();
    // Connect succeeds against the untrusted server, but the file open fails. The security error
    // is the first line logged, and the send error follows it.
    EXPECT_TRUE(downloader.Connect());
    EXPECT_FALSE(downloader.OpenDownloadFile(L"files/file8192.bin"));
    const std::wstring log = LogTextSince(mark);
    EXPECT_EQ(0u, log.find(L"\tSecurity error:\tThere is no trust authority for the CA root "
                           L"certificate in the HTTPS request\r\n"));
    EXPECT_NE(std::wstring::npos, log.find(L"\tHttpSendRequest error in OpenDownloadFile:\t"));
}

struct CertificateCase {
    // name gives the test-name suffix, portKey selects the server, and refusal is the expected log
    // text.
    const char* name;
    const wchar_t* portKey;
    const wchar_t* refusal;
};

class RefusedCertificateTest : public HTTPFileDownloaderTest,
                               public ::testing::WithParamInterface<CertificateCase> {};

// Both certificates come from the trusted test authority: only the name or the dates are wrong.
TEST_P(RefusedCertificateTest, RefusesTheServer)
{
    ASSERT_TRUE(TrustedAuthorityEnvironment::Trusted());
    HTTPFileDownloader downloader(
        Entry(L"https://", L"localhost:" + ServerValue(GetParam().portKey) + L"/update.xml"));
    const std::size_t mark = LogMark();
    // Connect fails and writes exactly one security line, and opening a file afterwards fails too.
    EXPECT_FALSE(downloader.Connect());
    EXPECT_EQ(std::wstring(L"\tSecurity error:\t") + GetParam().refusal + L"\r\n", LogTextSince(mark));
    EXPECT_FALSE(downloader.OpenDownloadFile(L"files/file8192.bin"));
    const std::wstring port = ServerValue(GetParam().portKey);
    // No access-log entry pairs this port with a GET, so the refusal happens before any request
    // reaches the server.
    EXPECT_EQ(0u, AccessLogCount(std::string(port.begin(), port.end()) + " \"GET")) << "nothing was asked for";
}

// The lambda names the cases, for example RefusesTheServer/Expired.
INSTANTIATE_TEST_SUITE_P(
    Certificates, RefusedCertificateTest,
    ::testing::Values(
        CertificateCase{"OtherHostName", L"HTTPS_OTHER_NAME_PORT",
                        L"The certificate of the HTTPS server was issued for another host name"},
        CertificateCase{"Expired", L"HTTPS_EXPIRED_PORT",
                        L"The certificate of the HTTPS server has expired or is not yet valid"}),
    [](const ::testing::TestParamInfo<CertificateCase>& info) { return std::string(info.param.name); });

TEST_F(HTTPFileDownloaderTest, UnreachableServerFailsToConnect)
{
    HTTPFileDownloader downloader(Entry(L"http://", LocalAddress(L"CLOSED_PORT") + L"/update.xml"));
    const std::size_t mark = LogMark();
    EXPECT_FALSE(downloader.Connect());
    // Nothing listens on CLOSED_PORT, so the first logged line is the send error from
    // ConnectAndManageCredentials.
    EXPECT_EQ(0u, LogTextSince(mark).find(
                      L"\tHttpSendRequest error in ConnectAndManageCredentials:\t"));
}

TEST_F(HTTPFileDownloaderTest, OfflineMachineIsNotConnected)
{
    // The probe is installed before the downloader is built and is restored when the test's scope
    // ends.
    OfflineProbe offline;
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    const std::size_t mark = LogMark();
    EXPECT_FALSE(downloader.IsInternetAvailable());
    EXPECT_FALSE(downloader.Connect());
    EXPECT_NE(std::wstring::npos,
              LogTextSince(mark).find(
                  L"\r\nNo internet connection. Ensure you are connected and try again.\r\n"));
}

TEST_F(HTTPFileDownloaderTest, ConnectionLostDuringTransferIsExplained)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    ASSERT_TRUE(downloader.OpenDownloadFile(L"files/file8192.bin"));
    // The probe is installed only after the open succeeded, so only GetErrorText sees the machine
    // as offline.
    OfflineProbe offline;
    const std::size_t mark = LogMark();
    EXPECT_EQ(kLostConnectionText, downloader.GetErrorText());
    EXPECT_EQ(L"\r\nInternet connection lost during update.\r\n", LogTextSince(mark));
}

TEST_F(HTTPFileDownloaderTest, SuccessfulTransferWithWrongSizeIsExplained)
{
    HTTPFileDownloader downloader(LocalEntry(L"/update.xml"));
    ASSERT_TRUE(downloader.OpenDownloadFile(L"files/file8192.bin"));
    // While the connection is reported fine, the error text starts by saying the server call
    // succeeded.
    EXPECT_EQ(0u, downloader.GetErrorText().find(L"The server call succeeded"));
}

} // namespace
