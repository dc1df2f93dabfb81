/*
 * Walks nested Directory or RunAt elements recursively and hands each File or Execute leaf to a
 * caller's reader. A File leaf gets the path built from the enclosing Directory names, and an
 * Execute leaf gets the name of its innermost RunAt. Depth starts at 0 at the element given. Any
 * level deeper than kMaxItemNesting stops the whole tree with FALSE.
 */
#include "ItemTrees.h"

#include "base/Log.h"

namespace {

BOOL ReadDirectoryLevel(IXMLDOMNode* element, const std::wstring& basePath, TagTranslator translator,
                        const std::wstring& sectionName, const LeafReader& readFile, int depth)
{
    // With depth counted from 0, levels 0 through kMaxItemNesting are read. One more level logs
    // and returns FALSE, and each caller up the chain returns FALSE too.
    if (depth > kMaxItemNesting) {
        LogNestingTooDeep(sectionName);
        return FALSE;
    }
    NodeIterator directories(element, L"Directory");
    while (directories.Next()) {
        std::wstring childPath;
        // A tag that cannot be translated abandons the rest of the tree, not just this folder.
        if (!ChildDirectoryPath(basePath, directories.Attribute(L"Name"), translator, childPath))
            return FALSE;
        if (!ReadDirectoryLevel(directories.Current(), childPath, translator, sectionName, readFile, depth + 1))
            return FALSE;
    }
    NodeIterator files(element, L"File");
    // Files are read after all subfolders, with this level's path. The reader's outcome is not
    // checked.
    while (files.Next())
        readFile(files, basePath);
    return TRUE;
}

BOOL ReadPhaseLevel(IXMLDOMNode* element, const std::wstring& phase, const wchar_t* missingPhaseLine,
                    const std::wstring& sectionName, const LeafReader& readItem, int depth)
{
    if (depth > kMaxItemNesting) {
        LogNestingTooDeep(sectionName);
        return FALSE;
    }
    NodeIterator phases(element, L"RunAt");
    while (phases.Next()) {
        const std::wstring name = phases.Attribute(L"Name");
        // A RunAt without a Name is logged and skipped together with everything inside it, without
        // failing the tree.
        if (name.empty()) {
            g_log.Line(missingPhaseLine);
            continue;
        }
        // An inner RunAt's name replaces the outer one for the items it contains.
        if (!ReadPhaseLevel(phases.Current(), name, missingPhaseLine, sectionName, readItem, depth + 1))
            return FALSE;
    }
    NodeIterator items(element, L"Execute");
    while (items.Next())
        readItem(items, phase);
    return TRUE;
}

} // namespace

BOOL ReadDirectoryTree(IXMLDOMNode* element, const std::wstring& basePath, TagTranslator translator,
                       const std::wstring& sectionName, const LeafReader& readFile)
{
    return ReadDirectoryLevel(element, basePath, translator, sectionName, readFile, 0);
}

BOOL ReadPhaseTree(IXMLDOMNode* element, const std::wstring& phase, const wchar_t* missingPhaseLine,
                   const std::wstring& sectionName, const LeafReader& readItem)
{
    return ReadPhaseLevel(element, phase, missingPhaseLine, sectionName, readItem, 0);
}
