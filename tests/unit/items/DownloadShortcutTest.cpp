// Shortcuts made in the real (Wine) shell folders and read back through the shell's link
// object, and their place in the installation sequence.
#include "items/DownloadShortcut.h"
#include "items/UpdateItems.h"

#include "ItemsTestSupport.h"
#include "common/Text.h"
#include "support/TestFiles.h"

#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using ItemsTest::Escaped;
using ItemsTest::LogWatch;
using ItemsTest::ParseInto;

const wchar_t kTestKey[] = L"Software\\Norvane Tests\\ShortcutSequence";

std::wstring SpecialFolder(int code)
{
    wchar_t path[MAX_PATH] = {};
    ::SHGetSpecialFolderPathW(nullptr, path, code, FALSE);
    return path;
}

// What a saved link holds, as the shell reads it back.
struct LinkProperties {
    std::wstring target;
    std::wstring description;
    std::wstring iconSource;
    int iconIndex = -1;
};

bool ReadLink(const std::wstring& path, LinkProperties& properties)
{
    Common::ComPtr<IShellLinkW> link;
    if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                  reinterpret_cast<void**>(link.Address()))))
        return false;
    Common::ComPtr<IPersistFile> file;
    if (FAILED(link.QueryInterface(IID_IPersistFile, file)) || FAILED(file->Load(path.c_str(), STGM_READ)))
        return false;
    wchar_t text[MAX_PATH] = {};
    if (FAILED(link->GetPath(text, MAX_PATH, nullptr, SLGP_RAWPATH)))
        return false;
    properties.target = text;
    text[0] = L'\0';
    link->GetDescription(text, MAX_PATH);
    properties.description = text;
    text[0] = L'\0';
    link->GetIconLocation(text, MAX_PATH, &properties.iconIndex);
    properties.iconSource = text;
    return true;
}

std::wstring Shortcut(const std::wstring& name, const std::wstring& target, const std::wstring& attributes = L"")
{
    return L"<File Name=\"" + Escaped(name) + L"\" Target=\"" + Escaped(target) + L"\"" + attributes + L"/>";
}

// Links named after this test program and removed afterwards: the desktop and start menu are
// the prefix's own, shared with every other test.
class ShortcutTest : public ::testing::Test {
protected:
    ShortcutTest()
        : unique_(std::to_wstring(::GetCurrentProcessId())),
          desktopLink_(SpecialFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Norvane Test " + unique_ + L".lnk"),
          menuFolder_(SpecialFolder(CSIDL_STARTMENU) + L"\\Norvane Tests " + unique_),
          menuLink_(menuFolder_ + L"\\Tool.lnk"),
          target_(folder_ / L"Tool.exe")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(::CreateDirectoryW(menuFolder_.c_str(), nullptr));
        ASSERT_TRUE(TestSupport::WriteBytes(target_, "not really a program"));
    }

    void TearDown() override
    {
        ::DeleteFileW(desktopLink_.c_str());
        ::DeleteFileW(menuLink_.c_str());
        ::RemoveDirectoryW(menuFolder_.c_str());
    }

    Common::ComApartment apartment_;
    TestSupport::ScratchFolder folder_;
    std::wstring unique_;
    std::wstring desktopLink_;
    std::wstring menuFolder_;
    std::wstring menuLink_;
    std::wstring target_;
    DownloadShortcut shortcuts_;
};

TEST_F(ShortcutTest, LinksOnTheDesktopAndInAStartMenuFolderHoldTargetDescriptionAndIcon)
{
    ASSERT_TRUE(ParseInto(shortcuts_,
        L"<Shortcut><Directory Name=\"&lt;Desktop>\">" +
        Shortcut(L"Norvane Test " + unique_ + L".lnk", target_, L" Description=\"Starts the tool\"") +
        L"</Directory><Directory Name=\"&lt;StartMenu>\"><Directory Name=\"Norvane Tests " + unique_ + L"\">" +
        Shortcut(L"Tool.lnk", target_, L" IconSource=\"&lt;SystemDir>\\shell32.dll\" IconIndex=\"7\"") +
        L"</Directory></Directory></Shortcut>"));
    LogWatch watch;
    EXPECT_TRUE(shortcuts_.ProcessItems(L""));
    EXPECT_EQ(L"\tCreated shortcut:\t" + desktopLink_ + L"\r\n\tCreated shortcut:\t" + menuLink_ + L"\r\n",
              watch.Added());

    LinkProperties desktop;
    ASSERT_TRUE(ReadLink(desktopLink_, desktop));
    EXPECT_TRUE(Common::EqualsOrdinalIgnoringCase(target_, desktop.target)) << desktop.target;
    EXPECT_EQ(L"Starts the tool", desktop.description);
    EXPECT_EQ(L"", desktop.iconSource);
    LinkProperties menu;
    ASSERT_TRUE(ReadLink(menuLink_, menu));
    EXPECT_TRUE(Common::EqualsOrdinalIgnoringCase(target_, menu.target)) << menu.target;
    EXPECT_EQ(L"", menu.description);
    EXPECT_TRUE(Common::EqualsOrdinalIgnoringCase(SpecialFolder(CSIDL_SYSTEM) + L"\\shell32.dll", menu.iconSource))
        << menu.iconSource;
    EXPECT_EQ(7, menu.iconIndex);
}

TEST_F(ShortcutTest, ATargetThatDoesNotExistIsAccepted)
{
    const std::wstring missing = folder_ / L"Not There.exe";
    ASSERT_TRUE(ParseInto(shortcuts_, L"<Shortcut><Directory Name=\"" + Escaped(menuFolder_) + L"\">" +
                                          Shortcut(L"Tool.lnk", missing) + L"</Directory></Shortcut>"));
    EXPECT_TRUE(shortcuts_.ProcessItems(L""));
    LinkProperties menu;
    ASSERT_TRUE(ReadLink(menuLink_, menu));
    EXPECT_TRUE(Common::EqualsOrdinalIgnoringCase(missing, menu.target)) << menu.target;
}

TEST_F(ShortcutTest, AnEmptyIconSourceSetsNoIconEvenWithAnIndex)
{
    ASSERT_TRUE(ParseInto(shortcuts_, L"<Shortcut><Directory Name=\"" + Escaped(menuFolder_) + L"\">" +
                                          Shortcut(L"Tool.lnk", target_, L" IconSource=\"\" IconIndex=\"5\"") +
                                          L"</Directory></Shortcut>"));
    EXPECT_TRUE(shortcuts_.ProcessItems(L""));
    LinkProperties menu;
    ASSERT_TRUE(ReadLink(menuLink_, menu));
    EXPECT_EQ(L"", menu.iconSource);
    EXPECT_EQ(0, menu.iconIndex);
}

TEST_F(ShortcutTest, ALinkInAMissingFolderFailsAndEndsTheStep)
{
    const std::wstring missingFolder = menuFolder_ + L"\\Not There";
    ASSERT_TRUE(ParseInto(shortcuts_, L"<Shortcut><Directory Name=\"" + Escaped(missingFolder) + L"\">" +
                                          Shortcut(L"Lost.lnk", target_) + L"</Directory><Directory Name=\"" +
                                          Escaped(menuFolder_) + L"\">" + Shortcut(L"Tool.lnk", target_) +
                                          L"</Directory></Shortcut>"));
    LogWatch watch;
    EXPECT_FALSE(shortcuts_.ProcessItems(L""));
    const std::wstring added = watch.Added();
    EXPECT_EQ(0u, added.find(L"\tUnable to save link:\t")) << added;
    const std::wstring last = L"\tUnable to create shortcut:\t" + missingFolder + L"\\Lost.lnk\r\n";
    ASSERT_GE(added.size(), last.size());
    EXPECT_EQ(last, added.substr(added.size() - last.size())) << added;
    EXPECT_FALSE(TestSupport::Exists(missingFolder)) << "the folder of a link is not created";
    EXPECT_FALSE(TestSupport::Exists(menuLink_)) << "later shortcuts are not created";
}

// The whole installation: files, shortcuts and, only when both succeeded, the registry.
class InstallSequenceTest : public ShortcutTest {
protected:
    void SetUp() override
    {
        ShortcutTest::SetUp();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
        ASSERT_TRUE(::CreateDirectoryW(download_.c_str(), nullptr));
        items_.FileList().SetDownloadFolder(download_);
    }

    void TearDown() override
    {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kTestKey);
        ShortcutTest::TearDown();
    }

    void Parse(const std::wstring& shortcutFolder)
    {
        const std::wstring markup =
            L"<Norvane><Shortcut><Directory Name=\"" + Escaped(shortcutFolder) + L"\">" + Shortcut(L"Tool.lnk", target_) +
            L"</Directory></Shortcut><Registry><Key Name=\"HKEY_CURRENT_USER\\" + std::wstring(kTestKey) +
            L"\"><Value Name=\"Applied\" Action=\"Add REG_SZ yes\"/></Key></Registry></Norvane>";
        const Common::ComPtr<IXMLDOMDocument> document = ItemsTest::ParseDocument(markup);
        ASSERT_TRUE(document);
        ASSERT_TRUE(items_.ParseAllSections(document.Get()));
    }

    static bool RegistryApplied()
    {
        wchar_t value[16] = {};
        DWORD size = sizeof value;
        return ::RegGetValueW(HKEY_CURRENT_USER, kTestKey, L"Applied", RRF_RT_REG_SZ, nullptr, value, &size) ==
                   ERROR_SUCCESS &&
               std::wstring(value) == L"yes";
    }

    std::wstring download_ = folder_ / L"NorvaneFiles";
    UpdateItems items_;
};

TEST_F(InstallSequenceTest, ShortcutsComeAfterTheFilesAndBeforeTheRegistry)
{
    Parse(menuFolder_);
    LogWatch watch;
    EXPECT_TRUE(items_.InstallUpdate());
    const std::wstring added = watch.Added();
    const std::wstring::size_type files = added.find(L"\tMoving files to directories\r\n");
    const std::wstring::size_type shortcut = added.find(L"\tCreated shortcut:\t" + menuLink_ + L"\r\n");
    const std::wstring::size_type registry = added.find(L"\tUpdated registry:\t");
    const std::wstring::size_type success = added.find(L"Update was successful!\r\n");
    ASSERT_NE(std::wstring::npos, success) << added;
    EXPECT_LT(files, shortcut) << added;
    EXPECT_LT(shortcut, registry) << added;
    EXPECT_LT(registry, success) << added;
    EXPECT_TRUE(RegistryApplied());
}

TEST_F(InstallSequenceTest, AFailedShortcutSkipsTheRegistryAndFailsTheUpdate)
{
    Parse(menuFolder_ + L"\\Not There");
    LogWatch watch;
    EXPECT_FALSE(items_.InstallUpdate());
    const std::wstring added = watch.Added();
    EXPECT_NE(std::wstring::npos, added.find(L"\tUnable to create shortcut:\t")) << added;
    EXPECT_NE(std::wstring::npos,
              added.find(L"\tShortcuts were not created: registry changes skipped, update not completed\r\n"))
        << added;
    EXPECT_EQ(std::wstring::npos, added.find(L"Update was successful!")) << added;
    EXPECT_FALSE(RegistryApplied());
}

} // namespace
