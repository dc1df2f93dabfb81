/*
 * Builds item paths: a child folder path from a base path and a Directory name that may be a
 * "<...>" tag, and an item's local path from its base and name; it also holds the log line for
 * nesting that goes too deep.
 */
#include "ItemPaths.h"

#include "DirectoryTags.h"
#include "base/Log.h"

bool ChildDirectoryPath(const std::wstring& basePath, const std::wstring& name,
                        TagTranslator translator, std::wstring& childPath)
{
    std::wstring folder = name;
    // A name starting with "<" is a directory tag. The caller's translator is used when given,
    // otherwise TranslateDirectoryTag. An empty translation fails the whole path.
    if (!name.empty() && name[0] == L'<') {
        folder = translator ? translator(name) : TranslateDirectoryTag(name);
        if (folder.empty()) {
            g_log.Item(L"Directory tag translation failed", name);
            return false;
        }
    }
    if (basePath.empty()) {
        childPath = folder;
        return true;
    }
    // Trailing backslashes of the base are trimmed so exactly one separates it from the folder.
    // "C:\App\\" with "bin" gives "C:\App\bin"; a base of only backslashes gives "\bin".
    std::wstring::size_type end = basePath.find_last_not_of(L'\\');
    childPath = (end == std::wstring::npos ? std::wstring() : basePath.substr(0, end + 1)) + L"\\" + folder;
    return true;
}

std::wstring ItemLocalPath(const std::wstring& basePath, const std::wstring& name)
{
    return NormalizePath(basePath + L"\\" + name);
}

void LogNestingTooDeep(const std::wstring& sectionName)
{
    g_log.Item(L"Item nesting too deep, section not read further", sectionName);
}
