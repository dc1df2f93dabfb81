/*
 * Tests DecideFile, which decides whether one file-list entry should be downloaded, using real
 * files in a scratch folder and watching the log lines it adds. The fixture writes a nine-byte
 * local file with a known CRC-32 and a fixed last-write time, plus an empty download folder. Each
 * test calls Decide with the server's size, version, date and CRC texts, then checks the return
 * value, the entry's download and alreadyDownloaded flags, and the log. Parameterised suites cover
 * the date, CRC, version and earlier-download cases. The remaining tests cover a zero size, an
 * absent local file, no tests at all, and how the tests combine: every given test runs, and one
 * vote to download is enough.
 */
#include "items/FileDecision.h"

#include "ItemsTestSupport.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using ItemsTest::ByDateText;
using ItemsTest::DosFileTime;
using ItemsTest::LogWatch;
using ItemsTest::Logged;
using TestSupport::ScratchFolder;

// 2020-06-15 12:30:20 as a DOS date and time.
const WORD kDate = static_cast<WORD>(((2020 - 1980) << 9) | (6 << 5) | 15);
// DOS time stores seconds halved, so 20 seconds is stored as 10, and kTime + 1 moves the stamp by
// exactly two seconds.
const WORD kTime = static_cast<WORD>((12 << 11) | (30 << 5) | (20 / 2));

// The check value of CRC-32 (ISO-HDLC).
const char kCrcContents[] = "123456789";
// The CRC of kCrcContents, written as eight hex digits in the form the server text uses.
const wchar_t kContentsCrc[] = L"CBF43926";

class FileDecisionTest : public ::testing::Test {
protected:
    // Every test starts from the same nine-byte local file, whose CRC-32 is kContentsCrc and whose
    // stamp is kDate/kTime, and from an empty download folder.
    FileDecisionTest()
    {
        localFile_ = folder_ / L"local.dat";
        downloadFolder_ = folder_ / L"download";
        ::CreateDirectoryW(downloadFolder_.c_str(), nullptr);
        TestSupport::WriteBytes(localFile_, kCrcContents);
        // The time is set after the bytes are written, because writing would otherwise leave the
        // current time as the last write.
        ItemsTest::SetLastWriteTime(localFile_, DosFileTime(kDate, kTime));
    }

    // entry_ is reset on each call so that no flag from an earlier call leaks into the next one.
    // The temporary name is always UpdateFile1, the name TemporaryFileTest writes into the
    // download folder. listedCrc is the file list's CRC attribute, where 0 means none.
    BOOL Decide(const std::wstring& localPath, LONG size, const std::wstring& byVersion,
                const std::wstring& byDate, const std::wstring& crc, DWORD listedCrc = 0)
    {
        entry_ = FileEntry();
        entry_.localPath = localPath;
        entry_.crc = listedCrc;
        return DecideFile(entry_, L"UpdateFile1", size, byVersion, byDate, crc, downloadFolder_);
    }

    ScratchFolder folder_;
    std::wstring localFile_;
    std::wstring downloadFolder_;
    FileEntry entry_;
};

// The version, date and CRC texts would each vote for a download, and the local file is absent,
// yet a size of 0 still returns FALSE once the check is logged.
TEST_F(FileDecisionTest, ZeroSizeIsNeverDownloadedWhateverTheTests)
{
    LogWatch watch;
    EXPECT_FALSE(Decide(folder_ / L"absent.dat", 0, L"9.9", ByDateText(kDate, kTime), L"1"));
    EXPECT_FALSE(entry_.download);
    const std::wstring log = watch.Added();
    EXPECT_TRUE(Logged(log, L"Checking file:\t" + folder_ / L"absent.dat")) << log;
    EXPECT_TRUE(Logged(log, L"Zero byte file will not be retrieved:\t" + folder_ / L"absent.dat")) << log;
}

// When all three test texts are empty, an existing local file is still added, and the empty
// download folder yields no earlier download.
TEST_F(FileDecisionTest, WithoutTestsTheFileIsAdded)
{
    LogWatch watch;
    EXPECT_TRUE(Decide(localFile_, 9, L"", L"", L""));
    EXPECT_TRUE(entry_.download);
    EXPECT_FALSE(entry_.alreadyDownloaded);
    EXPECT_TRUE(Logged(watch.Added(), L"File added")) << watch.Added();
}

// Version and CRC texts are given, but an absent local file is added before any test runs, so no
// version comparison is logged.
TEST_F(FileDecisionTest, AMissingLocalFileIsAddedWithoutRunningTests)
{
    LogWatch watch;
    EXPECT_TRUE(Decide(folder_ / L"absent.dat", 9, L"1.0", L"", kContentsCrc));
    const std::wstring log = watch.Added();
    EXPECT_TRUE(Logged(log, L"File added - not on user system.")) << log;
    EXPECT_EQ(std::wstring::npos, log.find(L"Compare versions")) << log;
}

// One server stamp set against the local kDate/kTime, with the expected result and the log line
// that reports it.
struct DateCase {
    const char* name;
    WORD date;
    WORD time;
    bool download;
    const wchar_t* line;
};

class DateDecisionTest : public FileDecisionTest, public ::testing::WithParamInterface<DateCase> {};

TEST_P(DateDecisionTest, ComparesTheServerStampWithTheLocalLastWriteTime)
{
    const DateCase& c = GetParam();
    LogWatch watch;
    // Only a strictly later server stamp downloads; an equal stamp is logged as older.
    EXPECT_EQ(c.download ? TRUE : FALSE, Decide(localFile_, 9, L"", ByDateText(c.date, c.time), L""));
    EXPECT_TRUE(Logged(watch.Added(), c.line)) << watch.Added();
}

const wchar_t kNewer[] = L"File added - Timestamp is more recent at the server.";
const wchar_t kOlder[] = L"File not added - Timestamp is older at the server.";

// YearEarlier subtracts 1 << 9 because the year starts at bit 9 of a DOS date. NextDay adds 1 to
// the day in the low five bits, so 15 becomes 16.
INSTANTIATE_TEST_SUITE_P(Stamps, DateDecisionTest, ::testing::Values(
    DateCase{"Equal", kDate, kTime, false, kOlder},
    DateCase{"TwoSecondsLater", kDate, static_cast<WORD>(kTime + 1), true, kNewer},
    DateCase{"TwoSecondsEarlier", kDate, static_cast<WORD>(kTime - 1), false, kOlder},
    DateCase{"NextDay", static_cast<WORD>(kDate + 1), kTime, true, kNewer},
    DateCase{"YearEarlier", static_cast<WORD>(kDate - (1 << 9)), kTime, false, kOlder}),
    [](const ::testing::TestParamInfo<DateCase>& info) { return std::string(info.param.name); });

TEST_F(FileDecisionTest, AnUnusableServerStampFetchesTheFile)
{
    // A non-hex text, a text too long for 32 bits and all zeros each take the unreadable path,
    // which fetches the file.
    for (const wchar_t* byDate : {L"zz", L"123456789ABCDEF0", L"00000000"}) {
        LogWatch watch;
        EXPECT_TRUE(Decide(localFile_, 9, L"", byDate, L"")) << byDate;
        EXPECT_TRUE(Logged(watch.Added(), L"File time-stamp not readable -- download new version.")) << byDate;
    }
}

struct CrcCase {
    const char* name;
    const wchar_t* crc;
    bool download;
    const wchar_t* line;
};

class CrcDecisionTest : public FileDecisionTest, public ::testing::WithParamInterface<CrcCase> {};

TEST_P(CrcDecisionTest, ComparesTheServerCrcWithTheLocalFile)
{
    const CrcCase& c = GetParam();
    LogWatch watch;
    // The server text is compared with the CRC-32 computed from the local file's bytes, and a
    // match logs kCrcMatches and gives no vote.
    EXPECT_EQ(c.download ? TRUE : FALSE, Decide(localFile_, 9, L"", L"", c.crc));
    EXPECT_TRUE(Logged(watch.Added(), c.line)) << watch.Added();
}

const wchar_t kCrcMatches[] = L"Client file CRC matches server. File will not be downloaded.";

// Hex is read without regard to case. A non-hex text does not match the local CRC, so the file is
// added.
INSTANTIATE_TEST_SUITE_P(Values, CrcDecisionTest, ::testing::Values(
    CrcCase{"Equal", L"CBF43926", false, kCrcMatches},
    CrcCase{"EqualLowerCase", L"cbf43926", false, kCrcMatches},
    CrcCase{"Different", L"CBF43927", true, L"File added"},
    CrcCase{"NotHexReadsAsZero", L"xyz", true, L"File added"}),
    [](const ::testing::TestParamInfo<CrcCase>& info) { return std::string(info.param.name); });

// A directory is present at the path, so the file is not added as missing. The CRC test logs
// nothing there, and with no other test the result is FALSE.
TEST_F(FileDecisionTest, AFolderAtTheLocalPathGivesNoCrcVote)
{
    const std::wstring folder = folder_ / L"folder";
    ::CreateDirectoryW(folder.c_str(), nullptr);
    LogWatch watch;
    EXPECT_FALSE(Decide(folder, 9, L"", L"", L"12345678"));
    EXPECT_EQ(std::wstring::npos, watch.Added().find(L"CRC")) << watch.Added();
}

struct VersionCase {
    const char* name;
    const wchar_t* byVersion;
    bool download;
    const wchar_t* line;
};

class VersionDecisionTest : public FileDecisionTest, public ::testing::WithParamInterface<VersionCase> {};

// The client built with this tree carries version 1.0.0.1.
TEST_P(VersionDecisionTest, ComparesWithTheLocalFileVersion)
{
    const VersionCase& c = GetParam();
    LogWatch watch;
    // The server's version parts are compared as numbers against the fixture program's version: 10
    // beats 1 in the last part, and an equal version does not download.
    EXPECT_EQ(c.download ? TRUE : FALSE, Decide(ItemsTest::FixtureProgram(L"norvaneclient.exe"), 9, c.byVersion, L"", L""));
    EXPECT_TRUE(Logged(watch.Added(), c.line)) << watch.Added();
}

// Missing parts do not make 1.0 newer, and a five-part text is not taken as newer even though its
// second part is larger.
INSTANTIATE_TEST_SUITE_P(Versions, VersionDecisionTest, ::testing::Values(
    VersionCase{"Newer", L"1.0.0.2", true, L"Compare versions: 1.0.0.2, 1.0.0.1 - File added, server version newer."},
    VersionCase{"NewerByNumberNotText", L"1.0.0.10", true,
                L"Compare versions: 1.0.0.10, 1.0.0.1 - File added, server version newer."},
    VersionCase{"Equal", L"1.0.0.1", false, L"Compare versions: 1.0.0.1, 1.0.0.1 - File not added, client version newer."},
    VersionCase{"Older", L"1.0", false, L"Compare versions: 1.0, 1.0.0.1 - File not added, client version newer."},
    VersionCase{"FiveParts", L"1.2.3.4.5", false,
                L"Compare versions: 1.2.3.4.5, 1.0.0.1 - File not added, client version newer."}),
    [](const ::testing::TestParamInfo<VersionCase>& info) { return std::string(info.param.name); });

TEST_F(FileDecisionTest, AFileWithoutVersionIsNotAddedByVersion)
{
    LogWatch watch;
    // The program has no version resource, so the client side of the log is empty and the version
    // test gives no vote.
    EXPECT_FALSE(Decide(ItemsTest::FixtureProgram(L"ArgsRecorder.exe"), 9, L"2.0", L"", L""));
    EXPECT_TRUE(Logged(watch.Added(), L"Compare versions: 2.0,  - File not added, client version newer."))
        << watch.Added();
}

// The copy lets the time be set without touching the fixture. The equal version gives no vote, the
// date two seconds later votes, and the CRC text differs and votes too; all three are logged,
// version before date.
TEST_F(FileDecisionTest, EveryTestRunsAndOneVoteIsEnough)
{
    const std::wstring program = folder_ / L"client.exe";
    ASSERT_TRUE(::CopyFileW(ItemsTest::FixtureProgram(L"norvaneclient.exe").c_str(), program.c_str(), FALSE));
    ASSERT_TRUE(ItemsTest::SetLastWriteTime(program, DosFileTime(kDate, kTime)));
    LogWatch watch;
    EXPECT_TRUE(Decide(program, 9, L"1.0.0.1", ByDateText(kDate, static_cast<WORD>(kTime + 1)), L"00000000"));
    const std::wstring log = watch.Added();
    EXPECT_TRUE(Logged(log, L"Compare versions: 1.0.0.1, 1.0.0.1 - File not added, client version newer.")) << log;
    EXPECT_TRUE(Logged(log, kNewer)) << log;
    EXPECT_TRUE(Logged(log, L"File added")) << log;
    EXPECT_LT(log.find(L"Compare versions"), log.find(kNewer));
}

// Date and CRC both match, so nothing votes, the result is FALSE, and no earlier download is
// reported.
TEST_F(FileDecisionTest, NoVoteMeansNoDownload)
{
    LogWatch watch;
    EXPECT_FALSE(Decide(localFile_, 9, L"", ByDateText(kDate, kTime), kContentsCrc));
    EXPECT_FALSE(entry_.download);
    EXPECT_EQ(std::wstring::npos, watch.Added().find(L"File already downloaded"));
}

// contents are written to the download folder as UpdateFile1. size is the size the list gives.
struct TemporaryCase {
    const char* name;
    const char* contents;
    LONG size;
    DWORD listedCrc; // the file list's CRC attribute, 0 when it gives none
    bool already;
};

class TemporaryFileTest : public FileDecisionTest, public ::testing::WithParamInterface<TemporaryCase> {};

TEST_P(TemporaryFileTest, AnEarlierCompleteDownloadIsNoticed)
{
    const TemporaryCase& c = GetParam();
    TestSupport::WriteBytes(downloadFolder_ + L"\\UpdateFile1", c.contents);
    LogWatch watch;
    // With no test texts the file is always added, so only alreadyDownloaded varies. It is set
    // when the earlier file has exactly the listed size and, when a CRC is listed, that CRC.
    EXPECT_TRUE(Decide(localFile_, c.size, L"", L"", L"", c.listedCrc));
    EXPECT_EQ(c.already ? TRUE : FALSE, entry_.alreadyDownloaded);
    EXPECT_EQ(c.already, Logged(watch.Added(), L"File already downloaded")) << watch.Added();
}

// With a listed size of 10, the 9- and 11-byte files are not taken as complete.
INSTANTIATE_TEST_SUITE_P(Sizes, TemporaryFileTest, ::testing::Values(
    TemporaryCase{"RightSize", "0123456789", 10, 0, true},
    TemporaryCase{"Shorter", "012345678", 10, 0, false},
    TemporaryCase{"Longer", "0123456789A", 10, 0, false},
    TemporaryCase{"RightSizeAndCrc", kCrcContents, 9, 0xCBF43926U, true},
    // A file that failed its CRC check, or one of another version with the same size.
    TemporaryCase{"RightSizeOtherCrc", "123456780", 9, 0xCBF43926U, false}),
    [](const ::testing::TestParamInfo<TemporaryCase>& info) { return std::string(info.param.name); });

} // namespace
