/*
 * Builds the file list from the FileList tree: each file element becomes an entry with local and
 * remote paths, a numbered download name and its flags, and only the entries that DecideFile keeps
 * are stored. The bytes still to download are summed as entries are kept. A negative size clears
 * the list, zeroes the total and makes every later element and ParseSection's result refuse the
 * update.
 */
#include "DownloadFile.h"

#include "AttributeValues.h"
#include "FileDecision.h"
#include "ItemTrees.h"
#include "NodeIterator.h"
#include "base/Log.h"

#include <string>

namespace {

bool FileExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

} // namespace

std::wstring DownloadFile::SectionName() const
{
    return L"FileList";
}

BOOL DownloadFile::ParseSection(IXMLDOMNode* element, const std::wstring& basePath)
{
    const BOOL read = ReadDirectoryTree(element, basePath, translateTag_, SectionName(),
                                        [this](const NodeIterator& file, const std::wstring& path) {
                                            ParseFile(file, path);
                                        });
    // FALSE when the tree could not be read or an entry was malformed.
    return read && !malformed_ ? TRUE : FALSE;
}

void DownloadFile::ParseFile(const NodeIterator& file, const std::wstring& basePath)
{
    // After a malformed entry the update is refused: nothing more is decided or logged.
    if (malformed_)
        return;
    const std::wstring name = file.Attribute(L"Name");
    FileEntry entry;
    entry.localPath = ItemLocalPath(basePath, name);
    entry.size = DecimalValue(file.Attribute(L"Size"));
    if (entry.size < 0) {
        RefuseList(entry);
        return;
    }
    // Such a file is only replaced, never added: with nothing at its local path it is dropped,
    // though only after the size check, so a broken size is refused even then.
    if (IsTrueText(file.Attribute(L"IgnoreIfMissing")) && !FileExists(entry.localPath))
        return;

    entry.remotePath = file.Attribute(L"Src") + name;
    // Numbered by the entries kept so far, so names stay unique in the download folder and a file
    // DecideFile drops uses up no number.
    entry.temporaryName = L"UpdateFile" + std::to_wstring(entries_.size() + 1);
    // A missing or unreadable CRC leaves crc at 0.
    HexValue(file.Attribute(L"CRC"), entry.crc);
    entry.registerServer = IsTrueText(file.Attribute(L"Register")) ? TRUE : FALSE;
    entry.unzip = IsTrueText(file.Attribute(L"Unzip")) ? TRUE : FALSE;
    entry.hidden = IsTrueText(file.Attribute(L"Hidden")) ? TRUE : FALSE;
    entry.readOnly = IsTrueText(file.Attribute(L"ReadOnly")) ? TRUE : FALSE;

    const std::wstring crcText = IsTrueText(file.Attribute(L"ByCRC")) ? file.Attribute(L"CRC") : std::wstring();
    if (!DecideFile(entry, entry.temporaryName, entry.size, file.Attribute(L"ByVersion"),
                    file.Attribute(L"ByDate"), crcText, downloadFolder_))
        return;
    if (!entry.alreadyDownloaded)
        AddToTotal(entry.size);
    entries_.push_back(std::move(entry));
}

// A size below zero says the description is broken: none of its files can be trusted to be
// what the publisher meant, so the whole list is dropped and the update refused.
void DownloadFile::RefuseList(const FileEntry& entry)
{
    g_log.Item2(L"Malformed file entry (negative size), update refused", entry.localPath,
                std::to_wstring(entry.size));
    malformed_ = true;
    entries_.clear();
    totalSize_ = 0;
}

bool DownloadFile::Malformed() const
{
    return malformed_;
}

void DownloadFile::AddToTotal(LONG size)
{
    // The sum stops at the 32-bit limit rather than wrapping round to a small number.
    if (size <= 0)
        return;
    const DWORD bytes = static_cast<DWORD>(size);
    // With the total at 0xFFFFFF00 and a size of 0x200, the size exceeds the 0xFF left, so the
    // total stays at MAXDWORD.
    totalSize_ = bytes > MAXDWORD - totalSize_ ? MAXDWORD : totalSize_ + bytes;
}

void DownloadFile::SetDownloadFolder(const std::wstring& folder)
{
    downloadFolder_ = folder;
}

const std::wstring& DownloadFile::DownloadFolder() const
{
    return downloadFolder_;
}

DWORD DownloadFile::TotalSize() const
{
    return totalSize_;
}

const std::vector<FileEntry>& DownloadFile::Entries() const
{
    return entries_;
}

std::vector<FileEntry>& DownloadFile::Entries()
{
    return entries_;
}

std::size_t DownloadFile::Count() const
{
    return entries_.size();
}

void DownloadFile::SetTagTranslator(TagTranslator translator)
{
    translateTag_ = translator;
}
