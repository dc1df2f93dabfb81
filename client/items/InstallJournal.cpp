#include "InstallJournal.h"

#include "files/IClientFileManager.h"


namespace {

// One record a line: its kind, a tab, a path, a tab, a second path (or nothing), in UTF-16.
// Windows names hold no tabs or line breaks, so the fields need no escaping.
const wchar_t kJournalName[] = L"InstallJournal.txt";

const wchar_t* const kWords[] = {L"moved", L"copied", L"new", L"placed", L"folder"};

std::vector<std::wstring> SplitAt(const std::wstring& text, const std::wstring& separator)
{
    std::vector<std::wstring> parts;
    std::wstring::size_type start = 0;
    for (;;) {
        const std::wstring::size_type end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
        if (end == std::wstring::npos)
            return parts;
        start = end + separator.size();
    }
}

} // namespace

InstallJournal::InstallJournal(const std::wstring& downloadFolder)
    : files_(PermissionManager::CreateFileManager()), path_(downloadFolder + L"\\" + kJournalName)
{
}

InstallJournal::~InstallJournal()
{
    Close();
}

bool InstallJournal::Open()
{
    return OpenWith(OPEN_ALWAYS);
}

bool InstallJournal::OpenExisting()
{
    return files_->GetAttributes(path_) != INVALID_FILE_ATTRIBUTES && OpenWith(OPEN_EXISTING);
}

bool InstallJournal::OpenWith(DWORD creationDisposition)
{
    open_ = files_->Open(path_, GENERIC_READ | GENERIC_WRITE, creationDisposition, FILE_ATTRIBUTE_NORMAL) != FALSE;
    // Reading to the end leaves the file positioned for the records of this installation.
    return open_ && ReadEarlierRecords();
}

const std::wstring& InstallJournal::Path() const
{
    return path_;
}

bool InstallJournal::HasEarlierRecords() const
{
    return earlierRecords_ > 0;
}

bool InstallJournal::ReadEarlierRecords()
{
    std::string bytes;
    char buffer[4096];
    for (DWORD got; (got = files_->Read(buffer, sizeof buffer)) > 0;)
        bytes.append(buffer, got);
    std::wstring text(bytes.size() / sizeof(wchar_t), L'\0');
    if (!text.empty())
        ::CopyMemory(&text[0], bytes.data(), text.size() * sizeof(wchar_t));
    for (const std::wstring& line : SplitAt(text, L"\r\n")) {
        // A last line cut off by the end of the process never had its change made.
        const std::vector<std::wstring> fields = SplitAt(line, L"\t");
        if (fields.size() != 3)
            continue;
        for (int kind = 0; kind < 5; ++kind) {
            if (fields[0] == kWords[kind]) {
                Remember(Record{static_cast<Kind>(kind), fields[1], fields[2]});
                break;
            }
        }
    }
    earlierRecords_ = records_.size();
    return true;
}

bool InstallJournal::Append(const std::vector<Record>& records)
{
    std::wstring text;
    for (const Record& record : records)
        text += std::wstring(kWords[static_cast<int>(record.kind)]) + L"\t" + record.path + L"\t" + record.other + L"\r\n";
    if (!open_ || !files_->Write(text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t))))
        return false;
    for (const Record& record : records)
        Remember(record);
    return true;
}

void InstallJournal::Remember(const Record& record)
{
    records_.push_back(record);
    if (record.kind == Kind::Moved || record.kind == Kind::Copied)
        backups_[record.path] = Backup{record.kind, record.other};
    else if (record.kind == Kind::Placed)
        placed_.insert(record.path);
    else if (record.kind == Kind::New)
        created_.insert(record.path);
}

bool InstallJournal::NoteMoved(const std::wstring& destination, const std::wstring& backup)
{
    return Append({Record{Kind::Moved, destination, backup}});
}

bool InstallJournal::NoteCopied(const std::wstring& destination, const std::wstring& backup)
{
    return Append({Record{Kind::Copied, destination, backup}});
}

bool InstallJournal::NoteNew(const std::wstring& destination, const std::wstring& temporaryPath)
{
    return Append({Record{Kind::New, destination, temporaryPath}});
}

bool InstallJournal::NoteNewFiles(const std::vector<std::wstring>& destinations)
{
    std::vector<Record> records;
    records.reserve(destinations.size());
    for (const std::wstring& destination : destinations)
        records.push_back(Record{Kind::New, destination, std::wstring()});
    return Append(records);
}

bool InstallJournal::NotePlaced(const std::wstring& destination)
{
    return Append({Record{Kind::Placed, destination, std::wstring()}});
}

bool InstallJournal::NoteFolder(const std::wstring& folder)
{
    return Append({Record{Kind::Folder, folder, std::wstring()}});
}

bool InstallJournal::Exists(const std::wstring& path)
{
    return files_->GetAttributes(path) != INVALID_FILE_ATTRIBUTES;
}

bool InstallJournal::HasBackup(const std::wstring& destination)
{
    const auto found = backups_.find(destination);
    return found != backups_.end() && Exists(found->second.path);
}

bool InstallJournal::WasCreated(const std::wstring& destination) const
{
    return created_.count(destination) != 0;
}

// Read-only files (the installation may have made them so) cannot be removed as they are.
bool InstallJournal::RemoveFile(const std::wstring& path)
{
    if (!Exists(path))
        return true;
    files_->SetAttributes(path, FILE_ATTRIBUTE_NORMAL);
    return files_->RemoveFile(path) != FALSE;
}

// Whether the file now at the destination is one this installation put there. Not when the old
// file is back already (its backup, moved away from the destination, is gone), nor when the
// old file was only copied and the new one never arrived.
bool InstallJournal::IsOurs(const std::wstring& destination)
{
    const auto found = backups_.find(destination);
    if (found == backups_.end())
        return true;
    if (found->second.kind == Kind::Copied)
        return placed_.count(destination) != 0;
    return Exists(found->second.path);
}

bool InstallJournal::UndoNew(const Record& record)
{
    if (!Exists(record.path) || !IsOurs(record.path))
        return true;
    // A verified download goes back where it came from, for the next run to use.
    const std::wstring& download = record.other;
    if (!download.empty() && !Exists(download) && files_->MoveTo(record.path, download))
        return true;
    return RemoveFile(record.path);
}

bool InstallJournal::RestoreBackup(const std::wstring& destination, const std::wstring& backup)
{
    if (!Exists(backup))
        return true;
    if (!RemoveFile(destination))
        return false;
    if (files_->MoveTo(backup, destination))
        return true;
    return files_->CopyTo(backup, destination) && files_->RemoveFile(backup);
}

bool InstallJournal::Undo(const Record& record)
{
    const auto backup = backups_.find(record.path);
    switch (record.kind) {
    case Kind::New:
        return UndoNew(record);
    case Kind::Moved:
        // A copy made after the move failed takes its place.
        if (backup->second.kind != Kind::Moved)
            return true;
        return RestoreBackup(record.path, record.other);
    case Kind::Copied:
        if (placed_.count(record.path) == 0)
            return RemoveFile(record.other);
        return RestoreBackup(record.path, record.other);
    case Kind::Folder:
        // Everything this installation put in it is gone by now.
        return !Exists(record.path) || files_->RemoveTree(record.path);
    case Kind::Placed:
        return true;
    }
    return true;
}

std::vector<std::wstring> InstallJournal::RollBack()
{
    std::vector<std::wstring> unrestored;
    for (auto record = records_.rbegin(); record != records_.rend(); ++record) {
        if (!Undo(*record))
            unrestored.push_back(record->path);
    }
    if (unrestored.empty()) {
        Close();
        files_->RemoveFile(path_);
        records_.clear();
        backups_.clear();
        placed_.clear();
        created_.clear();
    }
    return unrestored;
}

void InstallJournal::Close()
{
    if (open_)
        files_->Close();
    open_ = false;
}
