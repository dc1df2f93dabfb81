/*
 * Tests the zip extractor of the standard file manager against prepared archives, comparing each
 * extracted file byte for byte with its original kept in an "originals" folder beside them.
 * ExtractZip's result is read as a code: the number of entries written on success, -1 when the
 * archive cannot be opened, 0 when the target folder cannot be made, and -2 when the archive has
 * no entries or an entry fails or is refused. Parameterized suites extract whole and damaged
 * entries on both sides of the in-memory size limit and refuse hostile entry names. The last tests
 * call the name check ToRelativeEntryPath directly.
 */
#include "files/StandardFileManagement.h"
#include "files/ZipExtraction.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

using PermissionManager::StandardFileManagement;
using TestSupport::Exists;
using TestSupport::ReadBytes;
using TestSupport::ScratchFolder;

namespace {

std::wstring Archive(const std::wstring& name)
{
    return TestSupport::ZipFixture(name);
}

std::string Original(const std::wstring& archive, const std::wstring& entry)
{
    // The original of an entry lives at originals\<archive>\<entry>, with the entry path using
    // backslashes as in the extracted tree.
    return ReadBytes(TestSupport::ZipFixtureFolder() + L"originals\\" + archive + L"\\" + entry);
}

// Despite its name, this returns the creation time when creation is true and the last write time
// otherwise, converted to local time. When the file cannot be read it returns an all-zero
// SYSTEMTIME, so every field check of the caller fails.
SYSTEMTIME LocalLastWrite(const std::wstring& path, bool creation)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    SYSTEMTIME local = {};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return local;
    FILETIME localTime = {};
    ::FileTimeToLocalFileTime(creation ? &data.ftCreationTime : &data.ftLastWriteTime, &localTime);
    ::FileTimeToSystemTime(&localTime, &local);
    return local;
}

class ZipExtractionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here skips the test body, so missing archives show as one clear message
        // rather than as failures in every comparison.
        ASSERT_TRUE(Exists(Archive(L"single"))) << "fixture archives missing in the folder NORVANE_ZIP_FIXTURES names "
                                                   "(CTest's permission_zip_fixtures writes them)";
    }

    // Extracts into target_, which tests create beforehand only when they need a file already
    // there; otherwise ExtractZip has to create it.
    LONG Extract(const std::wstring& archive) { return files_.ExtractZip(Archive(archive), target_); }

    std::string Extracted(const std::wstring& relative) const { return ReadBytes(target_ + relative); }

    // Fields are initialized in declaration order: parent_ is built from scratch_ and target_ from
    // parent_, so these three must keep this order.
    ScratchFolder scratch_;
    std::wstring parent_ = scratch_ / L"parent\\";
    std::wstring target_ = parent_ + L"target\\";
    StandardFileManagement files_;
};

TEST_F(ZipExtractionTest, OneFileGivesCountOneWithoutPluralSuffix)
{
    const LONG count = Extract(L"single");
    EXPECT_EQ(1, count);
    EXPECT_STREQ(L"", PermissionManager::UnzippedFilesSuffix(count));
    const std::string original = Original(L"single", L"single.txt");
    // The size check makes sure the archive still holds the 3000-byte file this test was written
    // for.
    ASSERT_EQ(3000u, original.size());
    EXPECT_EQ(original, Extracted(L"single.txt"));
}

TEST_F(ZipExtractionTest, NestedFilesAndFolderEntryGiveCountFourWithPluralSuffix)
{
    const LONG count = Extract(L"nested");
    // Three files plus the folder entry give 4, so folder entries are counted as well as files.
    EXPECT_EQ(4, count);
    EXPECT_STREQ(L"(s)", PermissionManager::UnzippedFilesSuffix(count));
    EXPECT_EQ(Original(L"nested", L"docs\\readme.txt"), Extracted(L"docs\\readme.txt"));
    EXPECT_EQ(Original(L"nested", L"docs\\deep\\data.bin"), Extracted(L"docs\\deep\\data.bin"));
    EXPECT_EQ(Original(L"nested", L"top.txt"), Extracted(L"top.txt"));
    EXPECT_EQ(100000u, Extracted(L"docs\\deep\\data.bin").size());
}

TEST_F(ZipExtractionTest, TargetWithoutTrailingBackslashAndMissingParentsIsCreated)
{
    // The path has no trailing backslash, and none of a, b or c exists yet, so the extractor must
    // add the separator when joining names and create every missing level.
    const std::wstring deep = parent_ + L"a\\b\\c";
    EXPECT_EQ(1, files_.ExtractZip(Archive(L"single"), deep));
    EXPECT_EQ(Original(L"single", L"single.txt"), ReadBytes(deep + L"\\single.txt"));
}

TEST_F(ZipExtractionTest, FileTimesAreTheEntryTimeReadAsLocalTime)
{
    ASSERT_EQ(1, Extract(L"single"));
    // Both the creation time and the last write time must show the entry's stored fields once the
    // file's UTC time is converted back to local time, so the entry time is read as local time
    // rather than UTC.
    for (const bool creation : {false, true}) {
        const SYSTEMTIME time = LocalLastWrite(target_ + L"single.txt", creation);
        EXPECT_EQ(2020, time.wYear);
        EXPECT_EQ(5, time.wMonth);
        EXPECT_EQ(17, time.wDay);
        EXPECT_EQ(13, time.wHour);
        EXPECT_EQ(45, time.wMinute);
        EXPECT_EQ(30, time.wSecond);
    }
}

TEST_F(ZipExtractionTest, ExistingFileIsOverwritten)
{
    // The 50000-byte file is much longer than the 3000-byte entry, so the result must be cut to
    // the entry's length, not merely written over its start.
    ASSERT_TRUE(files_.MakeDirectories(target_));
    ASSERT_TRUE(TestSupport::WriteBytes(target_ + L"single.txt", std::string(50000, 'x')));
    EXPECT_EQ(1, Extract(L"single"));
    EXPECT_EQ(Original(L"single", L"single.txt"), Extracted(L"single.txt"));
}

TEST_F(ZipExtractionTest, BackslashSeparatedNamesMakeFolders)
{
    // Entry names that use backslashes as separators create the sub\inner folders, just as forward
    // slashes do.
    EXPECT_EQ(1, Extract(L"backslashes"));
    EXPECT_EQ(Original(L"backslashes", L"sub\\inner\\file.txt"), Extracted(L"sub\\inner\\file.txt"));
}

TEST_F(ZipExtractionTest, UnicodeNamesKeepTheirCharacters)
{
    // Both the folder and the file name hold non-ASCII characters, and the file name also holds a
    // space; the wide name written must match them exactly.
    const std::wstring name = L"r\u00e9sum\u00e9\\na\u00efve \u65e5\u672c.txt";
    EXPECT_EQ(1, Extract(L"unicode"));
    const std::string original = Original(L"unicode", name);
    ASSERT_EQ(800u, original.size());
    EXPECT_EQ(original, Extracted(name));
}

TEST_F(ZipExtractionTest, EmptyEntryGivesEmptyFile)
{
    // The count of 2 includes the zero-length entry, and the entry after it must still come out
    // intact, so an empty entry must not upset the reading of the next one.
    EXPECT_EQ(2, Extract(L"emptyfile"));
    EXPECT_TRUE(Exists(target_ + L"empty.txt"));
    EXPECT_EQ("", Extracted(L"empty.txt"));
    EXPECT_EQ(Original(L"emptyfile", L"after.txt"), Extracted(L"after.txt"));
}

TEST_F(ZipExtractionTest, MissingCorruptOrTruncatedArchiveCannotBeOpened)
{
    // A missing, a corrupt and a truncated archive all give -1, and the target folder is not
    // created, so the archive is opened before any folder is made.
    for (const wchar_t* name : {L"no-such-archive", L"corrupt", L"truncated"}) {
        EXPECT_EQ(-1, Extract(name)) << name;
        EXPECT_FALSE(Exists(target_)) << name;
    }
}

TEST_F(ZipExtractionTest, ArchiveWithoutEntriesFails)
{
    EXPECT_EQ(-2, Extract(L"empty"));
    EXPECT_TRUE(TestSupport::FolderNames(target_).empty());
}

TEST_F(ZipExtractionTest, TargetFolderThatCannotBeMadeGivesZero)
{
    ASSERT_TRUE(files_.MakeDirectories(parent_));
    // A plain file named blocker sits where a folder of the target path would have to be, so the
    // target cannot be made and the result is 0.
    ASSERT_TRUE(TestSupport::WriteBytes(parent_ + L"blocker", "file"));
    EXPECT_EQ(0, files_.ExtractZip(Archive(L"single"), parent_ + L"blocker\\sub\\"));
    EXPECT_FALSE(Exists(parent_ + L"blocker\\sub\\single.txt"));
}

TEST_F(ZipExtractionTest, CrcErrorKeepsEarlierEntriesAndThePreviousFile)
{
    ASSERT_TRUE(files_.MakeDirectories(target_));
    ASSERT_TRUE(TestSupport::WriteBytes(target_ + L"second.bin", "previous version"));
    EXPECT_EQ(-2, Extract(L"badcrc"));
    EXPECT_EQ(Original(L"badcrc", L"first.txt"), Extracted(L"first.txt"));
    EXPECT_EQ("previous version", Extracted(L"second.bin"));
    // No scratch file of the failed entry is left behind.
    EXPECT_EQ(2u, TestSupport::FolderNames(target_).size());
}

TEST_F(ZipExtractionTest, EntryWhoseAnnouncedSizeLiesFails)
{
    // Each of these archives holds an entry whose stated size does not match its data, one in each
    // direction. Both give -2 and leave nothing in the target.
    for (const wchar_t* name : {L"sizelonger", L"sizeshorter"}) {
        EXPECT_EQ(-2, Extract(name)) << name;
        EXPECT_FALSE(Exists(target_ + L"liar.txt")) << name;
        EXPECT_TRUE(TestSupport::FolderNames(target_).empty()) << name;
    }
}

TEST_F(ZipExtractionTest, UnsupportedCompressionFailsWithoutWriting)
{
    // An entry packed with a method the extractor does not handle gives -2 and no file at all,
    // rather than a file of still-packed bytes.
    EXPECT_EQ(-2, Extract(L"bzip2"));
    EXPECT_TRUE(TestSupport::FolderNames(target_).empty());
}

TEST_F(ZipExtractionTest, FactoryBackEndExtractsToo)
{
    // The manager from CreateFileManager must give the same count of 4 and the same bytes as
    // StandardFileManagement.
    const std::unique_ptr<PermissionManager::IClientFileManager> manager = PermissionManager::CreateFileManager();
    EXPECT_EQ(4, manager->ExtractZip(Archive(L"nested"), target_));
    EXPECT_EQ(Original(L"nested", L"top.txt"), Extracted(L"top.txt"));
}

// Takes its argument by value and returns it sorted, so comparisons do not depend on the order in
// which folder names are listed.
std::vector<std::wstring> Sorted(std::vector<std::wstring> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// An archive of one file, extracted into a fresh folder or over a file of the same name: the
// file holds the entry (the longer file before it cut to length), bears the entry's time, and
// nothing else is left in the folder, no scratch file either.
struct WholeEntryCase {
    const wchar_t* archive;
    const wchar_t* entry;
    // When set, a longer file of 'x' already sits at the entry's place before extraction.
    bool overExistingFile;
    // Whether the entry is larger than kZipInMemoryEntryLimit; the test checks this so the case
    // keeps going down the path it names.
    bool aboveMemoryLimit;
};

class WholeEntryTest : public ZipExtractionTest, public ::testing::WithParamInterface<WholeEntryCase> {};

TEST_P(WholeEntryTest, FileHoldsTheEntryAndNothingElseIsLeft)
{
    const WholeEntryCase& param = GetParam();
    const std::string original = Original(param.archive, param.entry);
    EXPECT_EQ(param.aboveMemoryLimit, original.size() > PermissionManager::kZipInMemoryEntryLimit)
        << "the fixture no longer tests the path it is named for";
    if (param.overExistingFile) {
        ASSERT_TRUE(files_.MakeDirectories(target_));
        // The existing file is 1000 bytes longer than the entry, so leftover 'x' bytes would show
        // if the file were not cut to length.
        ASSERT_TRUE(TestSupport::WriteBytes(target_ + param.entry, std::string(original.size() + 1000, 'x')));
    }
    EXPECT_EQ(1, Extract(param.archive));
    EXPECT_EQ(original, Extracted(param.entry));
    // Exactly one name is left in the target, so no scratch file from the large-entry path remains
    // beside the result.
    EXPECT_EQ(std::vector<std::wstring>{param.entry}, TestSupport::FolderNames(target_));
    const SYSTEMTIME time = LocalLastWrite(target_ + param.entry, false);
    EXPECT_EQ(2020, time.wYear);
    EXPECT_EQ(30, time.wSecond);
}

INSTANTIATE_TEST_SUITE_P(Sizes, WholeEntryTest,
                         ::testing::Values(WholeEntryCase{L"single", L"single.txt", false, false},
                                           WholeEntryCase{L"single", L"single.txt", true, false},
                                           WholeEntryCase{L"large", L"large.txt", false, true},
                                           WholeEntryCase{L"large", L"large.txt", true, true}));

// The second entry of each archive fails its CRC check: in memory before its file is made, or
// (above the memory limit) only after all its data went to a scratch file. A file that was at
// its place stays as it was; where none was, none is left; no scratch file stays.
struct DamagedEntryCase {
    const wchar_t* archive;
    bool overExistingFile;
};

class DamagedEntryTest : public ZipExtractionTest, public ::testing::WithParamInterface<DamagedEntryCase> {};

TEST_P(DamagedEntryTest, LeavesThePreviousFileOrNoFile)
{
    const DamagedEntryCase& param = GetParam();
    ASSERT_TRUE(files_.MakeDirectories(target_));
    if (param.overExistingFile) {
        ASSERT_TRUE(TestSupport::WriteBytes(target_ + L"second.bin", "previous version"));
    }
    EXPECT_EQ(-2, Extract(param.archive));
    EXPECT_EQ(Original(param.archive, L"first.txt"), Extracted(L"first.txt"));
    std::vector<std::wstring> expected = {L"first.txt"};
    if (param.overExistingFile) {
        EXPECT_EQ("previous version", Extracted(L"second.bin"));
        expected.push_back(L"second.bin");
    }
    // first.txt always stays because it was extracted before the damaged entry; second.bin appears
    // only when it was already there.
    EXPECT_EQ(expected, Sorted(TestSupport::FolderNames(target_)));
}

INSTANTIATE_TEST_SUITE_P(Sizes, DamagedEntryTest,
                         ::testing::Values(DamagedEntryCase{L"badcrc", false}, DamagedEntryCase{L"badcrc", true},
                                           DamagedEntryCase{L"badcrc-large", false},
                                           DamagedEntryCase{L"badcrc-large", true}));

// Each hostile archive starts with a harmless entry; its second entry names a place outside the
// target folder or a name Windows would not keep.
class HostileZipTest : public ZipExtractionTest, public ::testing::WithParamInterface<const wchar_t*> {};

TEST_P(HostileZipTest, IsRefusedBeforeAnythingIsWritten)
{
    // Each archive is named hostile-<name>. A -2 with an empty target shows that even the harmless
    // first entry was not written, so all names are checked before any data is written.
    EXPECT_EQ(-2, Extract(std::wstring(L"hostile-") + GetParam()));
    EXPECT_TRUE(TestSupport::FolderNames(target_).empty());
    const std::vector<std::wstring> beside = TestSupport::FolderNames(parent_);
    // The target folder itself is made, and it is the only name in parent_, so nothing escaped one
    // level up.
    ASSERT_EQ(1u, beside.size());
    EXPECT_EQ(L"target", beside[0]);
    // The scratch folder holds only parent, so nothing escaped two levels up either.
    EXPECT_EQ(1u, TestSupport::FolderNames(scratch_.Path()).size());
    // Absolute and drive-relative names could land at a drive root, so the roots of C:, Z: and the
    // current drive are searched for any name containing "evil".
    for (const wchar_t* root : {L"C:\\", L"Z:\\", L"\\"}) {
        for (const std::wstring& name : TestSupport::FolderNames(root))
            EXPECT_EQ(std::wstring::npos, name.find(L"evil")) << root << name;
    }
}

INSTANTIATE_TEST_SUITE_P(Names, HostileZipTest,
                         ::testing::Values(L"dotdot", L"dotdotinner", L"dotdotback", L"absolute", L"absoluteback",
                                           L"drive", L"driverelative", L"unc", L"dotsonly", L"stream", L"control",
                                           L"device", L"trailingspace", L"folderescape", L"zero"));

TEST(ZipEntryPathTest, SeparatorsBecomeBackslashesAndTrailingOneMarksAFolder)
{
    std::wstring relative;
    bool folder = true;
    // Both kinds of separator become backslashes, and a name without a trailing separator is a
    // file.
    ASSERT_TRUE(PermissionManager::ToRelativeEntryPath(L"a/b\\c.txt", relative, folder));
    EXPECT_EQ(L"a\\b\\c.txt", relative);
    EXPECT_FALSE(folder);
    // A trailing slash marks a folder and is dropped from the relative path.
    ASSERT_TRUE(PermissionManager::ToRelativeEntryPath(L"a/b/", relative, folder));
    EXPECT_EQ(L"a\\b", relative);
    EXPECT_TRUE(folder);
    // A leading dot or dots inside a name are accepted; only whole "." and ".." segments are
    // refused.
    ASSERT_TRUE(PermissionManager::ToRelativeEntryPath(L".hidden/cone.d/x..y", relative, folder));
    EXPECT_EQ(L".hidden\\cone.d\\x..y", relative);
}

TEST(ZipEntryPathTest, UnsafeNamesAreRefused)
{
    // The refused names are: empty and root-only names, "." and ".." segments, drive-relative and
    // UNC forms, empty segments, a trailing dot or space, device names in any letter case or with
    // an extension, control characters, and the characters forbidden in Windows names.
    const wchar_t* const names[] = {L"",        L"/",           L"../x",   L"a/../../x", L"a/./b",   L"..",
                                    L"C:x",     L"\\\\s\\x",   L"a//b",   L"x.",        L"x ",      L"nul",
                                    L"LPT1.txt", L"Com9",       L"a\tb",   L"a|b",       L"a?b",     L"a*b",
                                    L"a\"b",    L"a<b",        L"a>b",    L"//"};
    for (const wchar_t* name : names) {
        std::wstring relative;
        bool folder = false;
        EXPECT_FALSE(PermissionManager::ToRelativeEntryPath(name, relative, folder)) << name;
    }
    std::wstring relative;
    bool folder = false;
    // 255 characters pass and 256 fail, so the longest name accepted is 255 characters.
    EXPECT_FALSE(PermissionManager::ToRelativeEntryPath(std::wstring(256, L'a'), relative, folder));
    EXPECT_TRUE(PermissionManager::ToRelativeEntryPath(std::wstring(255, L'a'), relative, folder));
}

} // namespace
