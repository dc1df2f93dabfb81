/*
 * Drives CFileTransfer::TransferFile against an in-memory FakeDownloader. Each transfer writes
 * local.bin in a scratch folder. The tests check block reads, the progress messages posted to a
 * test window, the size and CRC checks, and the exact failure and success text added to the log.
 * Resume tests run two transfers in a row: a dropped download with a server validator keeps its
 * part and a ".part-info" note, and the next transfer asks for the rest or starts over. The final
 * tests check how the IFileDownloader constructor derives the files location in a ServerEntry, and
 * which downloader CreateDownloader picks.
 */
#include "transfer/CFileTransfer.h"
#include "transfer/HTTPFileDownloader.h"
#include "transfer/IFileDownloader.h"
#include "transfer/TransferMessages.h"

#include "base/Log.h"
#include "items/Variables.h"
#include "support/TestFiles.h"
#include "support/ProcessLog.h"

#include "ProgressWindow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using TestSupport::ScratchFolder;

// What the log gained since the mark was made.
class LogMark {
public:
    // The log position is taken at construction. `Added` returns only what was logged after it, so
    // each test sees just its own entries.
    LogMark() : start_(TestSupport::LogMark()) {}
    std::wstring Added() const { return TestSupport::LogTextSince(start_); }

private:
    std::size_t start_;
};

// Serves `data` from memory in blocks of at most `chunk` bytes, and stops early after
// `dropAfter` bytes as a lost connection does.
class FakeDownloader : public IFileDownloader {
public:
    // The entry goes to the IFileDownloader base constructor. The DeriveFilesLocation tests read
    // `Entry()` afterwards to see what that constructor made of it.
    explicit FakeDownloader(const ServerEntry& entry = ServerEntry()) : IFileDownloader(entry) {}

    std::string data;
    DWORD chunk = 8192;
    // This is returned by GetFileSize. The transfer tests treat 0xFFFFFFFF and 0 as an unknown
    // size.
    DWORD reportedSize = 0xFFFFFFFFU;
    // `npos` means the connection never drops.
    std::string::size_type dropAfter = std::string::npos;
    BOOL openResult = TRUE;
    BOOL timesKnown = FALSE;
    // The order is creation, last access, last write, matching the arguments of GetFileTimes.
    FILETIME times[3] = {};
    std::wstring errorText = L"Connection lost";
    // When given, the counts the reads report in turn, whatever `data` holds: a broken
    // downloader that claims more than it could have placed in the buffer.
    std::vector<DWORD> claims;
    // The version of `data` on the server; empty: the server names none.
    std::wstring validator;
    // Whether a request for the rest of the same version is answered with the rest.
    bool honoursRange = true;

    std::wstring openedName;
    DWORD openedOffset = 0;
    int reads = 0;
    // This is the biggest size the transfer asked of Read, so a test can see which buffer size was
    // used.
    DWORD largestRequest = 0;
    int closes = 0;

    IXMLDOMDocument* LoadDescription() override { return nullptr; }
    BOOL OpenDownloadFile(const std::wstring& fileName) override
    {
        openedName = fileName;
        // Opening rewinds to the start. Only OpenDownloadFileFrom with a matching validator moves
        // the position forward.
        position_ = 0;
        return openResult;
    }
    DWORD Read(void* buffer, DWORD size) override
    {
        ++reads;
        largestRequest = std::max(largestRequest, size);
        if (!claims.empty())
            return static_cast<std::size_t>(reads) <= claims.size() ? claims[reads - 1] : 0;
        const std::string::size_type end = std::min(data.size(), dropAfter);
        const std::string::size_type left = end > position_ ? end - position_ : 0;
        // The count is the smallest of what is left before the end or the drop point, the
        // requested size, and `chunk`. Example: 10000 bytes, dropAfter 6000, chunk 8192 gives
        // reads of 6000, then 0.
        const DWORD count = static_cast<DWORD>(std::min<std::string::size_type>(left, std::min(size, chunk)));
        std::copy(data.begin() + position_, data.begin() + position_ + count, static_cast<char*>(buffer));
        position_ += count;
        return count;
    }
    BOOL CloseDownloadFile() override
    {
        ++closes;
        return TRUE;
    }
    std::wstring CanonicalizeUrl(const std::wstring& url) override { return url; }
    std::wstring GetDescriptionUrl() override { return L"fake://description.xml"; }
    std::wstring GetFilesUrl() override { return L"fake://files"; }
    std::wstring GetErrorText() override { return errorText; }
    BOOL GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) override
    {
        if (!timesKnown)
            return FALSE;
        *creation = times[0];
        *lastAccess = times[1];
        *lastWrite = times[2];
        return TRUE;
    }
    DWORD GetFileSize() override { return reportedSize; }
    BOOL Connect() override { return TRUE; }
    BOOL IsInternetAvailable() override { return TRUE; }
    // The call always records the offset. If the range is not honoured or the validator differs,
    // it answers WholeFile with the position still 0, so the whole file is served again. Otherwise
    // it answers Remainder and serves data from the offset.
    RangeAnswer OpenDownloadFileFrom(const std::wstring& fileName, DWORD offset,
                                     const std::wstring& partValidator) override
    {
        if (!OpenDownloadFile(fileName))
            return RangeAnswer::Failed;
        openedOffset = offset;
        if (!honoursRange || partValidator != validator)
            return RangeAnswer::WholeFile;
        position_ = offset;
        return RangeAnswer::Remainder;
    }
    std::wstring GetValidator() override { return validator; }

private:
    std::string::size_type position_ = 0;
};

using TransferTest::ProgressWindow;

// Letters cycle with period 23, which divides no power of two. Bytes written at a block-shifted
// offset therefore differ from the expected ones.
std::string Pattern(std::string::size_type size)
{
    std::string bytes(size, '\0');
    for (std::string::size_type i = 0; i < size; ++i)
        bytes[i] = static_cast<char>('A' + i % 23);
    return bytes;
}

class FileTransferTest : public ::testing::Test {
protected:
    // `transfer_` is declared last, so the window and downloader exist before it is built. The
    // lambda counts how often a downloader is requested and returns `source_` as it is at that
    // moment, which lets NoServerFails set it to null.
    FileTransferTest() : transfer_(window_.Handle(), true, [this] { ++sourceCalls_; return source_; }) {}

    BOOL Transfer(const std::wstring& remoteName, DWORD expectedSize, DWORD expectedCrc = 0)
    {
        return transfer_.TransferFile(folder_.Path(), remoteName, L"local.bin", expectedSize, expectedCrc);
    }
    std::wstring LocalPath() const { return folder_ / L"local.bin"; }
    // The note lives next to the local file, named after it with ".part-info" added.
    std::wstring NotePath() const { return folder_ / L"local.bin.part-info"; }
    std::string LocalBytes() const { return TestSupport::ReadBytes(LocalPath()); }

    ScratchFolder folder_;
    ProgressWindow window_;
    FakeDownloader downloader_;
    IFileDownloader* source_ = &downloader_;
    int sourceCalls_ = 0;
    CFileTransfer transfer_;
};

// Rebuilds the exact text a failed download logs. The sizes are passed as int because the log
// prints them signed.
std::wstring Report(const std::wstring& errorText, const std::wstring& remoteName, int expected, int actual,
                    const std::wstring& dump)
{
    return L"\r\nFile download errors\r\n"
           L"\tFilename: " + remoteName + L"\r\nExpected file size: " + std::to_wstring(expected)
        + L"\r\nActual file size: " + std::to_wstring(actual) + L"\r\n"
          L"\r\n\r\nDiagnosis of failure may be possible from this dump of the last buffer transfer:\r\n"
          L"\r\nResult of file download: " + errorText + L"\r\n"
          L"\r\n-----------------------------------------------\r\n"
        + dump
        + L"\r\n\r\n-----------------------------------------------\r\n"
          L"\t\r\n\r\n";
}

TEST_F(FileTransferTest, EmptyFileSucceedsWithoutServerOrLocalFile)
{
    const LogMark mark;
    // An expected size of 0 succeeds without asking for a downloader, creating a file or logging
    // anything.
    EXPECT_EQ(1, Transfer(L"empty.txt", 0));
    EXPECT_EQ(0, sourceCalls_);
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
    EXPECT_EQ(L"", mark.Added());
}

TEST_F(FileTransferTest, OneFullBlockGivesOneProgressMessage)
{
    downloader_.data = Pattern(8192);
    downloader_.reportedSize = 8192;
    const LogMark mark;
    EXPECT_EQ(1, Transfer(L"dir/block.bin", 8192));
    EXPECT_EQ(1, sourceCalls_);
    EXPECT_EQ(L"dir/block.bin", downloader_.openedName);
    // Two reads: one returns the 8192 bytes, and one returns 0 to end the transfer.
    EXPECT_EQ(2, downloader_.reads);
    EXPECT_EQ(CFileTransfer::kBufferSize, downloader_.largestRequest);
    EXPECT_EQ(1, downloader_.closes);
    // Each pair is (bytes written so far, expected size). One message is posted per read that was
    // written.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{8192, 8192}};
    EXPECT_EQ(expected, window_.Messages());
    EXPECT_EQ(downloader_.data, LocalBytes());
    EXPECT_EQ(L"", mark.Added());
}

TEST_F(FileTransferTest, SeveralMegabytesArriveWholeWithRisingProgress)
{
    const DWORD size = 3 * 1024 * 1024 + 1001;
    downloader_.data = Pattern(size);
    downloader_.chunk = 5000;
    downloader_.reportedSize = size;
    EXPECT_EQ(1, Transfer(L"big.bin", size));
    EXPECT_EQ(downloader_.data, LocalBytes());
    const std::vector<std::pair<WPARAM, LPARAM>> messages = window_.Messages();
    // There is one message per read of at most 5000 bytes: (size + 4999) / 5000 rounds the count
    // up, and the last message carries the full size.
    ASSERT_EQ((size + 4999) / 5000, messages.size());
    for (std::size_t i = 0; i < messages.size(); ++i) {
        EXPECT_EQ(std::min<WPARAM>((i + 1) * 5000, size), messages[i].first);
        EXPECT_EQ(static_cast<LPARAM>(size), messages[i].second);
    }
}

TEST_F(FileTransferTest, ThreeBlocksGiveThreeProgressMessages)
{
    const DWORD block = CFileTransfer::kBufferSize;
    const DWORD size = 2 * block + 5000;
    downloader_.data = Pattern(size);
    downloader_.chunk = 0xFFFFFFFFU;
    downloader_.reportedSize = size;
    EXPECT_EQ(1, Transfer(L"three.bin", size));
    // Three reads carry data (two full buffers and 5000 bytes), and a fourth returns 0.
    EXPECT_EQ(4, downloader_.reads);
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {
        {block, size}, {2 * block, size}, {size, size}};
    EXPECT_EQ(expected, window_.Messages());
    EXPECT_TRUE(downloader_.data == LocalBytes());
}

// The report shows the end of the last read, not its start nor what an earlier read left.
TEST_F(FileTransferTest, FailureAfterALongTransferDumpsTheEndOfTheLastRead)
{
    const DWORD block = CFileTransfer::kBufferSize;
    downloader_.data = Pattern(3 * block);
    downloader_.chunk = 0xFFFFFFFFU;
    downloader_.dropAfter = 2 * block + 20000;
    const LogMark mark;
    EXPECT_EQ(0, Transfer(L"long.bin", 3 * block));
    // The expected dump starts kDumpSize bytes before the drop point, inside the third read, and
    // is cut to 3000 characters. No validator is set, so nothing is kept either.
    const std::string tail = downloader_.data.substr(downloader_.dropAfter - CFileTransfer::kDumpSize, 3000);
    EXPECT_EQ(Report(L"Connection lost", L"long.bin", static_cast<int>(3 * block),
                     static_cast<int>(downloader_.dropAfter), std::wstring(tail.begin(), tail.end())),
              mark.Added());
}

TEST_F(FileTransferTest, ServerSizeThatDiffersFailsAfterTheFirstRead)
{
    downloader_.data = "Not what the list says";
    downloader_.reportedSize = 500;
    downloader_.errorText = L"Size mismatch";
    const LogMark mark;
    // The server's 500 differs from the listed 400, so the transfer fails after one read. Nothing
    // is written, and the report gives 500 as the actual size with the first read as the dump.
    EXPECT_EQ(0, Transfer(L"dir/sized.bin", 400));
    EXPECT_EQ(1, downloader_.reads);
    EXPECT_EQ(Report(L"Size mismatch", L"dir/sized.bin", 400, 500, L"Not what the list says"), mark.Added());
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
    EXPECT_TRUE(window_.Messages().empty());
}

TEST_F(FileTransferTest, UnknownServerSizeSkipsTheCheck)
{
    for (const DWORD reported : {0xFFFFFFFFU, 0U}) {
        downloader_.data = Pattern(1000);
        downloader_.reportedSize = reported;
        EXPECT_EQ(1, Transfer(L"unsized.bin", 1000)) << reported;
        EXPECT_EQ(downloader_.data, LocalBytes());
    }
}

TEST_F(FileTransferTest, TooManyBytesFailWithoutWritingTheLastBlock)
{
    downloader_.data = std::string(16384, 'x');
    const LogMark mark;
    // The first read of 8192 meets the expected size. The second brings the count to 16384, which
    // fails and is reported as the actual size.
    EXPECT_EQ(0, Transfer(L"long.bin", 8192));
    // No zero byte in the buffer: the dump stops at its limit, not after the buffer.
    EXPECT_EQ(Report(L"Connection lost", L"long.bin", 8192, 16384, std::wstring(3000, L'x')), mark.Added());
    // The first 8192 bytes made a file of the listed size: left behind, it would pass for a
    // complete download on the next run.
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{8192, 8192}};
    EXPECT_EQ(expected, window_.Messages());
}

TEST_F(FileTransferTest, ExtraBytesInsideTheLastBlockAreNotWritten)
{
    downloader_.data = Pattern(8192) + "tail";
    downloader_.chunk = 4096;
    // Reads of 4096, 4096 and 4 bytes: the third would bring the total to 8196, past the expected
    // 8194, so it is not written.
    EXPECT_EQ(0, Transfer(L"long.bin", 8194));
    // Progress counts written bytes: it never passes the two blocks before the tail.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{4096, 8194}, {8192, 8194}};
    EXPECT_EQ(expected, window_.Messages());
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
}

TEST_F(FileTransferTest, DroppedConnectionReportsTheShortSize)
{
    downloader_.data = "<html>Service unavailable</html>" + Pattern(100);
    downloader_.chunk = 32;
    downloader_.dropAfter = 32;
    downloader_.reportedSize = static_cast<DWORD>(downloader_.data.size());
    const LogMark mark;
    // One 32-byte read, then 0. The 32 bytes fall short of the 132 expected, and the HTML error
    // page they hold becomes the dump.
    EXPECT_EQ(0, Transfer(L"dir/short.bin", 132));
    EXPECT_EQ(Report(L"Connection lost", L"dir/short.bin", 132, 32, L"<html>Service unavailable</html>"),
              mark.Added());
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
}

// Without a validator the next run could not tell whether the server still has the same file.
TEST_F(FileTransferTest, DroppedConnectionWithoutValidatorKeepsNothing)
{
    downloader_.data = Pattern(10000);
    downloader_.dropAfter = 6000;
    EXPECT_EQ(0, Transfer(L"dir/short.bin", 10000));
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
    EXPECT_FALSE(TestSupport::Exists(NotePath()));
}

TEST_F(FileTransferTest, DroppedConnectionKeepsThePartAndTheNextTransferAsksForTheRest)
{
    const DWORD block = CFileTransfer::kBufferSize;
    const DWORD size = 2 * block + 4000;
    const DWORD dropped = block + 1000;
    downloader_.data = Pattern(size);
    downloader_.chunk = 0xFFFFFFFFU;
    downloader_.validator = L"\"5f4e-2a\"";
    downloader_.dropAfter = dropped;
    // With a validator, the dropped download keeps its first `dropped` bytes (one buffer plus
    // 1000) together with the note.
    EXPECT_EQ(0, Transfer(L"dir/resumed.bin", size, TestSupport::BitwiseCrc32(downloader_.data)));
    EXPECT_EQ(downloader_.data.substr(0, dropped), LocalBytes());
    EXPECT_TRUE(TestSupport::Exists(NotePath()));
    // Reading the messages here empties the list, so the second run's expectations hold only its
    // own messages.
    window_.Messages();

    downloader_.dropAfter = std::string::npos;
    downloader_.reads = 0;
    const LogMark mark;
    EXPECT_EQ(1, Transfer(L"dir/resumed.bin", size, TestSupport::BitwiseCrc32(downloader_.data)));
    EXPECT_EQ(dropped, downloader_.openedOffset);
    // The second transfer opens at `dropped` and gets Remainder. Progress therefore starts from
    // the kept bytes: dropped + block, then size. On success the note is removed and the CRC is
    // logged in decimal.
    EXPECT_EQ(3, downloader_.reads); // the rest: one full block, one short, the end
    EXPECT_TRUE(downloader_.data == LocalBytes());
    EXPECT_FALSE(TestSupport::Exists(NotePath()));
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{dropped + block, size}, {size, size}};
    EXPECT_EQ(expected, window_.Messages());
    EXPECT_EQ(L"\tFile download success:\tdir/resumed.bin, " + std::to_wstring(TestSupport::BitwiseCrc32(downloader_.data)) + L"\r\n",
              mark.Added());
}

struct RestartCase {
    const char* name;
    bool honoursRange;          // false: the server answers with the whole file
    const wchar_t* newVersion;  // the validator the server has by the second transfer
    const wchar_t* otherRemote; // the second transfer is for another file of the list
};

class RestartTest : public FileTransferTest, public ::testing::WithParamInterface<RestartCase> {};

// Whatever makes the kept part unusable, the second transfer writes the file from its start.
TEST_P(RestartTest, SecondTransferStartsFromTheFirstByte)
{
    const RestartCase& c = GetParam();
    // The first run keeps 18000 bytes and a note. Each case then makes the part unusable (range
    // refused, validator changed, or another remote name), and the second run must write the new
    // all-'n' data from byte 0 and drop the note.
    downloader_.data = Pattern(30000);
    downloader_.validator = L"\"first\"";
    downloader_.dropAfter = 18000;
    EXPECT_EQ(0, Transfer(L"part.bin", 30000));
    ASSERT_TRUE(TestSupport::Exists(NotePath()));

    downloader_.data = std::string(30000, 'n');
    downloader_.dropAfter = std::string::npos;
    downloader_.honoursRange = c.honoursRange;
    downloader_.validator = c.newVersion;
    downloader_.openedOffset = 0;
    EXPECT_EQ(1, Transfer(c.otherRemote, 30000, TestSupport::BitwiseCrc32(downloader_.data)));
    EXPECT_EQ(downloader_.data, LocalBytes());
    EXPECT_FALSE(TestSupport::Exists(NotePath()));
}

INSTANTIATE_TEST_SUITE_P(Cases, RestartTest, ::testing::Values(
    RestartCase{"ServerIgnoresTheRange", false, L"\"first\"", L"part.bin"},
    RestartCase{"FileChangedOnTheServer", true, L"\"second\"", L"part.bin"},
    RestartCase{"AnotherFileOfTheList", true, L"\"first\"", L"other.bin"}),
    [](const ::testing::TestParamInfo<RestartCase>& info) { return std::string(info.param.name); });

// Only a short end keeps the part: a whole file of the wrong CRC is removed with its note.
TEST_F(FileTransferTest, ResumedFileWithTheWrongCrcIsRemoved)
{
    downloader_.data = Pattern(30000);
    downloader_.validator = L"\"v\"";
    downloader_.dropAfter = 18000;
    // The expected CRC 1234 is wrong. The second run resumes at 18000 (checked below), completes
    // the file, then fails the CRC, and both the file and the note are removed.
    EXPECT_EQ(0, Transfer(L"part.bin", 30000, 1234));
    ASSERT_TRUE(TestSupport::Exists(LocalPath()));
    downloader_.dropAfter = std::string::npos;
    EXPECT_EQ(0, Transfer(L"part.bin", 30000, 1234));
    EXPECT_EQ(18000u, downloader_.openedOffset);
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
    EXPECT_FALSE(TestSupport::Exists(NotePath()));
}

struct ClaimCase {
    const char* name;
    std::vector<DWORD> claims;
    DWORD expectedSize;
    const wchar_t* actualSize;
};

class ClaimedCountTest : public FileTransferTest, public ::testing::WithParamInterface<ClaimCase> {};

// A 32-bit count would wrap past the expected size, or take bytes from beyond the buffer as
// file content; counted in 64 bits and held to the buffer, the transfer fails and keeps nothing.
TEST_P(ClaimedCountTest, CountsBeyondTheBufferFailWithoutWrapping)
{
    const ClaimCase& c = GetParam();
    downloader_.data = Pattern(8192);
    // The claims replace what the reads return, so `data` is never copied.
    downloader_.claims = c.claims;
    const LogMark mark;
    EXPECT_EQ(0, Transfer(L"claimed.bin", c.expectedSize));
    const std::wstring added = mark.Added();
    EXPECT_NE(std::wstring::npos, added.find(std::wstring(L"\r\nActual file size: ") + c.actualSize + L"\r\n"))
        << added;
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
}

INSTANTIATE_TEST_SUITE_P(Claims, ClaimedCountTest, ::testing::Values(
    // 8192 + 0xFFFFF000 is 4096 in 32 bits, below the expected size.
    ClaimCase{"WrapsIn32Bits", {8192, 0xFFFFF000U}, 12288, L"-1"},
    // Each claim alone fits the expected size: only the buffer's size refuses it.
    ClaimCase{"LargerThanTheBuffer", {CFileTransfer::kBufferSize + 1, CFileTransfer::kBufferSize + 1},
              2 * (CFileTransfer::kBufferSize + 1), L"262145"}),
    [](const ::testing::TestParamInfo<ClaimCase>& info) { return std::string(info.param.name); });

TEST_F(FileTransferTest, SizesArePrintedSigned)
{
    const LogMark mark;
    // Called directly: 0xFFFFFFFE prints as -2, and 3000000000 - 4294967296 gives -1294967296.
    transfer_.ReportDownloadFailure(L"Broken", L"huge.bin", 0xFFFFFFFEU, 3000000000U);
    const std::wstring added = mark.Added();
    EXPECT_NE(std::wstring::npos, added.find(L"\r\nExpected file size: -2\r\nActual file size: -1294967296\r\n"));
}

TEST_F(FileTransferTest, MatchingCrcIsLogged)
{
    downloader_.data = "123456789";
    const LogMark mark;
    // 0xCBF43926 is the standard CRC-32 check value of "123456789". The log prints it in decimal,
    // 3421780262.
    EXPECT_EQ(1, Transfer(L"dir/check.txt", 9, 0xCBF43926U));
    EXPECT_EQ(L"\tFile download success:\tdir/check.txt, 3421780262\r\n", mark.Added());
}

TEST_F(FileTransferTest, CrcMismatchFailsWithBothValues)
{
    downloader_.data = "123456789";
    const LogMark mark;
    EXPECT_EQ(0, Transfer(L"dir/check.txt", 9, 1234));
    EXPECT_EQ(L"\r\nFile CRC error. Exiting.\r\n\tFile:\tdir/check.txt\r\n\tExpected CRC:\t1234\r\n"
              L"\tDetected CRC:\t3421780262\r\n",
              mark.Added());
    // Full size but wrong: kept, it would count as downloaded on the next run and be installed.
    EXPECT_FALSE(TestSupport::Exists(LocalPath()));
}

TEST_F(FileTransferTest, CrcZeroIsNotChecked)
{
    downloader_.data = "123456789";
    const LogMark mark;
    // An expected CRC of 0 turns the check off and logs no success line.
    EXPECT_EQ(1, Transfer(L"dir/check.txt", 9, 0));
    EXPECT_EQ(L"", mark.Added());
}

TEST_F(FileTransferTest, RemoteTimesAreGivenToTheLocalFile)
{
    downloader_.data = "dated";
    downloader_.timesKnown = TRUE;
    for (int i = 0; i < 3; ++i) {
        // Three distinct times are set; only the last write time is read back from the local file.
        downloader_.times[i].dwHighDateTime = 0x01C00000U + static_cast<DWORD>(i);
        downloader_.times[i].dwLowDateTime = 0x10000000U;
    }
    EXPECT_EQ(1, Transfer(L"dated.txt", 5));
    HANDLE file = ::CreateFileW(LocalPath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file);
    FILETIME lastWrite = {};
    EXPECT_TRUE(::GetFileTime(file, nullptr, nullptr, &lastWrite));
    ::CloseHandle(file);
    EXPECT_EQ(downloader_.times[2].dwHighDateTime, lastWrite.dwHighDateTime);
    EXPECT_EQ(downloader_.times[2].dwLowDateTime, lastWrite.dwLowDateTime);
}

TEST_F(FileTransferTest, OpenFailureIsLoggedAndNothingIsRead)
{
    downloader_.openResult = FALSE;
    const LogMark mark;
    EXPECT_EQ(0, Transfer(L"dir/missing.bin", 10));
    EXPECT_EQ(0, downloader_.reads);
    EXPECT_EQ(L"\tCritical error connecting to file server:\tdir/missing.bin\r\n", mark.Added());
}

TEST_F(FileTransferTest, NoServerFails)
{
    source_ = nullptr;
    const LogMark mark;
    // The lambda is asked once and returns null, so the transfer fails without logging anything.
    EXPECT_EQ(0, Transfer(L"file.bin", 10));
    EXPECT_EQ(1, sourceCalls_);
    EXPECT_EQ(L"", mark.Added());
}

TEST_F(FileTransferTest, LocalFileThatCannotBeCreatedIsLogged)
{
    // A directory at the local path blocks file creation. No downloader is requested, so the local
    // file is created before the server is contacted.
    ASSERT_TRUE(::CreateDirectoryW(LocalPath().c_str(), nullptr));
    const LogMark mark;
    EXPECT_EQ(0, Transfer(L"file.bin", 10));
    EXPECT_EQ(0, sourceCalls_);
    EXPECT_EQ(L"\tCritical error; Unable to create a file:\t" + LocalPath() + L"\r\n", mark.Added());
}

TEST(FileTransfer, MessageIsWmAppPlusFour)
{
    // WM_APP is 0x8000, so the progress message is WM_APP + 4.
    EXPECT_EQ(0x8004u, WM_APP_TRANSFER_PROGRESS);
}

struct DerivationCase {
    const wchar_t* protocol;
    const wchar_t* hostPath;
    const wchar_t* port;
    const wchar_t* filesHostPath;
};

class DeriveFilesLocationTest : public ::testing::TestWithParam<DerivationCase> {};

// The files location is taken from the description's host path, cut before its last separator.
// Protocol and port are copied, credentials are left empty, passive FTP is off, and nothing is
// logged.
TEST_P(DeriveFilesLocationTest, FolderOfTheDescriptionWithItsProtocolAndPort)
{
    ServerEntry entry;
    entry.protocol = GetParam().protocol;
    entry.hostPath = GetParam().hostPath;
    entry.port = GetParam().port;
    entry.userName = L"user";
    entry.password = L"secret";
    const LogMark mark;
    const FakeDownloader downloader(entry);
    const ServerEntry& derived = downloader.Entry();
    EXPECT_EQ(GetParam().filesHostPath, derived.filesHostPath);
    EXPECT_EQ(GetParam().protocol, derived.filesProtocol);
    EXPECT_EQ(GetParam().port, derived.filesPort);
    EXPECT_EQ(GetParam().hostPath, derived.hostPath);
    EXPECT_EQ(L"", derived.filesUserName);
    EXPECT_EQ(L"", derived.filesPassword);
    EXPECT_EQ(0, derived.filesPassiveFtp);
    EXPECT_EQ(L"", mark.Added());
}

INSTANTIATE_TEST_SUITE_P(
    Table, DeriveFilesLocationTest,
    ::testing::Values(DerivationCase{L"http://", L"host/dir/sub/file.xml", L"8080", L"host/dir/sub"},
                      DerivationCase{L"https://", L"host/file.xml", L"", L"host"},
                      DerivationCase{L"file:", L"\\\\server\\share\\sub\\file.xml", L"", L"\\\\server\\share\\sub"},
                      DerivationCase{L"http://", L"host/dir\\sub\\file.xml", L"", L"host"},
                      DerivationCase{L"ftp://", L"file.xml", L"21", L"file.xml"}));

TEST(DeriveFilesLocation, ConfiguredFilesLocationIsUntouched)
{
    ServerEntry entry;
    entry.protocol = L"http://";
    entry.hostPath = L"host/%Login%/file.xml";
    entry.port = L"80";
    entry.filesProtocol = L"ftp://";
    entry.filesHostPath = L"files/%Login%";
    entry.filesPort = L"21";
    entry.filesUserName = L"ftpuser";
    entry.filesPassiveFtp = 1;
    // With `hasFilesLocation` set, the configured files fields are kept. The host path is not
    // expanded either, and nothing is logged.
    entry.hasFilesLocation = 1;
    const LogMark mark;
    const FakeDownloader downloader(entry);
    const ServerEntry& kept = downloader.Entry();
    EXPECT_EQ(L"host/%Login%/file.xml", kept.hostPath);
    EXPECT_EQ(L"ftp://", kept.filesProtocol);
    EXPECT_EQ(L"files/%Login%", kept.filesHostPath);
    EXPECT_EQ(L"21", kept.filesPort);
    EXPECT_EQ(L"ftpuser", kept.filesUserName);
    EXPECT_EQ(1, kept.filesPassiveFtp);
    EXPECT_EQ(L"", mark.Added());
}

TEST(DeriveFilesLocation, ExpandedVariablesAreLoggedAsTransform)
{
    const std::wstring original = L"host/%Login%/file.xml";
    // The test stops unless expansion actually changes the text. The derived files path is then
    // cut from the expanded host path, and a Transform line records both forms.
    const std::wstring expanded = ExpandVariables(original);
    ASSERT_NE(original, expanded);
    ServerEntry entry;
    entry.protocol = L"http://";
    entry.hostPath = original;
    const LogMark mark;
    const FakeDownloader downloader(entry);
    EXPECT_EQ(expanded, downloader.Entry().hostPath);
    EXPECT_EQ(expanded.substr(0, expanded.rfind(L'/')), downloader.Entry().filesHostPath);
    const std::wstring added = mark.Added();
    const std::wstring transform = L"\tTransform:\t" + original + L", " + expanded + L"\r\n";
    EXPECT_NE(std::wstring::npos, added.find(transform)) << added;
}

TEST(CreateDownloader, ProtocolsAreMatchedCaseSensitively)
{
    for (const wchar_t* protocol : {L"http://", L"https://", L"FTP://", L"File:", L"gopher://"}) {
        ServerEntry entry;
        entry.protocol = protocol;
        entry.hostPath = L"localhost/updates/description.xml";
        const std::unique_ptr<IFileDownloader> downloader = CreateDownloader(protocol, entry);
        EXPECT_NE(nullptr, dynamic_cast<HTTPFileDownloader*>(downloader.get())) << protocol;
    }
}

} // namespace
