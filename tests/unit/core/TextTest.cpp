/*
 * Checks the text helpers in common/Text.h against tables of inputs and expected answers. The
 * helpers cover three case-ignoring equality tests, exact and case-ignoring prefix tests, a
 * case-ignoring set ordering, ASCII lowering, in-place replacement, ANSI-to-wide conversion, and
 * two ways of cutting a path down to its folder. Each parameterized suite pairs a small row
 * struct, a TEST_P that reads the row through GetParam, and an INSTANTIATE_TEST_SUITE_P holding
 * the rows. The rows act as the specification, and no state passes between tests.
 */
#include "common/Text.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// One row per pair, with the answer of each way of ignoring case side by side, so that a row
// shows where they part.
struct CaseComparison {
    const wchar_t* a;
    const wchar_t* b;
    // Fields are in call order: ordinal is expected from EqualsOrdinalIgnoringCase, invariant from
    // EqualsInvariantIgnoringCase, and ascii from EqualsIgnoringAsciiCase.
    bool ordinal;
    bool invariant;
    bool ascii;
};

// Empty fixture that only gives TEST_P its parameter type.
class CaseComparisonCases : public ::testing::TestWithParam<CaseComparison> {};

TEST_P(CaseComparisonCases, EachWayOfIgnoringCaseGivesItsAnswer)
{
    const CaseComparison& c = GetParam();
    EXPECT_EQ(c.ordinal, Common::EqualsOrdinalIgnoringCase(c.a, c.b));
    EXPECT_EQ(c.invariant, Common::EqualsInvariantIgnoringCase(c.a, c.b));
    EXPECT_EQ(c.ascii, Common::EqualsIgnoringAsciiCase(c.a, c.b));
    // Every one of them is symmetric.
    EXPECT_EQ(c.ordinal, Common::EqualsOrdinalIgnoringCase(c.b, c.a));
    EXPECT_EQ(c.invariant, Common::EqualsInvariantIgnoringCase(c.b, c.a));
    EXPECT_EQ(c.ascii, Common::EqualsIgnoringAsciiCase(c.b, c.a));
}

// The first five rows are equal and the next four are unequal under all three comparisons, so only
// the last three rows tell the functions apart.
INSTANTIATE_TEST_SUITE_P(Pairs, CaseComparisonCases, ::testing::Values(
    CaseComparison{L"", L"", true, true, true},
    CaseComparison{L"True", L"TRUE", true, true, true},
    CaseComparison{L"true", L"True", true, true, true},
    CaseComparison{L"<SystemDir>", L"<systemdir>", true, true, true},
    CaseComparison{L"C:\\Program Files\\App.exe", L"c:\\program files\\APP.EXE", true, true, true},
    CaseComparison{L"Tru", L"True", false, false, false},
    CaseComparison{L"No restart", L"Norestart", false, false, false},
    CaseComparison{L"a\\b", L"A/B", false, false, false},
    CaseComparison{L"COM1", L"COM2", false, false, false},
    // Letters beyond ASCII: the system's tables know their case, the keyword comparison does not.
    CaseComparison{L"\u00C9t\u00E9", L"\u00E9T\u00C9", true, true, false},
    CaseComparison{L"\u0414\u043E\u043C", L"\u0434\u041E\u041C", true, true, false},
    // A soft hyphen is nothing to the linguistic comparison and a character to the others.
    CaseComparison{L"Auto\u00ADmatic", L"automatic", false, true, false}
));

// exact is expected from StartsWith and ignoringCase from StartsWithOrdinalIgnoringCase.
struct PrefixCase {
    const wchar_t* text;
    const wchar_t* prefix;
    bool exact;
    bool ignoringCase;
};

class PrefixCases : public ::testing::TestWithParam<PrefixCase> {};

TEST_P(PrefixCases, StartsWithTheTextOrNot)
{
    const PrefixCase& c = GetParam();
    EXPECT_EQ(c.exact, Common::StartsWith(c.text, c.prefix));
    EXPECT_EQ(c.ignoringCase, Common::StartsWithOrdinalIgnoringCase(c.text, c.prefix));
}

// An empty prefix matches any text, and a prefix longer than the text never matches. In the last
// row, the prefix's closing backslash meets the 's' of "Targets", so a folder prefix written with
// its separator does not match a sibling folder whose name starts the same way.
INSTANTIATE_TEST_SUITE_P(Prefixes, PrefixCases, ::testing::Values(
    PrefixCase{L"testMode /x", L"testMode", true, true},
    PrefixCase{L"testMode", L"testMode", true, true},
    PrefixCase{L"testmode", L"testMode", false, true},
    PrefixCase{L"test", L"testMode", false, false},
    PrefixCase{L"", L"testMode", false, false},
    PrefixCase{L"anything", L"", true, true},
    PrefixCase{L"\\\\server\\share", L"\\\\", true, true},
    PrefixCase{L"\\server", L"\\\\", false, false},
    PrefixCase{L"C:\\Target\\sub\\file.txt", L"c:\\target\\", false, true},
    PrefixCase{L"C:\\Targets\\file.txt", L"C:\\Target\\", false, false}
));

TEST(OrdinalLessIgnoringCase, NamesDifferingInCaseAreOneAndTheOrderIgnoresCase)
{
    // Equivalent names keep the first one inserted. "b.txt" is kept over "B.TXT", and "A.TXT" over
    // "a.txt", which leaves two entries with "A.TXT" sorting first.
    const std::set<std::wstring, Common::OrdinalLessIgnoringCase> names = {L"b.txt", L"A.TXT", L"a.txt", L"B.TXT"};
    ASSERT_EQ(2u, names.size());
    EXPECT_EQ(L"A.TXT", *names.begin());
    // Lookup uses the same comparator, so "b.TxT" finds the stored "b.txt".
    EXPECT_EQ(1u, names.count(L"b.TxT"));
    EXPECT_EQ(0u, names.count(L"c.txt"));
}

TEST(AsciiLowerCase, LowersOnlyAsciiLetters)
{
    EXPECT_EQ(L"permissionsmanagerinstall c:\\tools", Common::AsciiLowerCase(L"PermissionsManagerInstall C:\\Tools"));
    // The accented capital stays as it is while 'Z' becomes 'z'. '@' sits just below 'A' and '['
    // just above 'Z', so both edges of the letter range are checked.
    EXPECT_EQ(L"\u00C9t\u00C9 [z]@", Common::AsciiLowerCase(L"\u00C9T\u00C9 [Z]@"));
    EXPECT_EQ(L"", Common::AsciiLowerCase(L""));
}

struct ReplaceCase {
    const wchar_t* text;
    const wchar_t* what;
    const wchar_t* with;
    const wchar_t* result;
};

class ReplaceAllCases : public ::testing::TestWithParam<ReplaceCase> {};

TEST_P(ReplaceAllCases, ReplacesEveryOccurrenceOnce)
{
    const ReplaceCase& c = GetParam();
    // ReplaceAll edits its argument in place, so the row's text is copied into a modifiable string
    // first.
    std::wstring text = c.text;
    Common::ReplaceAll(text, c.what, c.with);
    EXPECT_EQ(std::wstring(c.result), text);
}

// First row: the text holds two, two, then three backslashes. Pairs are replaced from left to
// right, so the run of three becomes the inserted one plus the leftover one, giving two. Second
// row: an existing "\r\n" still has its '\n' replaced, which yields "\r\r\n".
INSTANTIATE_TEST_SUITE_P(Replacements, ReplaceAllCases, ::testing::Values(
    ReplaceCase{L"C:\\\\a\\\\\\b", L"\\\\", L"\\", L"C:\\a\\\\b"},
    ReplaceCase{L"a\r\nb\nc", L"\n", L"\r\n", L"a\r\r\nb\r\nc"},
    ReplaceCase{L"%Login% and %Login%", L"%Login%", L"me", L"me and me"},
    // The inserted text is not searched again, even when it holds the pattern.
    ReplaceCase{L"aXa", L"a", L"aa", L"aaXaa"},
    ReplaceCase{L"permissionsmanagerinstall", L"permissionsmanager", L"permissionmanager",
                L"permissionmanagerinstall"},
    ReplaceCase{L"unchanged", L"x", L"y", L"unchanged"},
    ReplaceCase{L"gone", L"gone", L"", L""},
    ReplaceCase{L"", L"a", L"b", L""},
    // An empty pattern would match everywhere; it changes nothing.
    ReplaceCase{L"abc", L"", L"x", L"abc"}
));

TEST(FromAnsi, ConvertsEveryByte)
{
    EXPECT_EQ(L"", Common::FromAnsi(""));
    EXPECT_EQ(L"Host-01.example", Common::FromAnsi("Host-01.example"));
    // The bytes are converted to their end, a zero byte included; callers cut where they need.
    EXPECT_EQ(std::wstring(L"a\0b", 3), Common::FromAnsi(std::string("a\0b", 3)));
}

// Shared by both folder suites: the input path and the expected result.
struct FolderCase {
    const wchar_t* path;
    const wchar_t* folder;
};

class FolderOfCases : public ::testing::TestWithParam<FolderCase> {};

TEST_P(FolderOfCases, KeepsTheFolderWithItsSeparator)
{
    EXPECT_EQ(std::wstring(GetParam().folder), Common::FolderOf(GetParam().path));
}

// The folder ends at the last separator of either kind, and that separator is kept. With no
// separator the result is empty.
INSTANTIATE_TEST_SUITE_P(Paths, FolderOfCases, ::testing::Values(
    FolderCase{L"C:\\App\\bin\\client.exe", L"C:\\App\\bin\\"},
    FolderCase{L"C:/App/bin/client.exe", L"C:/App/bin/"},
    FolderCase{L"C:\\App/bin\\client.exe", L"C:\\App/bin\\"},
    FolderCase{L"C:\\App\\bin/client.exe", L"C:\\App\\bin/"},
    FolderCase{L"C:\\App\\", L"C:\\App\\"},
    FolderCase{L"\\\\server\\share\\file", L"\\\\server\\share\\"},
    FolderCase{L"client.exe", L""},
    FolderCase{L"", L""}
));

class HostPathFolderCases : public ::testing::TestWithParam<FolderCase> {};

TEST_P(HostPathFolderCases, DropsTheLastPartAndItsSeparator)
{
    EXPECT_EQ(std::wstring(GetParam().folder), Common::HostPathFolder(GetParam().path));
}

// The last '/' is used when there is one, otherwise the last '\'. Both the part after it and the
// separator are dropped. A path with no separator comes back whole, unlike FolderOf, which returns
// empty.
INSTANTIATE_TEST_SUITE_P(HostPaths, HostPathFolderCases, ::testing::Values(
    FolderCase{L"updates.example.com/app/update.xml", L"updates.example.com/app"},
    FolderCase{L"updates.example.com/update.xml", L"updates.example.com"},
    FolderCase{L"server\\share\\update.xml", L"server\\share"},
    // A "/" wins over a later "\".
    FolderCase{L"host/app\\update.xml", L"host"},
    FolderCase{L"host/app/", L"host/app"},
    FolderCase{L"host", L"host"},
    FolderCase{L"", L""}
));

} // namespace
