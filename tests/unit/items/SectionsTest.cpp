/*
 * Exercises the service, registry and shortcut sections by parsing markup through
 * ItemsTest::ParseInto and reading back the entries each section collects. Services take their
 * phase from the enclosing RunAt element. Registry values take the path built from the Key
 * elements around them. Shortcut paths have their directory tags replaced by special folder paths.
 * The fixture keeps COM initialised for each test, since parsing goes through MSXML documents, and
 * LogWatch checks the lines a section writes while parsing or processing.
 */
#include "items/DownloadRegistry.h"
#include "items/DownloadService.h"
#include "items/DownloadShortcut.h"

#include "ItemsTestSupport.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ItemsTest::LogWatch;
using ItemsTest::ParseInto;

// This is the expected expansion of a tag, asked of the shell directly; a failed lookup leaves the
// path empty.
std::wstring SpecialFolder(int code)
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, path, code, FALSE);
    return path;
}

class SectionsTest : public ::testing::Test {
protected:
    Common::ComApartment apartment_;
};

TEST_F(SectionsTest, ServiceActionsCarryTheirPhase)
{
    DownloadService services;
    LogWatch watch;
    ASSERT_TRUE(ParseInto(services,
                          L"<ServiceManager><RunAt Name=\"OnUpdateFilesReadyScreen\"><Execute Name=\"Spooler\" Action=\"Stop\"/>"
                          L"</RunAt><RunAt><Execute Name=\"lost\" Action=\"start\"/></RunAt>"
                          L"<Execute Name=\"outside\" Action=\"start\"/>"
                          L"<RunAt Name=\"OnUpdateProcessComplete\"><Execute Name=\"Spooler\" Action=\"restart\"/></RunAt>"
                          L"</ServiceManager>"));
    // Three entries remain: the Execute under a RunAt with no Name is dropped and logged. The two
    // RunAt entries come first in document order, and the Execute directly under ServiceManager
    // comes last with an empty phase.
    ASSERT_EQ(3u, services.Entries().size());
    EXPECT_EQ(L"Spooler", services.Entries()[0].serviceName);
    // The action text is kept as written, with its case, and is not normalised.
    EXPECT_EQ(L"Stop", services.Entries()[0].action);
    EXPECT_EQ(L"OnUpdateFilesReadyScreen", services.Entries()[0].phase);
    EXPECT_EQ(L"OnUpdateProcessComplete", services.Entries()[1].phase);
    EXPECT_EQ(L"outside", services.Entries()[2].serviceName);
    EXPECT_EQ(L"", services.Entries()[2].phase);
    EXPECT_EQ(L"\tPhase not found for a service execution item. Item ignored.\r\n", watch.Added());
}

TEST_F(SectionsTest, RegistryValuesFollowTheValuesOfTheirSubKeys)
{
    DownloadRegistry registry;
    ASSERT_TRUE(ParseInto(registry,
                          L"<Registry><Key Name=\"HKEY_CURRENT_USER\"><Key Name=\"Software\"><Key Name=\"Norvane\">"
                          L"<Value Name=\"(Default)\" Action=\"Add REG_SZ word\"/></Key>"
                          L"<Value Name=\"v1\" Action=\"Delete\"/></Key><Key><Value Name=\"lost\"/></Key>"
                          L"<Value Name=\"v2\" Action=\"Create\"/></Key></Registry>"));
    struct Expected { const wchar_t* key; const wchar_t* action; const wchar_t* value; };
    // Each Value takes the backslash-joined path of the Key elements that enclose it, so v1, which
    // follows the innermost Key, gets HKEY_CURRENT_USER\Software. The Key without a Name and its
    // value produce no entry, which the count of three confirms.
    const Expected expected[] = {
        {L"HKEY_CURRENT_USER\\Software\\Norvane", L"Add REG_SZ word", L"(Default)"},
        {L"HKEY_CURRENT_USER\\Software", L"Delete", L"v1"},
        {L"HKEY_CURRENT_USER", L"Create", L"v2"},
    };
    ASSERT_EQ(3u, registry.Entries().size());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(expected[i].key, registry.Entries()[i].keyPath) << i;
        EXPECT_EQ(expected[i].action, registry.Entries()[i].action) << i;
        EXPECT_EQ(expected[i].value, registry.Entries()[i].valueName) << i;
    }
}

TEST_F(SectionsTest, ShortcutPathsHaveTheirTagsTranslated)
{
    DownloadShortcut shortcuts;
    ASSERT_TRUE(ParseInto(shortcuts,
                          L"<Shortcut><Directory Name=\"&lt;Desktop>\"><Directory Name=\"Tools\">"
                          L"<File Name=\"Tool.lnk\" Target=\"&lt;WinDir>\\notepad.exe\" IconSource=\"&lt;SystemDir>\\shell32.dll\""
                          L" IconIndex=\"3\" Description=\"A tool\"/></Directory>"
                          L"<File Name=\"App.lnk\" Target=\"C:\\App\\app.exe\" IconIndex=\"\"/></Directory></Shortcut>"));
    ASSERT_EQ(2u, shortcuts.Entries().size());
    const ShortcutEntry& tool = shortcuts.Entries()[0];
    // The <Desktop> tag and the nested Tools directory combine into the link's folder. Tags inside
    // Target and IconSource are translated too.
    EXPECT_EQ(SpecialFolder(CSIDL_DESKTOP) + L"\\Tools\\Tool.lnk", tool.linkPath);
    EXPECT_EQ(SpecialFolder(CSIDL_WINDOWS) + L"\\notepad.exe", tool.target);
    EXPECT_EQ(SpecialFolder(CSIDL_SYSTEM) + L"\\shell32.dll", tool.iconSource);
    EXPECT_EQ(3, tool.iconIndex);
    EXPECT_EQ(L"A tool", tool.description);
    const ShortcutEntry& app = shortcuts.Entries()[1];
    EXPECT_EQ(SpecialFolder(CSIDL_DESKTOP) + L"\\App.lnk", app.linkPath);
    EXPECT_EQ(L"", app.iconSource);
    // An empty IconIndex reads as 0, and an absent IconSource stays empty.
    EXPECT_EQ(0, app.iconIndex);
}

// A translator that fails every tag by returning empty text.
std::wstring NoFolder(const std::wstring&)
{
    return std::wstring();
}

TEST_F(SectionsTest, AFailingShortcutTagStopsTheShortcutSection)
{
    DownloadShortcut shortcuts;
    shortcuts.SetTagTranslator(NoFolder);
    LogWatch watch;
    EXPECT_FALSE(ParseInto(shortcuts, L"<Shortcut><Directory Name=\"&lt;Desktop>\"><File Name=\"a.lnk\"/></Directory>"
                                      L"<File Name=\"b.lnk\"/></Shortcut>"));
    // The first failing Directory tag ends the whole section: ParseInto returns false and no entry
    // survives, not even b.lnk outside the directory. One line naming the tag is logged.
    EXPECT_TRUE(shortcuts.Entries().empty());
    EXPECT_EQ(L"\tDirectory tag translation failed:\t<Desktop>\r\n", watch.Added());
}

TEST_F(SectionsTest, EmptyServiceAndShortcutSectionsSucceedWithNothingToDo)
{
    DownloadService services;
    DownloadShortcut shortcuts;
    ASSERT_TRUE(ParseInto(services, L"<ServiceManager/>"));
    ASSERT_TRUE(ParseInto(shortcuts, L"<Shortcut/>"));
    // The watch starts after parsing, so the check covers only ProcessItems, which must succeed
    // and log nothing for empty sections.
    LogWatch watch;
    EXPECT_TRUE(services.ProcessItems(L"OnWelcomeScreen"));
    EXPECT_TRUE(shortcuts.ProcessItems(L""));
    EXPECT_EQ(L"", watch.Added());
}

} // namespace
