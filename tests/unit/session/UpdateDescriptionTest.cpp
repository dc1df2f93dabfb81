/*
 * Tests the update description reader by parsing markup through the fixture's Parse and calling
 * UpdateDescription's security code check, description processing and update type reader. Most
 * tests judge the result by the process log text written since a mark, either the fixture's mark_
 * or a fresh TestSupport::LogMark taken inside a loop. Version and mode tests set the shared
 * globals g_statusFile and g_runSettings before each case, and read back g_statusFile and
 * g_screenTexts afterwards, because the code under test reports through them.
 */
#include "DescriptionFixture.h"

#include "common/FixedText.h"
#include "common/Xml.h"
#include "record/ConfigRecord.h"
#include "session/Norvane.h"
#include "base/RunSettings.h"
#include "base/ScreenTexts.h"
#include "base/StatusFile.h"
#include "session/UpdateDescription.h"
#include "support/ProcessLog.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

using SessionTest::DescriptionTest;
using SessionTest::Parse;
using SessionTest::Signed;

namespace {

// The signed markup the security code tests start from; each test derives variants by replacing
// text, with Reason placed after SecureCode to probe what lies outside the covered text.
const wchar_t kSignedMarkup[] =
    L"<Norvane release=\"7\">\r\n"
    L"  <UpdateVersion>2.0</UpdateVersion>\r\n"
    L"  <Welcome>Hello &amp; welcome</Welcome>\r\n"
    L"  <SecureCode>SIGNATURE</SecureCode>\r\n"
    L"  <Reason>after the code</Reason>\r\n"
    L"</Norvane>";

// Exact log lines the check writes; kMismatch opens with a blank line, so it follows
// kCheckRequired directly in the expected text.
const wchar_t kCheckRequired[] = L"\tSecurity code checking required\r\n";
const wchar_t kDerivedCorrectly[] = L"\tSecurity code detected and derived correctly\r\n";
const wchar_t kMismatch[] =
    L"\r\nThe security code of the update XML file does not match the expected value, possibly due to "
    L"file tampering. Update will terminate.\r\n";

// Replaces only the first occurrence. A missing target records a non-fatal failure and returns the
// text unchanged, so a mistyped fixture string is reported instead of quietly testing the
// unchanged markup, which would make the EXPECT_TRUE cases pass for the wrong reason.
std::wstring Replaced(std::wstring text, const std::wstring& what, const std::wstring& with)
{
    const std::wstring::size_type at = text.find(what);
    EXPECT_NE(std::wstring::npos, at) << "fixture text not found";
    if (at != std::wstring::npos)
        text.replace(at, what.size(), with);
    return text;
}

class SecureCodeTest : public DescriptionTest {
protected:
    bool Check(const std::wstring& markup)
    {
        return UpdateDescription::CheckSecureCode(Parse(markup).Get());
    }
};

} // namespace

TEST_F(SecureCodeTest, SignedDescriptionPasses)
{
    // The base code is given as hex text; set as "1A2B3C4D" it is also echoed in this form in the
    // mismatch log below.
    SetSecurityCode(L"1A2B3C4D");
    EXPECT_TRUE(Check(Signed(kSignedMarkup, 0x1A2B3C4D)));
    // A passing check writes exactly these two lines and nothing else.
    EXPECT_EQ(std::wstring(kCheckRequired) + kDerivedCorrectly, TestSupport::LogTextSince(mark_));
}

TEST_F(SecureCodeTest, WhitespaceBetweenElementsAndTextAfterTheCodeAreNotCovered)
{
    // Lower-case hex is accepted for the same code 0x1A2B3C4D.
    SetSecurityCode(L"1a2b3c4d");
    const std::wstring markup = Signed(kSignedMarkup, 0x1A2B3C4D);
    // Turns CRLF plus two spaces into LF plus two tabs before Welcome, and into three spaces
    // before SecureCode; the check still passes.
    EXPECT_TRUE(Check(Replaced(Replaced(markup, L"\r\n  <Welcome>", L"\n\t\t<Welcome>"), L"\r\n  <SecureCode>",
                               L"   <SecureCode>")));
    // Text inside Reason, which follows SecureCode, is changed and the check still passes.
    EXPECT_TRUE(Check(Replaced(markup, L"after the code", L"changed after the code")));
}

TEST_F(SecureCodeTest, ChangesToCoveredTextFail)
{
    SetSecurityCode(L"1A2B3C4D");
    const std::wstring markup = Signed(kSignedMarkup, 0x1A2B3C4D);
    // One change each to element text, to text next to an entity (case of one letter) and to an
    // attribute value; every one must make the check fail.
    const struct {
        const wchar_t* what;
        const wchar_t* with;
    } changes[] = {
        {L"<UpdateVersion>2.0<", L"<UpdateVersion>2.1<"},
        {L"Hello &amp; welcome", L"Hello &amp; Welcome"},
        {L"release=\"7\"", L"release=\"8\""},
    };
    for (const auto& change : changes) {
        const std::size_t mark = TestSupport::LogMark();
        EXPECT_FALSE(Check(Replaced(markup, change.what, change.with))) << std::wstring(change.with).size();
        const std::wstring log = TestSupport::LogTextSince(mark);
        // find returning 0 means the log starts with this prefix; the code values after "Security
        // code:" depend on the signature, so only their labels are compared.
        EXPECT_EQ(0u, log.find(std::wstring(kCheckRequired) + kMismatch + L"\tBase security code:\t1A2B3C4D\r\n"
                               L"\tSecurity code:\t"))
            << std::string(log.begin(), log.end());
        EXPECT_NE(std::wstring::npos, log.find(L"\r\n\tDerived code:\t"));
    }
}

TEST_F(SecureCodeTest, TheLastSecureCodeEndsTheCoveredText)
{
    // Base "10" against two SecureCode elements holding 0, so every variant fails and its log
    // carries a derived code that can be compared.
    SetSecurityCode(L"10");
    const std::wstring twice = L"<Norvane><A>1</A><SecureCode>0</SecureCode><B>2</B><SecureCode>0</SecureCode>"
                               L"<C>3</C></Norvane>";
    // What the check derived, from the log of a failed check.
    auto derived = [this](const std::wstring& markup) {
        const std::size_t mark = TestSupport::LogMark();
        EXPECT_FALSE(Check(markup));
        const std::wstring log = TestSupport::LogTextSince(mark);
        const std::wstring::size_type at = log.find(L"\tDerived code:\t");
        return at == std::wstring::npos ? std::wstring() : log.substr(at);
    };
    const std::wstring original = derived(twice);
    // Stops here if nothing was derived, so the comparisons below never compare two empty strings.
    ASSERT_FALSE(original.empty());
    EXPECT_NE(original, derived(Replaced(twice, L"<B>2</B>", L"<B>4</B>"))); // between the two: covered
    EXPECT_EQ(original, derived(Replaced(twice, L"<C>3</C>", L"<C>5</C>"))); // after the last: not covered
}

TEST_F(SecureCodeTest, WithoutABaseCodeOrElement)
{
    const std::wstring unsignedMarkup = L"<Norvane><UpdateVersion>2.0</UpdateVersion></Norvane>";
    // No base code and no SecureCode element: the check passes and writes nothing.
    EXPECT_TRUE(Check(unsignedMarkup));
    EXPECT_EQ(std::wstring(), TestSupport::LogTextSince(mark_));

    // A description that carries a code is checked even by a client without one (base 0).
    EXPECT_TRUE(Check(Signed(kSignedMarkup, 0)));
    // With no base code set the expected value is 0, so the markup signed with 5 fails.
    EXPECT_FALSE(Check(Signed(kSignedMarkup, 5)));

    SetSecurityCode(L"5");
    // A fresh mark, because the checks above already wrote to the log.
    const std::size_t mark = TestSupport::LogMark();
    EXPECT_FALSE(Check(unsignedMarkup));
    EXPECT_EQ(L"\r\nSerious error! The update client was built with a security code, but the update XML file "
              L"does not specify the SecureCode branch. Exiting.\r\n",
              TestSupport::LogTextSince(mark));
}

namespace {

class ProcessDescriptionTest : public DescriptionTest {
protected:
    // Parses the markup and hands the document to ProcessDescription; Log reads from the fixture's
    // mark.
    bool Process(const std::wstring& markup)
    {
        return UpdateDescription::ProcessDescription(Parse(markup).Get());
    }
    std::wstring Log() const { return TestSupport::LogTextSince(mark_); }
};

const wchar_t kNotFound[] = L"\r\nXML update file not found or is corrupt\r\n";

} // namespace

TEST_F(ProcessDescriptionTest, WhatIsNotADescriptionIsRefusedWithItsText)
{
    const struct {
        const wchar_t* markup;
        std::wstring log;
    } cases[] = {
        {L"<html><body><h1>404 Not Found</h1></body></html>", std::wstring(kNotFound) + L"\t404 Not Found\r\n\t\r\n"},
        {L"not xml at all", kNotFound},
        {L"<Update><Norvane/></Update>", kNotFound},
        {L"<norvane/>", kNotFound},             // names are case-sensitive
        {L"<x>short</x>", kNotFound},           // five characters or fewer say nothing
        {L"<x>longer</x>", std::wstring(kNotFound) + L"\tlonger\r\n\t\r\n"},
        // A document type could pull local files or other servers into the text: refused unread.
        {L"<!DOCTYPE Norvane [<!ENTITY e \"entity text\">]><Norvane><UpdateVersion>&e;</UpdateVersion></Norvane>",
         kNotFound},
        {L"<!DOCTYPE Norvane><Norvane><UpdateVersion>2.0</UpdateVersion></Norvane>", kNotFound},
    };
    // Each case takes its own mark, so the expected text covers only that case's output.
    for (const auto& c : cases) {
        const std::size_t mark = TestSupport::LogMark();
        EXPECT_FALSE(Process(c.markup));
        EXPECT_EQ(c.log, TestSupport::LogTextSince(mark)) << std::wstring(c.markup).size();
    }
}

TEST_F(ProcessDescriptionTest, AnErrorPageIsShortenedTo256Characters)
{
    const std::wstring page(1000, L'x');
    EXPECT_FALSE(Process(L"<html>" + page + L"</html>"));
    // 1000 characters of page text are cut to the first 256 in the log.
    EXPECT_EQ(std::wstring(kNotFound) + L"\t" + page.substr(0, 256) + L"\r\n\t\r\n", Log());
}

TEST_F(ProcessDescriptionTest, VersionCheck)
{
    const struct {
        const wchar_t* current;
        const wchar_t* remote;
        bool newer;
    } cases[] = {
        {L"1.2.9", L"1.2.10", true},
        {L"1.2.0.0", L"1.2", false},
        {L"1.9.9.9", L"1.10", true},
        {L"1.2", L"1.2.x", false},
        {L"2.0", L"1.9", false},
        {L"1.0", L"", false},
    };
    for (const auto& c : cases) {
        g_statusFile.SetCurrentVersion(c.current);
        const std::size_t mark = TestSupport::LogMark();
        // The result is ignored; the log tells whether processing went on ("Processing...") or
        // stopped.
        Process(std::wstring(L"<Norvane><UpdateVersion>") + c.remote + L"</UpdateVersion></Norvane>");
        const std::wstring expected = std::wstring(L"\r\nChecking requirement for update\r\n\tCurrent version:\t") +
                                      c.current + L"\r\n\tRemote version :\t" + c.remote + L"\r\n" +
                                      (c.newer ? L"\r\nProcessing...\r\n" : L"\tA software update is not available\r\n");
        EXPECT_EQ(expected, TestSupport::LogTextSince(mark)) << std::wstring(c.remote).size();
        // Whatever the outcome, the remote version is recorded and the current one is left as it
        // was.
        EXPECT_EQ(c.remote, g_statusFile.RemoteVersion());
        EXPECT_EQ(c.current, g_statusFile.CurrentVersion());
    }
}

TEST_F(ProcessDescriptionTest, WithoutAKnownVersionTheInbuiltOneOrTheApplicationsNewerOneCounts)
{
    // The main application of these tests is the client program beside them, version 1.0.0.1.
    ASSERT_EQ(L"norvaneclient.exe", g_runSettings.MainApplicationName());
    SetInbuiltVersion(L"1.0");
    g_statusFile.SetCurrentVersion(L"0");
    Process(L"<Norvane><UpdateVersion>1.0.0.1</UpdateVersion></Norvane>");
    EXPECT_EQ(L"\t\r\n\tInbuilt version is 1.0, but norvaneclient.exe version is 1.0.0.1.\r\n"
              L"\tAssuming current application version should be 1.0.0.1.\r\n"
              L"\r\nChecking requirement for update\r\n\tCurrent version:\t1.0.0.1\r\n"
              L"\tRemote version :\t1.0.0.1\r\n\tA software update is not available\r\n",
              Log());
    EXPECT_EQ(L"1.0.0.1", g_statusFile.CurrentVersion());

    SetInbuiltVersion(L"3.0");
    g_statusFile.SetCurrentVersion(L"");
    const std::size_t mark = TestSupport::LogMark();
    Process(L"<Norvane><UpdateVersion>3.1</UpdateVersion></Norvane>");
    EXPECT_EQ(0u, TestSupport::LogTextSince(mark).find(L"\r\nChecking requirement for update\r\n\tCurrent "
                                                       L"version:\t3.0\r\n"));
    EXPECT_EQ(L"3.0", g_statusFile.CurrentVersion());
}

TEST_F(ProcessDescriptionTest, ScreenTextsAreReadEvenWithoutAnUpdate)
{
    g_statusFile.SetCurrentVersion(L"5.0");
    // Remote 4.0 is older than 5.0, so Process returns false, yet every screen text is read.
    EXPECT_FALSE(Process(L"<Norvane><UpdateVersion>4.0</UpdateVersion><Welcome>w</Welcome><License>l</License>"
                         L"<Reason>r</Reason><InstallComplete>i</InstallComplete>"
                         L"<UpdateNotNeeded>u</UpdateNotNeeded><SilentFinished>s</SilentFinished></Norvane>"));
    EXPECT_EQ(L"w", g_screenTexts.welcome);
    EXPECT_EQ(L"l", g_screenTexts.license);
    EXPECT_EQ(L"r", g_screenTexts.reason);
    EXPECT_EQ(L"i", g_screenTexts.installComplete);
    EXPECT_EQ(L"u", g_screenTexts.updateNotNeeded);
    EXPECT_EQ(L"s", g_screenTexts.silentFinished);
    // A description without Welcome empties the earlier text, so texts do not carry over between
    // descriptions.
    Process(L"<Norvane><UpdateVersion>4.0</UpdateVersion></Norvane>");
    EXPECT_EQ(L"", g_screenTexts.welcome);
}

TEST_F(ProcessDescriptionTest, UpdateTypeAndRestart)
{
    const struct {
        const wchar_t* type;
        const wchar_t* restart;
        RunMode mode;
        UiMode uiMode;
        RestartMode restartMode;
        int32_t doNotTerminate;
    } cases[] = {
        {L"Silent", L"", Plain, SilentUi, OfferRestart, 0},
        {L"Silent", L"", CheckNow, NormalUi, OfferRestart, 0},             // check-now always shows the wizard
        {L"Critical Silent", L"", CheckBackground, SilentUi, OfferRestart, 0},
        {L"Critical", L"", Plain, CriticalUi, OfferRestart, 0},
        {L"silent", L"", Plain, NormalUi, OfferRestart, 0},                // the type is case-sensitive
        {L"Normal", L"automatic", Plain, NormalUi, RestartAfterUpdate, 0}, // the restart is not
        {L"", L"No Restart", Plain, NormalUi, NeverRestart, 0},
        {L"", L"Do not terminate EXE", Plain, NormalUi, NeverRestart, 1},
        {L"", L"Later", Plain, NormalUi, OfferRestart, 0},
    };
    for (const auto& c : cases) {
        // Resets the globals before each case, so a value set by an earlier case cannot make a
        // later one pass.
        g_runSettings.runMode = c.mode;
        g_runSettings.uiMode = NormalUi;
        g_runSettings.restartMode = OfferRestart;
        g_runSettings.doNotTerminate = 0;
        const Common::ComPtr<IXMLDOMDocument> document =
            Parse(std::wstring(L"<Norvane><UpdateType>") + c.type + L"</UpdateType><Restart>" + c.restart +
                  L"</Restart></Norvane>");
        // ReadUpdateType takes the Norvane element, not the whole document.
        UpdateDescription::ReadUpdateType(Common::SelectNode(document.Get(), L"Norvane").Get());
        EXPECT_EQ(c.uiMode, g_runSettings.uiMode) << std::wstring(c.type).size() << "/" << c.mode;
        EXPECT_EQ(c.restartMode, g_runSettings.restartMode) << std::wstring(c.restart).size();
        EXPECT_EQ(c.doNotTerminate, g_runSettings.doNotTerminate);
    }
}

TEST_F(ProcessDescriptionTest, HostileDescriptionsEndWithoutFiles)
{
    g_statusFile.SetCurrentVersion(L"1.0");
    std::wstring many = L"<Norvane><UpdateVersion>2.0</UpdateVersion><FileList>";
    for (int i = 0; i < 3000; ++i)
        many += L"<File Name=\"f" + std::to_wstring(i) + L".bin\" Size=\"0\"/>";
    many += L"</FileList></Norvane>";
    // Remote 2.0 is newer than current 1.0, so processing reaches the 3000-entry file list and
    // still returns false.
    EXPECT_FALSE(Process(many)); // zero-byte files are never fetched

    const std::wstring huge(2000000, L'A');
    EXPECT_FALSE(Process(L"<Norvane><UpdateVersion>2.0</UpdateVersion><Welcome>" + huge + L"</Welcome></Norvane>"));
    // A two-million-character Welcome is kept in full, not shortened.
    EXPECT_EQ(huge.size(), g_screenTexts.welcome.size());

    std::wstring deep = L"<Norvane><UpdateVersion>2.0</UpdateVersion><FileList>";
    for (int i = 0; i < 500; ++i)
        deep += L"<Directory Name=\"d\">";
    for (int i = 0; i < 500; ++i)
        deep += L"</Directory>";
    deep += L"</FileList></Norvane>";
    // 500 nested Directory elements also end in false.
    EXPECT_FALSE(Process(deep));
    // A version component too large for a 64-bit integer is refused.
    EXPECT_FALSE(Process(L"<Norvane><UpdateVersion>99999999999999999999</UpdateVersion></Norvane>"));
}
