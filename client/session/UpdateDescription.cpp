/*
 * Reads the update description once per process, from the selected update server or, in a test
 * run, from a local file, and decides whether it offers files to download. Load caches the first
 * DescriptionResult, and LoadOnce fills that result step by step so that an exception keeps what
 * was already found. ProcessDescription checks the root first, then the security code, then the
 * version. It then hands the document to the item parsers and finally copies the screen texts and
 * update type into the run's globals.
 */
#include "UpdateDescription.h"

#include "SessionMessages.h"
#include "SecureCode.h"
#include "base/ComError.h"
#include "base/FileVersion.h"
#include "base/Log.h"
#include "base/RunSettings.h"
#include "base/ScreenTexts.h"
#include "base/StatusFile.h"
#include "common/FixedText.h"
#include "common/Text.h"
#include "common/Xml.h"
#include "items/DownloadFile.h"
#include "items/UpdateItems.h"
#include "items/Variables.h"
#include "record/ConfigRecord.h"
#include "transfer/ServerSelection.h"

#include <cwchar>
#include <new>
#include <string>

namespace {

Common::ComPtr<IXMLDOMElement> RootElement(IXMLDOMDocument* document)
{
    Common::ComPtr<IXMLDOMElement> root;
    ThrowIfFailed(document->get_documentElement(root.Address()));
    return root;
}

// Replaces up to three "%s" in turn with a, b and c, searching again after each inserted value, so
// a value that itself holds "%s" is left as it is. For example, ("%s-%s", "1", "2") gives "1-2",
// and with a format holding more than three, the extra ones stay.
std::wstring Formatted(const wchar_t* format, const std::wstring& a, const std::wstring& b = std::wstring(),
                       const std::wstring& c = std::wstring())
{
    std::wstring text(format);
    const std::wstring values[] = {a, b, c};
    std::wstring::size_type at = 0;
    for (const std::wstring& value : values) {
        at = text.find(L"%s", at);
        if (at == std::wstring::npos)
            break;
        text.replace(at, 2, value);
        at += value.size();
    }
    return text;
}

bool Contains(const std::wstring& text, const wchar_t* part)
{
    return text.find(part) != std::wstring::npos;
}

// Whatever the server sent instead of a description, such as an error page, shortened.
std::wstring DocumentTextStart(IXMLDOMDocument* document)
{
    std::wstring text = Common::NodeText(document);
    if (text.size() > 256)
        text.resize(256);
    return text;
}

} // namespace

DescriptionResult UpdateDescription::Load(const std::wstring& localPath)
{
    // These statics live for the whole process, so every later call returns the first result with
    // repeated set, whatever localPath it is given.
    static bool attempted = false;
    static DescriptionResult first;
    if (attempted) {
        DescriptionResult again = first;
        again.repeated = true;
        return again;
    }
    attempted = true;
    first = LoadOnce(localPath);
    return first;
}

DescriptionResult UpdateDescription::LoadOnce(const std::wstring& localPath)
{
    // Filled as the look goes on, so that what was found before an error still counts.
    DescriptionResult found;
    try {
        if (g_runSettings.runMode == Test)
            LoadLocal(localPath, found);
        else
            LoadFromServer(found);
    } catch (const ComError& error) {
        g_log.Item(L"Error processing XML", error.Message());
    } catch (...) {
        g_log.Line(L"Unknown error: XML Server cannot be contacted!");
    }
    return found;
}

void UpdateDescription::LoadFromServer(DescriptionResult& found)
{
    int32_t available = 0;
    IFileDownloader* downloader = SelectServer(available);
    if (!downloader) {
        found.giveUp = true;
        return;
    }
    IXMLDOMDocument* document = downloader->LoadDescription();
    if (!document) {
        g_log.Line(L"Unable to load XML configuration. Check that file exists on server (paste address into "
                   L"IE or explorer).");
        found.giveUp = true;
        return;
    }
    found.loaded = true;
    found.filesOffered = ProcessDescription(document);
}

void UpdateDescription::LoadLocal(const std::wstring& localPath, DescriptionResult& found)
{
    // A failure here leaves found with loaded and giveUp both false, so the session does not
    // abandon the update.
    Common::ComPtr<IXMLDOMDocument> document = Common::CreateXmlDocument(L"Microsoft.XMLDOM");
    if (!document) {
        g_log.Heading(L"Error creating XMLDOM");
        return;
    }
    if (!Common::LoadXml(document.Get(), localPath))
        return;
    found.loaded = true;
    found.filesOffered = ProcessDescription(document.Get());
}

bool UpdateDescription::ProcessDescription(IXMLDOMDocument* document)
{
    try {
        const Common::ComPtr<IXMLDOMNode> root = Common::SelectNode(document, L"Norvane");
        if (!root)
            return RejectMissingRoot(document);
        if (!CheckSecureCode(document))
            return false;
        // A description without UpdateVersion skips the version check. One that is not newer still
        // supplies the screen texts but offers no files.
        if (Common::SelectNode(document, L"Norvane/UpdateVersion") && !IsUpdateNewer(root.Get())) {
            ReadScreenTexts(root.Get());
            return false;
        }
        // In a test run the sections are not parsed, and the answer rests on whatever the file
        // list already holds.
        if (g_runSettings.runMode != Test) {
            g_log.Heading(L"Processing...");
            if (!g_updateItems.ParseAllSections(document))
                return false; // the file list has logged why
        }
        ReadScreenTexts(root.Get());
        return !g_updateItems.FileList().Entries().empty();
    } catch (const ComError& error) {
        g_log.Item(L"Error processing XML", error.Message());
    } catch (...) {
        g_log.Line(L"XML processing errors");
    }
    return false;
}

bool UpdateDescription::RejectMissingRoot(IXMLDOMDocument* document)
{
    g_log.Heading(L"XML update file not found or is corrupt");
    const std::wstring text = DocumentTextStart(document);
    if (text.size() > 5) {
        g_log.Line(text);
        g_log.Line(L"");
    }
    return false;
}

// The version the client believes is installed: the status file's, or with none yet the
// inbuilt one, unless the main application's own file says it is newer.
std::wstring UpdateDescription::KnownCurrentVersion()
{
    std::wstring current = g_statusFile.CurrentVersion();
    if (!current.empty() && current != L"0")
        return current;
    current = ExpandVariables(Common::FieldText(g_configRecord.inbuiltVersion));
    const std::wstring application = g_runSettings.MainApplicationName();
    if (!application.empty()) {
        const std::wstring fileVersion = FileVersionText(g_runSettings.MainApplicationPath());
        // The file's version is taken only when CompareVersions reports it above the inbuilt one,
        // with result 1, the same test as the remote comparison below.
        if (!fileVersion.empty() && CompareVersions(fileVersion, current) == 1) {
            g_log.Line(L"");
            g_log.Line(Formatted(L"Inbuilt version is %s, but %s version is %s.", current, application, fileVersion));
            g_log.Line(Formatted(L"Assuming current application version should be %s.", fileVersion));
            current = fileVersion;
        }
    }
    // Storing the derived version lets the next run take the status file's value at once and skip
    // the file check.
    g_statusFile.SetCurrentVersion(current);
    return current;
}

bool UpdateDescription::IsUpdateNewer(IXMLDOMNode* root)
{
    const std::wstring current = KnownCurrentVersion();
    const std::wstring remote = Common::SelectedText(root, L"UpdateVersion");
    // The remote version is recorded before the comparison, so that FinishUpdate can later make it
    // the current version.
    g_statusFile.SetRemoteVersion(remote);
    SetDescriptionVersions(current, remote);
    g_log.Heading(L"Checking requirement for update");
    g_log.Item(L"Current version", current);
    g_log.Item(L"Remote version ", remote);
    if (CompareVersions(remote, current) == 1)
        return true;
    g_log.Line(L"A software update is not available");
    return false;
}

bool UpdateDescription::CheckSecureCode(IXMLDOMDocument* document)
{
    const std::wstring baseText = Common::FieldText(g_configRecord.securityCode);
    const DWORD base = HexCodeValue(baseText);
    const Common::ComPtr<IXMLDOMNode> element = Common::SelectNode(document, L"Norvane/SecureCode");
    // With a base code of 0, a description without SecureCode is accepted; with any other base, it
    // is refused.
    if (!element) {
        if (base == 0)
            return true;
        g_log.Heading(L"Serious error! The update client was built with a security code, but the update XML "
                      L"file does not specify the SecureCode branch. Exiting.");
        return false;
    }
    g_log.Line(L"Security code checking required");
    const std::wstring givenText = Common::NodeText(element.Get());
    const DWORD given = HexCodeValue(givenText);
    DWORD crc = 0;
    if (!CoveredTextCrc(Common::NodeXml(RootElement(document).Get()), crc)) {
        g_log.Line(L"Security code expected but not found in XML");
        return false;
    }
    // The given code must equal the base plus the CRC, with DWORD wraparound. For example, base
    // 0x10 and CRC 0x20 require the SecureCode text "30".
    if (base + crc == given) {
        g_log.Line(L"Security code detected and derived correctly");
        return true;
    }
    g_log.Heading(L"The security code of the update XML file does not match the expected value, possibly due "
                  L"to file tampering. Update will terminate.");
    g_log.Item(L"Base security code", baseText);
    g_log.Item(L"Security code", givenText);
    g_log.Number(L"Derived code", crc);
    // Only test runs show a box; other runs just log the mismatch.
    if (g_runSettings.runMode == Test)
        ::MessageBoxW(g_progressWindow, L"The security code calculation failed unexpectedly.", L"Secure code error",
                      MB_OK | MB_ICONERROR);
    return false;
}

void UpdateDescription::ReadScreenTexts(IXMLDOMNode* root)
{
    g_screenTexts.welcome = Common::SelectedText(root, L"Welcome");
    g_screenTexts.license = Common::SelectedText(root, L"License");
    g_screenTexts.reason = Common::SelectedText(root, L"Reason");
    g_screenTexts.installComplete = Common::SelectedText(root, L"InstallComplete");
    g_screenTexts.updateNotNeeded = Common::SelectedText(root, L"UpdateNotNeeded");
    g_screenTexts.silentFinished = Common::SelectedText(root, L"SilentFinished");
    ReadUpdateType(root);
}

void UpdateDescription::ReadUpdateType(IXMLDOMNode* root)
{
    const std::wstring type = Common::SelectedText(root, L"UpdateType");
    // Contains matches anywhere in the text, and "Silent" is tested first, so a type holding both
    // words is treated as silent, or left alone in a CheckNow run.
    if (Contains(type, L"Silent")) {
        if (g_runSettings.runMode != CheckNow)
            g_runSettings.uiMode = SilentUi;
    } else if (Contains(type, L"Critical")) {
        g_runSettings.uiMode = CriticalUi;
    }
    const std::wstring restart = Common::SelectedText(root, L"Restart");
    // Restart must match a whole phrase, ignoring case; any other value leaves restartMode and
    // doNotTerminate as they were.
    if (Common::EqualsInvariantIgnoringCase(restart, L"Automatic")) {
        g_runSettings.restartMode = RestartAfterUpdate;
    } else if (Common::EqualsInvariantIgnoringCase(restart, L"No restart")) {
        g_runSettings.restartMode = NeverRestart;
    } else if (Common::EqualsInvariantIgnoringCase(restart, L"Do not terminate EXE")) {
        g_runSettings.doNotTerminate = 1;
        g_runSettings.restartMode = NeverRestart;
    }
}
