#include "UpdateItems.h"

#include "base/Log.h"
#include "common/Xml.h"
#include "permission/PermissionActivation.h"

#include <exception>

BOOL UpdateItems::ParseAllSections(IXMLDOMDocument* document)
{
    DownloadBase* const sections[] = {&fileList_, &executions_, &services_, &registry_, &shortcuts_};
    for (DownloadBase* section : sections) {
        const Common::ComPtr<IXMLDOMNode> element = Common::SelectNode(document, L"Norvane/" + section->SectionName());
        if (!element)
            continue;
        // A section that cannot be read (even for want of memory) must not keep the others
        // from being read.
        try {
            section->ParseSection(element.Get(), std::wstring());
        } catch (const std::exception&) {
            g_log.Item(L"Update item section not read", section->SectionName());
        }
    }
    return fileList_.Malformed() ? FALSE : TRUE;
}

BOOL UpdateItems::RunPhase(const std::wstring& phase)
{
    // Both run whatever the first one reports.
    const BOOL executed = executions_.ProcessItems(phase);
    const BOOL serviced = services_.ProcessItems(phase);
    return executed || serviced ? TRUE : FALSE;
}

BOOL UpdateItems::InstallUpdate()
{
    if (!ActivatePermissionManager())
        g_log.Line(L"Vista privilege elevation has failed!");
    const BOOL installed = InstallItems();
    DeactivatePermissionManager();
    return installed;
}

BOOL UpdateItems::InstallItems()
{
    // Files that failed were rolled back: shortcuts to them, which are never rolled back, would
    // outlive the update they belong to.
    if (!fileList_.ProcessItems(std::wstring()))
        return FALSE;
    if (!shortcuts_.ProcessItems(std::wstring())) {
        // The files are in place, but an update whose registry changes were skipped is not the
        // version it claims to be: it must be offered again.
        g_log.Line(L"Shortcuts were not created: registry changes skipped, update not completed");
        return FALSE;
    }
    registry_.ProcessItems(std::wstring());
    g_log.Heading(L"Update was successful!");
    return TRUE;
}

DownloadFile& UpdateItems::FileList()
{
    return fileList_;
}

DownloadExecute& UpdateItems::Executions()
{
    return executions_;
}

DownloadService& UpdateItems::Services()
{
    return services_;
}

DownloadRegistry& UpdateItems::Registry()
{
    return registry_;
}

DownloadShortcut& UpdateItems::Shortcuts()
{
    return shortcuts_;
}
