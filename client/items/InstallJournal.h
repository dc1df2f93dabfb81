#pragma once
// The record of what one installation changed, kept in the download folder, so that a failed
// installation, or one cut off when the process ended, can be undone or completed later.
#include "common/Text.h"

#include <windows.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace PermissionManager { class IClientFileManager; }

class InstallJournal {
public:
    explicit InstallJournal(const std::wstring& downloadFolder);
    ~InstallJournal();
    InstallJournal(const InstallJournal&) = delete;
    InstallJournal& operator=(const InstallJournal&) = delete;

    // Opens the journal and reads what an earlier, interrupted installation noted.
    bool Open();
    // Only the journal an interrupted installation left; false when there is none.
    bool OpenExisting();
    const std::wstring& Path() const;
    bool HasEarlierRecords() const;

    // Each change is noted before it is made, so that the journal always covers the disk.
    bool NoteMoved(const std::wstring& destination, const std::wstring& backup);
    // A copy is noted once it is complete: until then the destination is untouched.
    bool NoteCopied(const std::wstring& destination, const std::wstring& backup);
    // A file that was not there before this installation; the download it came from, if any.
    bool NoteNew(const std::wstring& destination, const std::wstring& temporaryPath);
    bool NoteNewFiles(const std::vector<std::wstring>& destinations);
    // A new file that is in place: only then has a destination saved by copying been replaced.
    bool NotePlaced(const std::wstring& destination);
    bool NoteFolder(const std::wstring& folder);

    // Whether the old file of the destination is already saved in the download folder.
    bool HasBackup(const std::wstring& destination);
    // Whether an earlier installation noted the destination as a file it put there.
    bool WasCreated(const std::wstring& destination) const;

    // Undoes every change noted, the latest first: new files go back to the download folder
    // (or are removed), saved files return, folders made are removed. Returns the destinations
    // that could not be restored; the journal is kept while there are any.
    std::vector<std::wstring> RollBack();
    // Ends the journal after a successful installation.
    void Close();

private:
    enum class Kind { Moved, Copied, New, Placed, Folder };
    struct Record {
        Kind kind;
        std::wstring path;
        std::wstring other;
    };
    struct Backup {
        Kind kind;
        std::wstring path;
    };
    bool OpenWith(DWORD creationDisposition);
    bool ReadEarlierRecords();
    bool Append(const std::vector<Record>& records);
    void Remember(const Record& record);
    bool Exists(const std::wstring& path);
    bool RemoveFile(const std::wstring& path);
    bool IsOurs(const std::wstring& destination);
    bool Undo(const Record& record);
    bool UndoNew(const Record& record);
    bool RestoreBackup(const std::wstring& destination, const std::wstring& backup);

    std::unique_ptr<PermissionManager::IClientFileManager> files_;
    std::wstring path_;
    bool open_ = false;
    std::vector<Record> records_;
    std::size_t earlierRecords_ = 0;
    std::map<std::wstring, Backup, Common::OrdinalLessIgnoringCase> backups_;
    std::set<std::wstring, Common::OrdinalLessIgnoringCase> placed_;
    std::set<std::wstring, Common::OrdinalLessIgnoringCase> created_;
};
