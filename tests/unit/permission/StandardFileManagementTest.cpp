/*
 * Unit tests for StandardFileManagement, the back end that opens, reads and writes one current
 * file, manages folders and files by path, registers COM servers and applies registry actions. One
 * fixture gives each file test its own folder under the temp path and removes it afterwards.
 * Another gives each registry test a unique key below a shared test parent in both the
 * current-user and local-machine roots, and deletes both. The test program exports its own
 * DllRegisterServer, steered by three globals, so RegisterComServer can be pointed at this
 * executable and its calls counted. Helpers write and read files and registry values straight
 * through Win32, so results are checked without relying on the class under test.
 */
#include "files/StandardFileManagement.h"

#include "common/UniqueHandle.h"

#include <gtest/gtest.h>

#include <shlwapi.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

using PermissionManager::StandardFileManagement;

namespace {

// Switches for the DllRegisterServer this test program exports, so that registration of a
// library that has the entry can be observed without touching any system component.
int g_registerCalls = 0;
// When set, the export throws instead of returning; each test that sets it clears it again so
// later tests meet a returning entry.
bool g_registerThrows = false;
// Result of the non-throwing path; restored to S_OK by the test that changes it.
HRESULT g_registerResult = S_OK;

} // namespace

// Plain C calling convention, so that the export keeps its undecorated name without a
// module-definition file; without arguments it is called exactly like the usual STDAPI entry.
extern "C" __declspec(dllexport) HRESULT DllRegisterServer()
{
    // Counted before the throw, so a call that throws still shows up as exactly one call.
    ++g_registerCalls;
    if (g_registerThrows)
        throw std::runtime_error("registration failed");
    return g_registerResult;
}

namespace {

using Bytes = std::vector<unsigned char>;

// Joins process id, tick count and a per-process counter, e.g. "1234-567890-1". The counter
// separates names made within one tick; the process id separates concurrent runs that share the
// temp folder and the registry parent.
std::wstring UniqueName()
{
    static unsigned counter = 0;
    return std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(::GetTickCount()) + L"-" +
           std::to_wstring(++counter);
}

// Any failure of GetFileAttributesW counts as missing, and files and folders both count as
// present.
bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// CREATE_ALWAYS truncates an existing file, and the handle closes at scope end, before the test
// reads it back. A failed ASSERT here ends only this helper; gtest still records the failure for
// the calling test.
void WriteWholeFile(const std::wstring& path, const Bytes& content)
{
    Common::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(file.Valid()) << "cannot create test file, error " << ::GetLastError();
    DWORD written = 0;
    // WriteFile is skipped for empty content, leaving written at 0, which still matches size 0.
    ASSERT_TRUE(content.empty() ||
                ::WriteFile(file.Get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr));
    ASSERT_EQ(content.size(), written);
}

// Returns an empty vector when the file cannot be opened, so a missing file and an empty one read
// the same. Sharing read and write lets it read a file that another handle still holds.
Bytes ReadWholeFile(const std::wstring& path)
{
    Common::UniqueFile file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    Bytes content;
    if (!file)
        return content;
    unsigned char block[1024];
    DWORD got = 0;
    // Ends on a read error or when ReadFile reports 0 bytes at end of file.
    while (::ReadFile(file.Get(), block, sizeof block, &got, nullptr) && got != 0)
        content.insert(content.end(), block, block + got);
    return content;
}

// Bytes of a C string without its terminating zero; Text("abc") is 3 bytes.
Bytes Text(const char* text)
{
    return Bytes(text, text + std::char_traits<char>::length(text));
}

// Deterministic content whose period is 251 bytes. Because 251 does not divide the 4096-byte read
// blocks, a block placed at the wrong offset would not compare equal. For example, i = 8 gives
// (8*31+7) % 251 = 255 % 251 = 4.
Bytes Pattern(size_t size)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>((i * 31 + 7) % 251);
    return bytes;
}

class StandardFileManagementFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH + 1] = {};
        // GetTempPathW returns 0 on failure, and its result ends in a backslash, so the folder
        // name is appended directly.
        ASSERT_NE(0u, ::GetTempPathW(MAX_PATH, temp));
        root_ = std::wstring(temp) + L"NorvaneTest-" + UniqueName();
        // Fails if the folder already exists; the unique name keeps runs apart.
        ASSERT_TRUE(::CreateDirectoryW(root_.c_str(), nullptr));
    }

    void TearDown() override
    {
        // Closing first releases the back end's handle, which does not share delete access and
        // would otherwise block removal. The error_code overload keeps a leftover from throwing
        // out of TearDown.
        files_.Close();
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(root_), ignored);
    }

    std::wstring Path(const std::wstring& relative) const { return root_ + L"\\" + relative; }

    std::wstring root_;
    // One back end per test, shared by every call within that test.
    StandardFileManagement files_;
};

// --- Factory -----------------------------------------------------------------------------

TEST(FileManagerFactory, GivesAFreshStandardBackEndWhileNoPermissionManagerAnswers)
{
    // Each call must yield a distinct StandardFileManagement object, and no permission manager may
    // be reported active.
    const std::unique_ptr<PermissionManager::IClientFileManager> first = PermissionManager::CreateFileManager();
    const std::unique_ptr<PermissionManager::IClientFileManager> second = PermissionManager::CreateFileManager();
    EXPECT_NE(nullptr, dynamic_cast<StandardFileManagement*>(first.get()));
    EXPECT_NE(nullptr, dynamic_cast<StandardFileManagement*>(second.get()));
    EXPECT_NE(first.get(), second.get());
    EXPECT_FALSE(PermissionManager::IsPermissionManagerActive());
}

// --- Current file ------------------------------------------------------------------------

TEST_F(StandardFileManagementFiles, OpenForWritingCreatesMissingFolders)
{
    const std::wstring path = Path(L"a\\b\\c\\file.bin");
    // Opening with write access and CREATE_ALWAYS creates a, b and c before the file.
    ASSERT_TRUE(files_.Open(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    EXPECT_TRUE(files_.Write("xyz", 3));
    EXPECT_TRUE(files_.Close());
    EXPECT_EQ(Text("xyz"), ReadWholeFile(path));
}

TEST_F(StandardFileManagementFiles, OpenForReadingCreatesNoFoldersAndKeepsTheOpenError)
{
    ::SetLastError(0);
    // With read access alone, no folders are made even under OPEN_ALWAYS, and CreateFileW's error
    // survives the call. Clearing the last error beforehand keeps a stale code from passing the
    // check.
    EXPECT_FALSE(files_.Open(Path(L"missing\\file.bin"), GENERIC_READ, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(ERROR_PATH_NOT_FOUND), ::GetLastError());
    EXPECT_FALSE(Exists(Path(L"missing")));
}

TEST_F(StandardFileManagementFiles, FailedOpenLeavesNoFileAndTheCreateFileError)
{
    const std::wstring existing = Path(L"existing.bin");
    WriteWholeFile(existing, Text("abc"));
    // A successful first open gives the back end a current file that the failing open must drop.
    ASSERT_TRUE(files_.Open(existing, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));

    ::SetLastError(0);
    EXPECT_FALSE(files_.Open(Path(L"absent.bin"), GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(static_cast<DWORD>(ERROR_FILE_NOT_FOUND), ::GetLastError());
    unsigned char buffer[8];
    // After the failed open nothing is current: Read yields 0 and Close reports false.
    EXPECT_EQ(0u, files_.Read(buffer, sizeof buffer));
    EXPECT_FALSE(files_.Close());
}

TEST_F(StandardFileManagementFiles, OpeningAnotherFileAndDestructionReleaseTheCurrentOne)
{
    const std::wstring first = Path(L"first.bin");
    const std::wstring second = Path(L"second.bin");
    {
        // A local instance, so its destructor runs at the closing brace.
        StandardFileManagement files;
        ASSERT_TRUE(files.Open(first, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
        // The back end does not share delete access, so an open file cannot be deleted.
        ASSERT_FALSE(::DeleteFileW(first.c_str()));
        // Opening the second file releases the first, which can then be deleted, while the second
        // stays locked.
        ASSERT_TRUE(files.Open(second, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
        EXPECT_TRUE(::DeleteFileW(first.c_str()));
        EXPECT_FALSE(::DeleteFileW(second.c_str()));
    }
    // The destructor has released the second file.
    EXPECT_TRUE(::DeleteFileW(second.c_str()));
}

TEST_F(StandardFileManagementFiles, ReadOfACreateAlwaysFileGivesNothing)
{
    const std::wstring path = Path(L"recreated.bin");
    WriteWholeFile(path, Text("old content"));
    // CREATE_ALWAYS truncated the old content, so even with read access there is nothing to read.
    ASSERT_TRUE(files_.Open(path, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    unsigned char buffer[16];
    EXPECT_EQ(0u, files_.Read(buffer, sizeof buffer));
    EXPECT_TRUE(files_.Close());
    EXPECT_TRUE(ReadWholeFile(path).empty());
}

TEST_F(StandardFileManagementFiles, ReadStopsAtTheSizeSeenAtOpen)
{
    const std::wstring path = Path(L"growing.bin");
    WriteWholeFile(path, Text("1234"));
    ASSERT_TRUE(files_.Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));

    // This open succeeds only if the back end's read handle shares write access; the four appended
    // bytes grow the file to 8 bytes.
    Common::UniqueFile appender(::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(appender.Valid());
    DWORD written = 0;
    ASSERT_TRUE(::WriteFile(appender.Get(), "5678", 4, &written, nullptr));

    unsigned char buffer[4] = {};
    // Only the 4 bytes present at open are returned, then 0, although the file now holds 8.
    EXPECT_EQ(4u, files_.Read(buffer, sizeof buffer));
    EXPECT_EQ(0u, files_.Read(buffer, sizeof buffer));
}

TEST_F(StandardFileManagementFiles, WrittenBytesReadBackInBlocks)
{
    const std::wstring path = Path(L"roundtrip.bin");
    const Bytes content = Pattern(10000);
    ASSERT_TRUE(files_.Open(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    // Two writes of 6000 and 4000 bytes must land one after the other.
    ASSERT_TRUE(files_.Write(content.data(), 6000));
    ASSERT_TRUE(files_.Write(content.data() + 6000, 4000));
    ASSERT_TRUE(files_.Close());

    ASSERT_TRUE(files_.Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    Bytes back;
    std::vector<DWORD> counts;
    unsigned char block[4096];
    DWORD got;
    while ((got = files_.Read(block, sizeof block)) != 0) {
        counts.push_back(got);
        back.insert(back.end(), block, block + got);
    }
    // 4096 + 4096 + 1808 = 10000, so full blocks come back until the last partial one.
    EXPECT_EQ((std::vector<DWORD>{4096, 4096, 1808}), counts);
    EXPECT_EQ(content, back);
    EXPECT_TRUE(files_.Close());
    // A second Close reports false because nothing is open.
    EXPECT_FALSE(files_.Close());
}

TEST_F(StandardFileManagementFiles, ZeroCountsDoNothing)
{
    const std::wstring path = Path(L"three.bin");
    WriteWholeFile(path, Text("abc"));
    ASSERT_TRUE(files_.Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    unsigned char buffer[8] = {};
    // A zero count reads nothing and does not move the position, so all 3 bytes follow.
    EXPECT_EQ(0u, files_.Read(buffer, 0));
    EXPECT_EQ(3u, files_.Read(buffer, sizeof buffer));
    EXPECT_EQ(0u, files_.Read(buffer, sizeof buffer));
}

TEST(StandardFileManagementWithoutFile, OnlyAnEmptyWriteSucceeds)
{
    StandardFileManagement files;
    unsigned char buffer[4] = {};
    // Without a file only a zero-byte write succeeds; Read gives 0, Close false, and SetTimes must
    // simply return.
    EXPECT_TRUE(files.Write(buffer, 0));
    EXPECT_FALSE(files.Write(buffer, sizeof buffer));
    EXPECT_EQ(0u, files.Read(buffer, sizeof buffer));
    EXPECT_FALSE(files.Close());
    const FILETIME time = {1, 1};
    files.SetTimes(&time, &time, &time);
}

TEST_F(StandardFileManagementFiles, SetTimesStampsTheCurrentFile)
{
    const std::wstring path = Path(L"stamped.bin");
    SYSTEMTIME stamp = {};
    stamp.wYear = 2004;
    stamp.wMonth = 2;
    stamp.wDay = 29;
    stamp.wHour = 13;
    FILETIME lastWrite = {};
    // A fixed stamp converted to FILETIME, so the stored value can be compared exactly.
    ASSERT_TRUE(::SystemTimeToFileTime(&stamp, &lastWrite));

    ASSERT_TRUE(files_.Open(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL));
    ASSERT_TRUE(files_.Write("x", 1));
    // Only the last-write time is passed; the check after Close shows that closing does not
    // replace it with the time of the write.
    files_.SetTimes(nullptr, nullptr, &lastWrite);
    ASSERT_TRUE(files_.Close());

    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(lastWrite.dwLowDateTime, data.ftLastWriteTime.dwLowDateTime);
    EXPECT_EQ(lastWrite.dwHighDateTime, data.ftLastWriteTime.dwHighDateTime);
}

// --- Folders and files by path ------------------------------------------------------------

TEST_F(StandardFileManagementFiles, MakeDirectoriesCreatesEveryLevelWhateverTheTrailingBackslashes)
{
    // No backslash, one, or three; each case uses its own caseN folder, so an earlier case never
    // leaves a later one already existing.
    const wchar_t* const endings[] = {L"", L"\\", L"\\\\\\"};
    int caseNumber = 0;
    for (const wchar_t* ending : endings) {
        const std::wstring folder = Path(L"case" + std::to_wstring(++caseNumber) + L"\\b\\c");
        SCOPED_TRACE(folder + ending);
        EXPECT_TRUE(files_.MakeDirectories(folder + ending));
        EXPECT_TRUE(IsFolder(folder));
        // Calling again on a complete tree still succeeds.
        EXPECT_TRUE(files_.MakeDirectories(folder + ending)); // already there
    }
}

TEST_F(StandardFileManagementFiles, MakeDirectoriesFailsThroughAFile)
{
    WriteWholeFile(Path(L"plain.txt"), Text("x"));
    // A file on the path makes it fail, and nothing is created below that file.
    EXPECT_FALSE(files_.MakeDirectories(Path(L"plain.txt\\sub\\deeper")));
    EXPECT_FALSE(Exists(Path(L"plain.txt\\sub")));
}

TEST_F(StandardFileManagementFiles, CopyToCreatesTargetFoldersAndOverwrites)
{
    const std::wstring source = Path(L"source.txt");
    const std::wstring target = Path(L"x\\y\\copy.txt");
    WriteWholeFile(source, Text("first"));
    // Missing target folders x and y are created; a second copy overwrites the target and leaves
    // the source intact.
    ASSERT_TRUE(files_.CopyTo(source, target));
    EXPECT_EQ(Text("first"), ReadWholeFile(target));

    WriteWholeFile(source, Text("second"));
    EXPECT_TRUE(files_.CopyTo(source, target));
    EXPECT_EQ(Text("second"), ReadWholeFile(target));
    EXPECT_EQ(Text("second"), ReadWholeFile(source));
}

TEST_F(StandardFileManagementFiles, CopyToOfAMissingFileFails)
{
    // A failed copy leaves no target behind.
    EXPECT_FALSE(files_.CopyTo(Path(L"absent.txt"), Path(L"copy.txt")));
    EXPECT_FALSE(Exists(Path(L"copy.txt")));
}

TEST_F(StandardFileManagementFiles, MoveToCreatesTargetFolders)
{
    const std::wstring source = Path(L"source.txt");
    const std::wstring target = Path(L"p\\q\\moved.txt");
    WriteWholeFile(source, Text("payload"));
    // The move creates p and q and removes the source.
    ASSERT_TRUE(files_.MoveTo(source, target));
    EXPECT_FALSE(Exists(source));
    EXPECT_EQ(Text("payload"), ReadWholeFile(target));
}

TEST_F(StandardFileManagementFiles, MoveToFailsWhenTheTargetExists)
{
    const std::wstring source = Path(L"source.txt");
    const std::wstring target = Path(L"target.txt");
    WriteWholeFile(source, Text("new"));
    WriteWholeFile(target, Text("old"));
    // An existing target is not replaced; both files keep their content.
    EXPECT_FALSE(files_.MoveTo(source, target));
    EXPECT_EQ(Text("new"), ReadWholeFile(source));
    EXPECT_EQ(Text("old"), ReadWholeFile(target));
}

TEST_F(StandardFileManagementFiles, RemoveFileDeletesOnlyExistingFiles)
{
    const std::wstring path = Path(L"doomed.txt");
    WriteWholeFile(path, Text("x"));
    EXPECT_TRUE(files_.RemoveFile(path));
    EXPECT_FALSE(Exists(path));
    // Removing a file that is already gone reports failure.
    EXPECT_FALSE(files_.RemoveFile(path));
}

TEST_F(StandardFileManagementFiles, RemoveTreeDeletesAFolderWithItsContents)
{
    ASSERT_TRUE(files_.MakeDirectories(Path(L"tree\\branch\\leaf")));
    WriteWholeFile(Path(L"tree\\top.txt"), Text("1"));
    WriteWholeFile(Path(L"tree\\branch\\leaf\\deep.txt"), Text("2"));
    WriteWholeFile(Path(L"keep.txt"), Text("3"));

    // The folder goes with all its levels and files, while the sibling file stays.
    EXPECT_TRUE(files_.RemoveTree(Path(L"tree")));
    EXPECT_FALSE(Exists(Path(L"tree")));
    EXPECT_TRUE(Exists(Path(L"keep.txt")));
}

TEST_F(StandardFileManagementFiles, RemoveTreeDeletesASingleFile)
{
    WriteWholeFile(Path(L"single.txt"), Text("1"));
    // A file path is removed as well as a folder.
    EXPECT_TRUE(files_.RemoveTree(Path(L"single.txt")));
    EXPECT_FALSE(Exists(Path(L"single.txt")));
}

TEST_F(StandardFileManagementFiles, RemoveTreeOfAMissingPathReportsSuccess)
{
    // A missing path counts as success and the root is left untouched.
    EXPECT_TRUE(files_.RemoveTree(Path(L"never\\there")));
    EXPECT_TRUE(IsFolder(root_));
}

TEST_F(StandardFileManagementFiles, RemoveTreeLeavesAloneWhatAnUnfitNameWouldHit)
{
    const std::wstring victim = Path(L"victim");
    ASSERT_TRUE(::CreateDirectoryW(victim.c_str(), nullptr));
    // Each "\." names the same folder, so any truncation of this over-long path, even one ending
    // in a backslash, would still resolve to victim.
    std::wstring tooLong = victim;
    while (tooLong.size() < MAX_PATH + 20)
        tooLong += L"\\."; // every cut of this still names the victim
    // The embedded zero makes a C-string reading of this text stop at victim.
    const std::wstring zeroSplit = victim + std::wstring(1, L'\0') + Path(L"other");

    EXPECT_TRUE(files_.RemoveTree(tooLong));
    EXPECT_TRUE(files_.RemoveTree(zeroSplit));
    // Both calls report success, yet victim remains, so neither path was cut short and acted on.
    EXPECT_TRUE(IsFolder(victim));
}

TEST_F(StandardFileManagementFiles, AttributesOfMissingFoldersAndFiles)
{
    // A missing path gives 0xFFFFFFFF, the value of INVALID_FILE_ATTRIBUTES.
    EXPECT_EQ(0xFFFFFFFFu, files_.GetAttributes(Path(L"nothing")));
    EXPECT_NE(0u, files_.GetAttributes(root_) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_FALSE(files_.SetAttributes(Path(L"nothing"), FILE_ATTRIBUTE_HIDDEN));
}

TEST_F(StandardFileManagementFiles, SetAttributesIsSeenByGetAttributes)
{
    const std::wstring path = Path(L"flags.txt");
    WriteWholeFile(path, Text("f"));
    // Both flags are set together and read back through the back end.
    ASSERT_TRUE(files_.SetAttributes(path, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    const DWORD attributes = files_.GetAttributes(path);
    EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_READONLY);
    EXPECT_NE(0u, attributes & FILE_ATTRIBUTE_HIDDEN);
    // Setting FILE_ATTRIBUTE_NORMAL clears both read-only and hidden again.
    ASSERT_TRUE(files_.SetAttributes(path, FILE_ATTRIBUTE_NORMAL));
    EXPECT_EQ(0u, files_.GetAttributes(path) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
}

// --- COM server registration ---------------------------------------------------------------

std::wstring ThisProgram()
{
    wchar_t path[MAX_PATH + 1] = {};
    // Returns the number of characters copied, without the zero; longer paths are truncated at
    // MAX_PATH.
    const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

TEST(StandardFileManagementRegistration, CallsTheEntryOfALibraryThatHasIt)
{
    StandardFileManagement files;
    g_registerCalls = 0;
    g_registerThrows = false;
    // Loading this executable as a library finds the export above, so exactly one call is counted.
    EXPECT_TRUE(files.RegisterComServer(ThisProgram()));
    EXPECT_EQ(1, g_registerCalls);
}

TEST(StandardFileManagementRegistration, AnEntryThatThrowsFails)
{
    StandardFileManagement files;
    g_registerCalls = 0;
    g_registerThrows = true;
    EXPECT_FALSE(files.RegisterComServer(ThisProgram()));
    // Cleared right away, so the remaining tests meet a returning entry.
    g_registerThrows = false;
    EXPECT_EQ(1, g_registerCalls);
}

TEST(StandardFileManagementRegistration, AnEntryThatReportsAnErrorFails)
{
    StandardFileManagement files;
    g_registerCalls = 0;
    // SELFREG_E_CLASS; olectl.h would declare the export above with another calling convention.
    g_registerResult = static_cast<HRESULT>(0x80040201L);
    // The result is saved so the global can be restored before any check runs.
    const BOOL registered = files.RegisterComServer(ThisProgram());
    g_registerResult = S_OK;
    EXPECT_FALSE(registered);
    EXPECT_EQ(1, g_registerCalls);
}

TEST(StandardFileManagementRegistration, ALibraryWithoutTheEntryFailsAndIsUnloaded)
{
    StandardFileManagement files;
    // kernel32.dll loads but has no DllRegisterServer.
    EXPECT_FALSE(files.RegisterComServer(L"kernel32.dll"));

    // A library this program does not use, so that its unloading can be seen.
    const wchar_t* const unused = L"msimg32.dll";
    // Unloading cannot be observed for a library the process already holds.
    if (::GetModuleHandleW(unused) != nullptr)
        GTEST_SKIP() << "msimg32.dll is already loaded";
    EXPECT_FALSE(files.RegisterComServer(unused));
    // After the failed lookup the library is freed again, so no handle to it remains.
    EXPECT_EQ(nullptr, ::GetModuleHandleW(unused));
}

TEST_F(StandardFileManagementFiles, ALibraryThatDoesNotLoadFails)
{
    // A missing file and a file that is not a library both fail at loading.
    EXPECT_FALSE(files_.RegisterComServer(Path(L"absent.dll")));
    WriteWholeFile(Path(L"garbage.dll"), Text("not a library"));
    EXPECT_FALSE(files_.RegisterComServer(Path(L"garbage.dll")));
}

TEST(StandardFileManagementArchives, ExtractZipIsNotAvailableYet)
{
    StandardFileManagement files;
    // ExtractZip returns -1 and creates nothing at the target.
    EXPECT_EQ(-1, files.ExtractZip(L"C:\\absent.zip", L"C:\\absent-target"));
    EXPECT_FALSE(Exists(L"C:\\absent-target"));
}

// --- Registry -----------------------------------------------------------------------------

const wchar_t kTestParent[] = L"Software\\NorvaneTest";

// found is false both for a missing key and for a missing value.
struct ValueRead {
    bool found;
    DWORD type;
    Bytes data;
};

ValueRead ReadValue(HKEY root, const std::wstring& subKey, const std::wstring& name)
{
    ValueRead result = {false, REG_NONE, Bytes()};
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS)
        return result;
    const Common::UniqueKey key(raw);
    DWORD bytes = 0;
    // The first query, with a null buffer, only obtains the size; the second fetches the data.
    if (::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &result.type, nullptr, &bytes) != ERROR_SUCCESS)
        return result;
    result.data.resize(bytes);
    result.found = ::RegQueryValueExW(key.Get(), name.c_str(), nullptr, &result.type,
                                      bytes ? result.data.data() : nullptr, &bytes) == ERROR_SUCCESS;
    result.data.resize(bytes);
    return result;
}

// UTF-16 bytes including the terminating zero: L"hello" gives 12 bytes and L"" gives 2.
Bytes StringData(const std::wstring& text)
{
    const unsigned char* first = reinterpret_cast<const unsigned char*>(text.c_str());
    return Bytes(first, first + (text.size() + 1) * sizeof(wchar_t));
}

// The four bytes of the value in memory order, as RegSetValueExW stores a REG_DWORD.
Bytes DwordData(DWORD value)
{
    const unsigned char* first = reinterpret_cast<const unsigned char*>(&value);
    return Bytes(first, first + sizeof value);
}

bool KeyExists(HKEY root, const std::wstring& subKey)
{
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(root, subKey.c_str(), 0, KEY_READ, &raw) != ERROR_SUCCESS)
        return false;
    ::RegCloseKey(raw);
    return true;
}

// Creates any missing keys on the way; empty data is passed as a null pointer with size 0.
void SetValue(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD type, const Bytes& data)
{
    HKEY raw = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExW(root, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &raw,
                                               nullptr));
    const Common::UniqueKey key(raw);
    ASSERT_EQ(ERROR_SUCCESS, ::RegSetValueExW(key.Get(), name.c_str(), 0, type,
                                              data.empty() ? nullptr : data.data(),
                                              static_cast<DWORD>(data.size())));
}

class StandardFileManagementRegistry : public ::testing::Test {
protected:
    // Only the name is chosen here; keys appear when a test or the back end writes them.
    void SetUp() override { key_ = std::wstring(kTestParent) + L"\\" + UniqueName(); }

    // SHDeleteKeyW removes whole subtrees, and both roots are cleaned because some tests write
    // under the local machine.
    void TearDown() override
    {
        ::SHDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
        ::SHDeleteKeyW(HKEY_LOCAL_MACHINE, key_.c_str());
        // Only removed when no other test run still keeps keys below it.
        ::RegDeleteKeyW(HKEY_CURRENT_USER, kTestParent);
        ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kTestParent);
    }

    // A full path starting with the root name, in the form the back end parses.
    std::wstring UserPath(const std::wstring& relative = std::wstring()) const
    {
        return L"HKEY_CURRENT_USER\\" + Sub(relative);
    }

    std::wstring Sub(const std::wstring& relative = std::wstring()) const
    {
        // Path relative to the root, as the Win32 calls here expect.
        return relative.empty() ? key_ : key_ + L"\\" + relative;
    }

    std::wstring key_;
    StandardFileManagement files_;
};

TEST_F(StandardFileManagementRegistry, CreateMakesTheKey)
{
    // Both missing levels are created.
    EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(L"Made\\Deeper"), L"", L"Create"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Sub(L"Made\\Deeper")));
}

TEST_F(StandardFileManagementRegistry, AddSetsTheValueItsTextDescribes)
{
    struct Case {
        const wchar_t* valueName;
        const wchar_t* action;
        const wchar_t* storedName;
        DWORD type;
        Bytes data;
    };
    // "(Default)" addresses the unnamed value, and everything after the type word is string data,
    // spaces included. A missing or non-numeric number stores 0, "-1" wraps to 0xFFFFFFFF, and a
    // bare "Add" stores a REG_DWORD of 0.
    const Case cases[] = {
        {L"(Default)", L"Add REG_SZ hello", L"", REG_SZ, StringData(L"hello")},
        {L"Text", L"Add REG_SZ hello world", L"Text", REG_SZ, StringData(L"hello world")},
        {L"Bare", L"Add REG_SZ", L"Bare", REG_SZ, StringData(L"")},
        {L"Count", L"Add REG_DWORD 42", L"Count", REG_DWORD, DwordData(42)},
        {L"NotANumber", L"Add REG_DWORD x", L"NotANumber", REG_DWORD, DwordData(0)},
        {L"Negative", L"Add REG_DWORD -1", L"Negative", REG_DWORD, DwordData(0xFFFFFFFFu)},
        {L"NoNumber", L"Add REG_DWORD", L"NoNumber", REG_DWORD, DwordData(0)},
        {L"NoType", L"Add", L"NoType", REG_DWORD, DwordData(0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(L"Added"), c.valueName, c.action));
        const ValueRead value = ReadValue(HKEY_CURRENT_USER, Sub(L"Added"), c.storedName);
        ASSERT_TRUE(value.found);
        EXPECT_EQ(c.type, value.type);
        EXPECT_EQ(c.data, value.data);
    }
    // No value literally named "(Default)" was created by the first case.
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, Sub(L"Added"), L"(Default)").found);
}

TEST_F(StandardFileManagementRegistry, AddOfTheDefaultValueUnderLocalMachine)
{
    // The local-machine root is honoured, and nothing appears under the current user.
    EXPECT_TRUE(files_.ApplyRegistryAction(L"HKEY_LOCAL_MACHINE\\" + Sub(), L"(Default)", L"Add REG_SZ hello"));
    const ValueRead value = ReadValue(HKEY_LOCAL_MACHINE, Sub(), L"");
    ASSERT_TRUE(value.found);
    EXPECT_EQ(StringData(L"hello"), value.data);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Sub()));
}

TEST_F(StandardFileManagementRegistry, AKeyWithoutAKnownRootIsTakenBelowTheCurrentUser)
{
    // A path without a known root name is placed below the current user.
    EXPECT_TRUE(files_.ApplyRegistryAction(Sub(L"NoRoot"), L"Seven", L"Add REG_DWORD 7"));
    const ValueRead value = ReadValue(HKEY_CURRENT_USER, Sub(L"NoRoot"), L"Seven");
    ASSERT_TRUE(value.found);
    EXPECT_EQ(DwordData(7), value.data);
}

TEST_F(StandardFileManagementRegistry, DeleteRemovesOneValueAndKeepsTheKey)
{
    SetValue(HKEY_CURRENT_USER, Sub(), L"Gone", REG_DWORD, DwordData(1));
    SetValue(HKEY_CURRENT_USER, Sub(), L"Kept", REG_DWORD, DwordData(2));
    SetValue(HKEY_CURRENT_USER, Sub(), L"", REG_SZ, StringData(L"default"));

    // Deleting removes only the named value; "(Default)" again maps to the unnamed value.
    EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(), L"Gone", L"Delete"));
    EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(), L"(Default)", L"Delete"));

    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, Sub(), L"Gone").found);
    EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, Sub(), L"").found);
    EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, Sub(), L"Kept").found);
}

TEST_F(StandardFileManagementRegistry, RemoveDeletesTheKeyWithItsSubkeys)
{
    SetValue(HKEY_CURRENT_USER, Sub(L"Tree\\Branch\\Leaf"), L"V", REG_DWORD, DwordData(1));
    SetValue(HKEY_CURRENT_USER, Sub(L"Sibling"), L"V", REG_DWORD, DwordData(1));

    // Remove takes the key with its whole subtree and leaves the sibling alone.
    EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(L"Tree"), L"", L"Remove"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Sub(L"Tree")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Sub(L"Sibling")));
}

TEST_F(StandardFileManagementRegistry, RemovingOrDeletingWhatIsMissingSucceeds)
{
    // Missing keys and values count as success, and Delete does not create the key.
    EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(L"Absent"), L"", L"Remove"));
    EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(L"Absent"), L"Value", L"Delete"));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Sub(L"Absent")));
}

TEST_F(StandardFileManagementRegistry, RemoveOfABareRootDeletesNothing)
{
    // The least valuable root, in case the guard against emptying a whole root ever breaks.
    const std::wstring marker = L"NorvaneTest-" + UniqueName();
    // A marker key proves that the root was not emptied.
    SetValue(HKEY_CURRENT_CONFIG, marker, L"Marker", REG_DWORD, DwordData(1));
    EXPECT_TRUE(files_.ApplyRegistryAction(L"HKEY_CURRENT_CONFIG", L"", L"Remove"));
    // With or without a trailing backslash, the call reports success while deleting nothing.
    EXPECT_TRUE(files_.ApplyRegistryAction(L"HKEY_CURRENT_CONFIG\\", L"", L"Remove"));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_CONFIG, marker));
    ::SHDeleteKeyW(HKEY_CURRENT_CONFIG, marker.c_str());
}

TEST_F(StandardFileManagementRegistry, UnknownActionsChangeNothing)
{
    // Action words are case-sensitive.
    const wchar_t* const actions[] = {L"Frobnicate", L"create", L"add REG_SZ x", L"", L"Creat"};
    // Every unknown action, including empty text and a mere prefix of a known word, reports
    // success and creates no key.
    for (const wchar_t* action : actions) {
        SCOPED_TRACE(action);
        EXPECT_TRUE(files_.ApplyRegistryAction(UserPath(L"Untouched"), L"V", action));
        EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Sub(L"Untouched")));
    }
}

// Adds four values under the test key: a string, 42, 0xFFFFFFFF and four binary bytes.
class StandardFileManagementQuery : public StandardFileManagementRegistry {
protected:
    void SetUp() override
    {
        // The base SetUp must run first, because Sub() depends on the key name it sets.
        StandardFileManagementRegistry::SetUp();
        SetValue(HKEY_CURRENT_USER, Sub(), L"Text", REG_SZ, StringData(L"hello"));
        SetValue(HKEY_CURRENT_USER, Sub(), L"Number", REG_DWORD, DwordData(42));
        SetValue(HKEY_CURRENT_USER, Sub(), L"Minus", REG_DWORD, DwordData(0xFFFFFFFFu));
        SetValue(HKEY_CURRENT_USER, Sub(), L"Blob", REG_BINARY, Text("\x01\x02\x03\x04"));
    }
};

TEST_F(StandardFileManagementQuery, GivesTheValueAsTextForTheRequestedType)
{
    struct Case {
        std::wstring valuePath;
        const wchar_t* type;
        const wchar_t* expected;
    };
    // The type is matched on its first word and is case-sensitive. A DWORD comes back as signed
    // decimal, so 0xFFFFFFFF reads as "-1". Binary values, mismatched types, missing values or
    // keys, and a bare value name with no key all give empty text.
    const Case cases[] = {
        {UserPath(L"Text"), L"REG_SZ", L"hello"},
        {UserPath(L"Text"), L"REG_SZ and more", L"hello"},
        {Sub(L"Text"), L"REG_SZ", L"hello"},
        {UserPath(L"Number"), L"REG_DWORD", L"42"},
        {UserPath(L"Minus"), L"REG_DWORD", L"-1"},
        {UserPath(L"Number"), L"REG_BINARY", L""},
        {UserPath(L"Blob"), L"REG_BINARY", L""},
        {UserPath(L"Text"), L"reg_sz", L""},
        {UserPath(L"Text"), L"", L""},
        {UserPath(L"Text"), L"REG_DWORD", L""},
        {UserPath(L"Number"), L"REG_SZ", L""},
        {UserPath(L"Absent"), L"REG_SZ", L""},
        {UserPath(L"Absent"), L"REG_DWORD", L""},
        {UserPath(L"NoKey\\Text"), L"REG_SZ", L""},
        {L"Text", L"REG_SZ", L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.valuePath + L" as " + c.type);
        EXPECT_EQ(std::wstring(c.expected), files_.QueryRegistryValue(c.valuePath, c.type));
    }
}

TEST_F(StandardFileManagementQuery, ADwordUnderLocalMachineAsDecimalText)
{
    SetValue(HKEY_LOCAL_MACHINE, Sub(), L"Version", REG_DWORD, DwordData(1234567));
    // 1234567 comes back as plain decimal text under the local machine.
    EXPECT_EQ(L"1234567", files_.QueryRegistryValue(L"HKEY_LOCAL_MACHINE\\" + Sub(L"Version"), L"REG_DWORD"));
}

TEST_F(StandardFileManagementQuery, StringsAreBoundedByTheirBufferAndStoredLength)
{
    // 511 characters plus the zero come back whole, while 600 give empty text rather than a
    // truncated string.
    const std::wstring fits(511, L'f');
    const std::wstring tooLong(600, L'l');
    SetValue(HKEY_CURRENT_USER, Sub(), L"Fits", REG_SZ, StringData(fits));
    SetValue(HKEY_CURRENT_USER, Sub(), L"TooLong", REG_SZ, StringData(tooLong));
    // Stored without its terminating zero, as some installers write strings.
    Bytes unterminated = StringData(L"abc");
    // Three characters are 6 bytes; the zero is dropped.
    unterminated.resize(3 * sizeof(wchar_t));
    SetValue(HKEY_CURRENT_USER, Sub(), L"Unterminated", REG_SZ, unterminated);

    EXPECT_EQ(fits, files_.QueryRegistryValue(UserPath(L"Fits"), L"REG_SZ"));
    EXPECT_EQ(L"", files_.QueryRegistryValue(UserPath(L"TooLong"), L"REG_SZ"));
    // The string ends at its stored length even without a terminating zero.
    EXPECT_EQ(L"abc", files_.QueryRegistryValue(UserPath(L"Unterminated"), L"REG_SZ"));
}

TEST_F(StandardFileManagementQuery, ReadsWhatAddWrote)
{
    ASSERT_TRUE(files_.ApplyRegistryAction(UserPath(), L"Written", L"Add REG_SZ round trip"));
    // The negative number stored by Add reads back with its sign.
    ASSERT_TRUE(files_.ApplyRegistryAction(UserPath(), L"Level", L"Add REG_DWORD -12"));
    EXPECT_EQ(L"round trip", files_.QueryRegistryValue(UserPath(L"Written"), L"REG_SZ"));
    EXPECT_EQ(L"-12", files_.QueryRegistryValue(UserPath(L"Level"), L"REG_DWORD"));
}

} // namespace
