#include "DownloadFile.h"

#include "InstallJournal.h"
#include "base/Log.h"
#include "common/Text.h"
#include "files/IClientFileManager.h"
#include "files/ZipExtraction.h"

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

std::wstring WithoutTrailingSeparators(std::wstring path)
{
    while (!path.empty() && (path.back() == L'\\' || path.back() == L'/'))
        path.pop_back();
    return path;
}

void ReportRollBack(const std::vector<std::wstring>& unrestored)
{
    for (const std::wstring& path : unrestored)
        g_log.Item(L"Unable to restore", path);
    g_log.Heading(unrestored.empty() ? L"Update was rolled back" : L"Update could not be rolled back completely");
}

// Installs the entries of one run with one file manager, which it releases on every exit. Every
// change is noted in the journal first, so that a failure puts back what was there before.
class FileInstaller {
public:
    explicit FileInstaller(const std::wstring& downloadFolder)
        : files_(PermissionManager::CreateFileManager()), downloadFolder_(downloadFolder), journal_(downloadFolder)
    {
    }

    bool Begin()
    {
        if (!journal_.Open())
            return JournalFailure();
        // A run cut off during its installation left its backups: they are the old files,
        // which this run keeps, completing that installation.
        if (journal_.HasEarlierRecords())
            g_log.Item(L"Completing an interrupted installation", journal_.Path());
        return true;
    }

    bool Install(const FileEntry& entry)
    {
        const std::wstring temporaryPath = downloadFolder_ + L"\\" + entry.temporaryName;
        // Without its new file the destination must keep the old one: so the download is
        // looked for before anything at the destination is moved away.
        if (files_->GetAttributes(temporaryPath) == INVALID_FILE_ATTRIBUTES)
            return ReportPlacementFailure(temporaryPath, entry.localPath);
        if (!SaveBackup(entry.localPath, temporaryPath + L".bak"))
            return false;
        if (entry.unzip)
            return UnpackArchive(temporaryPath, entry.localPath) && ApplyAttributes(entry);
        if (!NoteMissingFolders(Common::FolderOf(entry.localPath)) || !journal_.NoteNew(entry.localPath, temporaryPath))
            return JournalFailure();
        if (!PlaceFile(temporaryPath, entry.localPath))
            return false;
        if (!journal_.NotePlaced(entry.localPath))
            return JournalFailure();
        if (entry.registerServer && !RegisterFile(entry.localPath))
            return false;
        return ApplyAttributes(entry);
    }

    void Finish()
    {
        journal_.Close();
        files_->RemoveTree(downloadFolder_);
    }

    void RollBack(const FileEntry& failed)
    {
        g_log.Item(L"Installation failed at", failed.localPath);
        ReportRollBack(journal_.RollBack());
    }

private:
    bool Exists(const std::wstring& path) { return files_->GetAttributes(path) != INVALID_FILE_ATTRIBUTES; }

    bool JournalFailure()
    {
        g_log.Item(L"Unable to keep the installation journal", journal_.Path());
        return false;
    }

    bool SaveBackup(const std::wstring& destination, const std::wstring& backupPath)
    {
        const bool exists = Exists(destination);
        if (journal_.HasBackup(destination) || journal_.WasCreated(destination)) {
            // The old file is saved already, or there was none: what is there now came from
            // the cut-off run and needs no backup.
            if (exists)
                files_->SetAttributes(destination, FILE_ATTRIBUTE_NORMAL);
            files_->RemoveFile(destination);
            return true;
        }
        files_->RemoveFile(backupPath); // no journal names it: a leftover
        if (!exists)
            return true;
        if (!journal_.NoteMoved(destination, backupPath))
            return JournalFailure();
        if (files_->MoveTo(destination, backupPath))
            return true;
        g_log.Line(L"Copy to backup");
        if (files_->CopyTo(destination, backupPath)) {
            if (journal_.NoteCopied(destination, backupPath))
                return true;
            files_->RemoveFile(backupPath);
            return JournalFailure();
        }
        // A partial copy must not pass for the old file later.
        files_->RemoveFile(backupPath);
        g_log.ItemNumber(L"Error moving file", destination, files_->GetAttributes(destination));
        g_log.Item(L"Backup location", backupPath);
        return false;
    }

    bool PlaceFile(const std::wstring& temporaryPath, const std::wstring& destination)
    {
        if (files_->MoveTo(temporaryPath, destination))
            return true;
        g_log.Line(L"Copy to destination");
        if (files_->CopyTo(temporaryPath, destination))
            return true;
        return ReportPlacementFailure(temporaryPath, destination);
    }

    static bool ReportPlacementFailure(const std::wstring& temporaryPath, const std::wstring& destination)
    {
        // The log writes straight through to the file, so these lines are on disk when the
        // step ends.
        g_log.Item(L"Error moving file", temporaryPath);
        g_log.Item(L"File destination", destination);
        return false;
    }

    // Notes the outermost folder of the path that does not exist yet, which the installation
    // is about to make, so that a rollback removes it again.
    bool NoteMissingFolders(const std::wstring& folderPath)
    {
        std::wstring folder = WithoutTrailingSeparators(folderPath);
        std::wstring outermostMissing;
        while (!folder.empty() && knownFolders_.count(folder) == 0 && !Exists(folder)) {
            outermostMissing = folder;
            folder = WithoutTrailingSeparators(Common::FolderOf(folder));
        }
        if (!folder.empty())
            knownFolders_.insert(folder);
        if (outermostMissing.empty())
            return true;
        knownFolders_.insert(WithoutTrailingSeparators(folderPath));
        return journal_.NoteFolder(outermostMissing);
    }

    // The archive's files that exist already are moved into a backup tree beside the archive
    // before anything is extracted; then every file it writes is noted as new.
    bool SaveArchiveBackups(const std::wstring& temporaryPath, const std::wstring& fullFolder,
                            const std::vector<std::wstring>& relativePaths)
    {
        std::vector<std::wstring> outputs;
        outputs.reserve(relativePaths.size());
        for (const std::wstring& relativePath : relativePaths) {
            outputs.push_back(fullFolder + relativePath);
            if (!SaveArchiveBackup(outputs.back(), temporaryPath + L".entries\\" + relativePath))
                return false;
        }
        for (const std::wstring& output : outputs) {
            if (!NoteMissingFolders(Common::FolderOf(output)))
                return JournalFailure();
        }
        return journal_.NoteNewFiles(outputs) || JournalFailure();
    }

    bool SaveArchiveBackup(const std::wstring& output, const std::wstring& backup)
    {
        if (!Exists(output) || journal_.HasBackup(output) || journal_.WasCreated(output))
            return true;
        files_->RemoveFile(backup); // no journal names it: a leftover
        if (!NoteMissingFolders(Common::FolderOf(backup)) || !journal_.NoteMoved(output, backup))
            return JournalFailure();
        if (files_->MoveTo(output, backup))
            return true;
        g_log.ItemNumber(L"Error moving file", output, files_->GetAttributes(output));
        g_log.Item(L"Backup location", backup);
        return false;
    }

    bool UnpackArchive(const std::wstring& temporaryPath, const std::wstring& destination)
    {
        // An archive that cannot be listed is refused by the extraction as well, before it
        // writes anything; its own result then names the fault.
        std::wstring fullFolder;
        std::vector<std::wstring> relativePaths;
        const std::wstring targetFolder = Common::FolderOf(destination);
        if (PermissionManager::ListZipOutputFiles(temporaryPath, targetFolder, fullFolder, relativePaths) &&
            !SaveArchiveBackups(temporaryPath, fullFolder, relativePaths))
            return false;
        const LONG count = files_->ExtractZip(temporaryPath, targetFolder);
        if (count == PermissionManager::kZipCannotOpen) {
            g_log.Item(L"Unable to open zip file", temporaryPath);
            return false;
        }
        // Nothing unpacked means the target folder could not be made: counting that as
        // success would advance the version without the archive's files and delete the
        // archive with the download folder.
        if (count <= 0) {
            g_log.Item(L"Unable to extract zip files", temporaryPath);
            return false;
        }
        g_log.Line(L"Unzipped " + std::to_wstring(count) + L" file" + PermissionManager::UnzippedFilesSuffix(count));
        // A file bearing the archive's own name is not part of what the archive installs.
        files_->RemoveFile(destination);
        return true;
    }

    bool RegisterFile(const std::wstring& destination)
    {
        if (files_->RegisterComServer(destination)) {
            g_log.Item(L"A file was successfully registered", destination);
            return true;
        }
        g_log.Item(L"Unable to register", destination);
        return false;
    }

    bool ApplyAttributes(const FileEntry& entry)
    {
        if (!entry.hidden && !entry.readOnly)
            return true;
        const DWORD attributes = (entry.hidden ? FILE_ATTRIBUTE_HIDDEN : 0) |
                                 (entry.readOnly ? FILE_ATTRIBUTE_READONLY : 0);
        files_->SetAttributes(entry.localPath, attributes);
        return true;
    }

    std::unique_ptr<PermissionManager::IClientFileManager> files_;
    std::wstring downloadFolder_;
    InstallJournal journal_;
    std::set<std::wstring> knownFolders_;
};

} // namespace

BOOL DownloadFile::ProcessItems(const std::wstring&)
{
    g_log.Line(L"Moving files to directories");
    FileInstaller installer(downloadFolder_);
    if (!installer.Begin())
        return FALSE;
    for (const FileEntry& entry : entries_) {
        if (entry.download && !installer.Install(entry)) {
            installer.RollBack(entry);
            return FALSE;
        }
    }
    installer.Finish();
    return TRUE;
}

BOOL DownloadFile::RollBackInterruptedInstallation()
{
    InstallJournal journal(downloadFolder_);
    if (!journal.OpenExisting() || !journal.HasEarlierRecords())
        return TRUE;
    g_log.Item(L"Rolling back an interrupted installation", journal.Path());
    const std::vector<std::wstring> unrestored = journal.RollBack();
    ReportRollBack(unrestored);
    return unrestored.empty() ? TRUE : FALSE;
}
