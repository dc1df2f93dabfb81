#include "DownloadShortcut.h"

#include "AttributeValues.h"
#include "DirectoryTags.h"
#include "ItemTrees.h"
#include "NodeIterator.h"
#include "base/Log.h"
#include "common/ComApartment.h"
#include "common/ComPtr.h"

#include <objbase.h>
#include <shlobj.h>

namespace {

// One shell link, saved at its link path; FALSE (with the reason logged) when it cannot be.
BOOL CreateShortcut(const ShortcutEntry& entry)
{
    Common::ComPtr<IShellLinkW> link;
    const HRESULT created = ::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                               reinterpret_cast<void**>(link.Address()));
    if (FAILED(created)) {
        g_log.Number(L"Error trying to open COM object CLSID_ShellLink", static_cast<unsigned long>(created));
        return FALSE;
    }
    if (FAILED(link->SetPath(entry.target.c_str()))) {
        g_log.Item(L"Unable to set path", entry.linkPath);
        return FALSE;
    }
    // A link without its description or icon still serves: these two may fail.
    if (!entry.description.empty())
        link->SetDescription(entry.description.c_str());
    if (!entry.iconSource.empty())
        link->SetIconLocation(entry.iconSource.c_str(), entry.iconIndex);
    Common::ComPtr<IPersistFile> file;
    HRESULT saved = link.QueryInterface(IID_IPersistFile, file);
    // The link's folder is not created: a missing folder means the update was described wrong.
    if (SUCCEEDED(saved))
        saved = file->Save(entry.linkPath.c_str(), TRUE);
    if (FAILED(saved)) {
        g_log.Number(L"Unable to save link", static_cast<unsigned long>(saved));
        return FALSE;
    }
    return TRUE;
}

} // namespace

std::wstring DownloadShortcut::SectionName() const
{
    return L"Shortcut";
}

BOOL DownloadShortcut::ParseSection(IXMLDOMNode* element, const std::wstring& basePath)
{
    return ReadDirectoryTree(element, basePath, translateTag_, SectionName(),
                             [this](const NodeIterator& file, const std::wstring& path) { ParseFile(file, path); });
}

void DownloadShortcut::ParseFile(const NodeIterator& file, const std::wstring& basePath)
{
    ShortcutEntry entry;
    entry.linkPath = TranslateTaggedPath(ItemLocalPath(basePath, file.Attribute(L"Name")));
    entry.target = TranslateTaggedPath(file.Attribute(L"Target"));
    entry.iconSource = TranslateTaggedPath(file.Attribute(L"IconSource"));
    entry.iconIndex = DecimalValue(file.Attribute(L"IconIndex"));
    entry.description = file.Attribute(L"Description");
    entries_.push_back(std::move(entry));
}

BOOL DownloadShortcut::ProcessItems(const std::wstring&)
{
    const Common::ComApartment apartment;
    for (const ShortcutEntry& entry : entries_) {
        if (!CreateShortcut(entry)) {
            // The first failure ends the step; the shortcuts made before it stay.
            g_log.Item(L"Unable to create shortcut", entry.linkPath);
            return FALSE;
        }
        g_log.Item(L"Created shortcut", entry.linkPath);
    }
    return TRUE;
}

const std::vector<ShortcutEntry>& DownloadShortcut::Entries() const
{
    return entries_;
}

void DownloadShortcut::SetTagTranslator(TagTranslator translator)
{
    translateTag_ = translator;
}
