/*
 * Tests StatusFile, which keeps a small per-client XML file. It holds an execution count that
 * decides when to check for updates, the installed and declined versions, and proxy and website
 * credentials. Each test uses a fresh scratch file, and the fixture forces the global run mode to
 * Plain, because in Test mode the file is neither read nor written. A start is modelled as
 * construction, then ReadStatus, then the write in the destructor. A file that was not read, or
 * could not be opened, is not rewritten.
 */
#include "base/RunSettings.h"
#include "base/StatusFile.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <objbase.h>

#include <string>
#include <vector>

namespace {

using TestSupport::ReadBytes;
using TestSupport::ScratchFolder;
using TestSupport::WriteBytes;

// The file a status file with only the two numbers is written as.
std::string Counted(int executions, int frequency)
{
    // Matches WriteStatus byte for byte: CRLF line ends, tab indents and a final CRLF.
    return "<Configuration>\r\n\t<NumExecutions>" + std::to_string(executions) + "</NumExecutions>\r\n"
           "\t<CheckFrequency>" + std::to_string(frequency) + "</CheckFrequency>\r\n</Configuration>\r\n";
}

class StatusFileTest : public ::testing::Test {
protected:
    // Apartment-threaded COM is set up per test and released in TearDown. The run mode is saved
    // because g_runSettings is shared by every test.
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        savedMode_ = g_runSettings.runMode;
        g_runSettings.runMode = Plain;
        path_ = folder_ / L"NorvaneStatus.xml";
    }

    void TearDown() override
    {
        g_runSettings.runMode = savedMode_;
        ::CoUninitialize();
    }

    // One start of the client: the file is read, and written when the object goes.
    bool Start(int frequency, int noReprompt = 0)
    {
        StatusFile status(path_, frequency, noReprompt);
        return status.ReadStatus();
    }

    ScratchFolder folder_;
    std::wstring path_;
    RunMode savedMode_ = Plain;
};

TEST_F(StatusFileTest, FirstStartWithoutFileChecksAndLeavesOneExecution)
{
    EXPECT_TRUE(Start(3));
    EXPECT_EQ(Counted(1, 3), ReadBytes(path_));
}

TEST_F(StatusFileTest, FrequencyThreeChecksOnEveryThirdStart)
{
    std::vector<bool> checks;
    std::vector<std::string> files;
    // With frequency 3 the stored count runs 1, 2, 3 and wraps to 1. A check happens on each start
    // that writes 1, so starts 1, 4 and 7 check.
    for (int start = 0; start < 7; ++start) {
        checks.push_back(Start(3));
        files.push_back(ReadBytes(path_));
    }
    EXPECT_EQ((std::vector<bool>{true, false, false, true, false, false, true}), checks);
    EXPECT_EQ((std::vector<std::string>{Counted(1, 3), Counted(2, 3), Counted(3, 3), Counted(1, 3), Counted(2, 3),
                                        Counted(3, 3), Counted(1, 3)}),
              files);
}

TEST_F(StatusFileTest, FrequencyZeroOrOneChecksOnEveryStart)
{
    // Both frequencies check every time and keep the count at 1. The second pass reads the file
    // written under frequency 0.
    for (int frequency : {0, 1}) {
        for (int start = 0; start < 3; ++start)
            EXPECT_TRUE(Start(frequency)) << frequency << " start " << start;
        EXPECT_EQ(Counted(1, frequency), ReadBytes(path_));
    }
}

TEST_F(StatusFileTest, FileCheckFrequencyIsNotReadBack)
{
    // The file says frequency 1 with count 3, but the argument 5 governs. The count goes from 3 to
    // 4, which is below 5, so there is no check.
    ASSERT_TRUE(WriteBytes(path_, Counted(3, 1)));
    EXPECT_FALSE(Start(5));
    EXPECT_EQ(Counted(4, 5), ReadBytes(path_));
}

TEST_F(StatusFileTest, MissingNumExecutionsCountsAsOne)
{
    // Without NumExecutions the count is 1 and there is no check, yet the other elements are still
    // read.
    ASSERT_TRUE(WriteBytes(path_, "<Configuration><ApplicationVersion>2.0</ApplicationVersion></Configuration>"));
    StatusFile status(path_, 3, 0);
    EXPECT_FALSE(status.ReadStatus());
    EXPECT_EQ(1, status.NumExecutions());
    EXPECT_EQ(L"2.0", status.CurrentVersion());
}

TEST_F(StatusFileTest, MissingElementsLeaveFieldsAsTheyWere)
{
    ASSERT_TRUE(WriteBytes(path_, "<Configuration><NumExecutions>1</NumExecutions></Configuration>"));
    StatusFile status(path_, 1, 0);
    status.SetCurrentVersion(L"9.9");
    status.proxyUser = L"kept";
    EXPECT_TRUE(status.ReadStatus());
    EXPECT_EQ(L"9.9", status.CurrentVersion());
    EXPECT_EQ(L"kept", status.proxyUser);
    EXPECT_EQ(L"", status.sitePassword);
}

TEST_F(StatusFileTest, WritesElementsInOrderLeavingEmptyOnesOut)
{
    // The remote version is written as NoRepromptForVersion because the server was reached and the
    // flag is 1. The empty proxy password gets no element.
    StatusFile status(path_, 4, 1);
    status.SetCurrentVersion(L"1.2.3");
    status.proxyUser = L"pu";
    status.siteUser = L"su";
    status.sitePassword = L"sp";
    status.SetRemoteVersion(L"1.3");
    status.serverReached = 1;
    status.WriteStatus();
    EXPECT_EQ("<Configuration>\r\n"
              "\t<NumExecutions>1</NumExecutions>\r\n"
              "\t<CheckFrequency>4</CheckFrequency>\r\n"
              "\t<ApplicationVersion>1.2.3</ApplicationVersion>\r\n"
              "\t<PU>pu</PU>\r\n"
              "\t<SU>su</SU>\r\n"
              "\t<SP>sp</SP>\r\n"
              "\t<NoRepromptForVersion>1.3</NoRepromptForVersion>\r\n"
              "</Configuration>\r\n",
              ReadBytes(path_));
}

TEST_F(StatusFileTest, RoundTripKeepsEveryValue)
{
    {
        StatusFile status(path_, 2, 0);
        status.SetCurrentVersion(L"3.0.1");
        status.proxyUser = L"proxy user";
        // This password holds every markup character, so the test shows that escaping on write and
        // unescaping on read undo each other.
        status.proxyPassword = L"p<w>&\"d'";
        status.siteUser = L"site";
        status.sitePassword = L"secret";
        status.WriteStatus();
    }
    StatusFile status(path_, 2, 0);
    EXPECT_FALSE(status.ReadStatus());
    EXPECT_EQ(1, status.NumExecutions());
    EXPECT_EQ(L"3.0.1", status.CurrentVersion());
    EXPECT_EQ(L"proxy user", status.proxyUser);
    EXPECT_EQ(L"p<w>&\"d'", status.proxyPassword);
    EXPECT_EQ(L"site", status.siteUser);
    EXPECT_EQ(L"secret", status.sitePassword);
}

// A version or password with markup characters must not make the next start refuse the file.
TEST_F(StatusFileTest, MarkupCharactersAreWrittenEscaped)
{
    StatusFile status(path_, 1, 0);
    status.SetCurrentVersion(L"1.0 <beta> & more");
    status.WriteStatus();
    EXPECT_NE(std::string::npos,
              ReadBytes(path_).find("\t<ApplicationVersion>1.0 &lt;beta&gt; &amp; more</ApplicationVersion>\r\n"));
}

struct MalformedCase {
    const char* name;
    std::string bytes;
};

// Combines the fixture with a parameter, so each malformed file runs with COM and the Plain mode
// set up.
class MalformedStatusFile : public StatusFileTest, public ::testing::WithParamInterface<MalformedCase> {};

// Unlike a missing file, a malformed one gives no check even at frequency 1. It is then
// overwritten with a count of 1, and everything else it held is dropped.
TEST_P(MalformedStatusFile, DoesNotCheckAndIsRewrittenWithOneExecution)
{
    ASSERT_TRUE(WriteBytes(path_, GetParam().bytes));
    {
        StatusFile status(path_, 1, 1);
        EXPECT_FALSE(status.ReadStatus()) << GetParam().name;
        EXPECT_EQ(L"", status.CurrentVersion()) << GetParam().name;
    }
    EXPECT_EQ(Counted(1, 1), ReadBytes(path_)) << GetParam().name;
}

INSTANTIATE_TEST_SUITE_P(Files, MalformedStatusFile, ::testing::Values(
    MalformedCase{"unclosed root", "<Configuration>\r\n\t<NumExecutions>5</NumExecutions>\r\n\t<ApplicationVersion>2"},
    MalformedCase{"unescaped ampersand", "<Configuration><ApplicationVersion>a & b</ApplicationVersion></Configuration>"},
    MalformedCase{"not XML", "NumExecutions=5\r\n"},
    MalformedCase{"empty", ""},
    MalformedCase{"far too large", "<Configuration>" + std::string(100000, ' ') + "</Configuration>"},
    MalformedCase{"document type declared",
                  "<!DOCTYPE Configuration [<!ENTITY n \"7\">]>\r\n"
                  "<Configuration><NumExecutions>&n;</NumExecutions></Configuration>"}));

// The declined version is written only when installStarted is 0, serverReached is 1, the flag is
// exactly 1 and the remote version is not empty.
struct DeclinedCase {
    int32_t installStarted;
    int32_t serverReached;
    int32_t noRepromptDeclined;
    const wchar_t* remoteVersion;
    bool written;
};

class DeclinedVersion : public StatusFileTest, public ::testing::WithParamInterface<DeclinedCase> {};

TEST_P(DeclinedVersion, IsWrittenOnlyWhenOfferedAndTurnedDown)
{
    const DeclinedCase& c = GetParam();
    StatusFile status(path_, 1, c.noRepromptDeclined);
    status.installStarted = c.installStarted;
    status.serverReached = c.serverReached;
    status.SetRemoteVersion(c.remoteVersion);
    status.WriteStatus();
    // Narrowed by truncating each wide character, which is enough for the ASCII versions here.
    const std::string line = "\t<NoRepromptForVersion>" + std::string(c.remoteVersion, c.remoteVersion +
        std::char_traits<wchar_t>::length(c.remoteVersion)) + "</NoRepromptForVersion>\r\n";
    const std::string expected = c.written ? "<Configuration>\r\n\t<NumExecutions>1</NumExecutions>\r\n"
        "\t<CheckFrequency>1</CheckFrequency>\r\n" + line + "</Configuration>\r\n" : Counted(1, 1);
    EXPECT_EQ(expected, ReadBytes(path_));
}

INSTANTIATE_TEST_SUITE_P(Flags, DeclinedVersion, ::testing::Values(
    DeclinedCase{0, 1, 1, L"1.3", true},
    DeclinedCase{1, 1, 1, L"1.3", false},
    DeclinedCase{0, 0, 1, L"1.3", false},
    DeclinedCase{0, 1, 0, L"1.3", false},
    DeclinedCase{0, 1, 2, L"1.3", false},
    DeclinedCase{0, 1, 1, L"", false}));

// The declined version read from the file replaces ApplicationVersion in memory.
TEST_F(StatusFileTest, DeclinedVersionIsTakenForTheInstalledOne)
{
    ASSERT_TRUE(WriteBytes(path_, "<Configuration>\r\n\t<NumExecutions>1</NumExecutions>\r\n"
                                  "\t<ApplicationVersion>1.0</ApplicationVersion>\r\n"
                                  "\t<NoRepromptForVersion>1.3</NoRepromptForVersion>\r\n</Configuration>\r\n"));
    {
        StatusFile status(path_, 1, 1);
        EXPECT_TRUE(status.ReadStatus());
        EXPECT_EQ(L"1.3", status.CurrentVersion());
    }
    // No server answered in this start, so the declined version lives on only as the current one.
    EXPECT_EQ("<Configuration>\r\n\t<NumExecutions>1</NumExecutions>\r\n\t<CheckFrequency>1</CheckFrequency>\r\n"
              "\t<ApplicationVersion>1.3</ApplicationVersion>\r\n</Configuration>\r\n",
              ReadBytes(path_));
}

TEST_F(StatusFileTest, ValuesAreInTheSystemAnsiCodePage)
{
    // The expected bytes are the code page 1252 encodings of é and €, so other code pages skip the
    // test.
    if (::GetACP() != 1252)
        GTEST_SKIP() << "expectations are for code page 1252";
    {
        StatusFile status(path_, 1, 0);
        status.SetCurrentVersion(L"1.0 \u00e9\u20ac");
        status.WriteStatus();
    }
    EXPECT_NE(std::string::npos, ReadBytes(path_).find("<ApplicationVersion>1.0 \xe9\x80</ApplicationVersion>"));

    ASSERT_TRUE(WriteBytes(path_, "<Configuration><SU>Ren\xe9\x80</SU></Configuration>"));
    StatusFile status(path_, 1, 0);
    status.ReadStatus();
    EXPECT_EQ(L"Ren\u00e9\u20ac", status.siteUser);
}

TEST_F(StatusFileTest, TestRunNeitherReadsNorWrites)
{
    const std::string before = Counted(1, 3);
    ASSERT_TRUE(WriteBytes(path_, before));
    // In Test mode, Start still reports a check, but an existing file is left as it was and an
    // absent one is not created.
    g_runSettings.runMode = RunMode::Test;
    EXPECT_TRUE(Start(3));
    EXPECT_EQ(before, ReadBytes(path_));

    ASSERT_TRUE(::DeleteFileW(path_.c_str()));
    EXPECT_TRUE(Start(3));
    EXPECT_FALSE(TestSupport::Exists(path_));
}

// The stored version and credentials would be lost by a process that writes without reading.
TEST_F(StatusFileTest, UnreadFileIsNotWrittenAtExit)
{
    const std::string before = "<Configuration><NumExecutions>2</NumExecutions>"
                               "<ApplicationVersion>5.0</ApplicationVersion></Configuration>";
    ASSERT_TRUE(WriteBytes(path_, before));
    {
        StatusFile status(path_, 3, 0);
    }
    EXPECT_EQ(before, ReadBytes(path_));
}

// Another program holding the file open without sharing: it may be perfectly sound.
TEST_F(StatusFileTest, FileThatCannotBeOpenedIsReportedAndKept)
{
    const std::string before = "<Configuration><NumExecutions>2</NumExecutions>"
                               "<ApplicationVersion>5.0</ApplicationVersion><PU>user</PU></Configuration>";
    ASSERT_TRUE(WriteBytes(path_, before));
    // Share mode 0 makes every other open of the file fail until this handle is closed.
    HANDLE held = ::CreateFileW(path_.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    {
        StatusFile status(path_, 1, 0);
        EXPECT_FALSE(status.ReadStatus());
        ::CloseHandle(held); // released before the end of the run: still not to be replaced
        status.SaveAtEnd();
    }
    EXPECT_EQ(before, ReadBytes(path_));
}

// The entry saves before it lets the next client in; the object's end then adds nothing.
TEST_F(StatusFileTest, SaveAtEndWritesOnce)
{
    {
        StatusFile status(path_, 3, 0);
        EXPECT_TRUE(status.ReadStatus());
        status.SaveAtEnd();
        EXPECT_EQ(Counted(1, 3), ReadBytes(path_));
        status.SaveAtEnd();
    }
    EXPECT_EQ(Counted(1, 3), ReadBytes(path_));
}

TEST_F(StatusFileTest, UncreatableFileIsSkippedSilently)
{
    // A folder at the file's path makes the create fail. WriteStatus must return quietly and leave
    // the folder in place.
    ASSERT_TRUE(::CreateDirectoryW(path_.c_str(), nullptr));
    StatusFile status(path_, 1, 0);
    status.WriteStatus();
    EXPECT_NE(0u, ::GetFileAttributesW(path_.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

namespace {

// Remembered pairs: what the file holds, and what the getters give back after a new read.
class RememberedCredentialsTest : public StatusFileTest {};

// RememberProxy and RememberWebsite store a protected form in the fields WriteStatus writes.
// Neither the user name nor the escaped password appears in the file, and an empty password still
// gets its SP element. After a read, the Remembered getters give back the original pair.
TEST_F(RememberedCredentialsTest, PairsSurviveTheFileProtected)
{
    const std::wstring password = L"p<&> \u00e4\u00df\u20ac \"q\"";
    {
        StatusFile status(path_, 1, 0);
        status.RememberProxy(L"proxy user", password);
        status.RememberWebsite(L"site user", L"");
        status.WriteStatus();
    }
    const std::string file = ReadBytes(path_);
    EXPECT_EQ(std::string::npos, file.find("proxy user"));
    EXPECT_EQ(std::string::npos, file.find("p&lt;&amp;"));
    EXPECT_NE(std::string::npos, file.find("\t<SP>")) << "an empty password is stored too: " << file;

    StatusFile status(path_, 1, 0);
    status.ReadStatus();
    std::wstring user, secret;
    ASSERT_TRUE(status.RememberedProxy(user, secret));
    EXPECT_EQ(L"proxy user", user);
    EXPECT_EQ(password, secret);
    ASSERT_TRUE(status.RememberedWebsite(user, secret));
    EXPECT_EQ(L"site user", user);
    EXPECT_EQ(L"", secret);
}

// One way of altering the stored website values. Each way must make RememberedWebsite refuse them.
struct Tampering {
    const char* name;
    void (*change)(StatusFile& status);
};

class TamperedCredentialsTest : public RememberedCredentialsTest, public ::testing::WithParamInterface<Tampering> {};

TEST_P(TamperedCredentialsTest, AreAbsentAndNeverGiven)
{
    StatusFile status(path_, 1, 0);
    status.RememberWebsite(L"site user", L"secret");
    GetParam().change(status);
    std::wstring user = L"untouched", secret = L"untouched";
    // On refusal, both out parameters keep their prior contents.
    EXPECT_FALSE(status.RememberedWebsite(user, secret));
    EXPECT_EQ(L"untouched", user);
    EXPECT_EQ(L"untouched", secret);
}

// The protected form is tied to its pair and its fields. Plain text, a changed character, a
// dropped password, swapped values, proxy values moved into the website fields and text that is
// not Base64 are all rejected.
INSTANTIATE_TEST_SUITE_P(
    Values, TamperedCredentialsTest,
    ::testing::Values(
        Tampering{"PlainTextByHand", [](StatusFile& s) { s.siteUser = L"site user"; s.sitePassword = L"secret"; }},
        Tampering{"OneCharacterChanged",
                  [](StatusFile& s) { s.sitePassword[30] = s.sitePassword[30] == L'A' ? L'B' : L'A'; }},
        Tampering{"PasswordMissing", [](StatusFile& s) { s.sitePassword.clear(); }},
        Tampering{"ValuesSwapped", [](StatusFile& s) { std::swap(s.siteUser, s.sitePassword); }},
        Tampering{"ProxyValuesInWebsiteElements", [](StatusFile& s) {
                      s.RememberProxy(L"site user", L"secret");
                      s.siteUser = s.proxyUser;
                      s.sitePassword = s.proxyPassword;
                  }},
        Tampering{"NotBase64", [](StatusFile& s) { s.siteUser = L"%%%"; }}),
    [](const ::testing::TestParamInfo<Tampering>& info) { return std::string(info.param.name); });

} // namespace
