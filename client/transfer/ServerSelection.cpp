/*
 * Keeps the process-wide choice of update server: the primary's downloader is built from the
 * configuration on first use and tried once, and when it is missing or its Connect fails the
 * backup's downloader is built in its place and tried. Building the backup destroys the primary,
 * so at most one downloader is alive after a switch, and `selected` always points into one of the
 * owned pointers or is null. Once the choice is made, SelectServer returns the same downloader
 * until ResetServerSelection clears everything.
 */
#include "ServerSelection.h"

#include "base/Log.h"
#include "common/FixedText.h"
#include "items/Variables.h"
#include "record/ConfigRecord.h"

#include <memory>

namespace {

// Shared by every function here; the unique pointers own the downloaders and `selected` only
// borrows one of them.
struct SelectionState {
    std::unique_ptr<IFileDownloader> primary;
    std::unique_ptr<IFileDownloader> backup;
    IFileDownloader* selected = nullptr;
    bool started = false; // the primary has been made the selected downloader
    // Set before the primary is tried, so the attempt is made only once even when it fails.
    bool selectionDone = false;
};

SelectionState g_selection;

// A port written into the address itself wins over the separate port field.
void ClearPortWrittenInAddress(const std::wstring& hostPath, std::wstring& port)
{
    // Example: "srv:8080/app" has its colon at 4, so the port field is cleared; a colon at 0 is
    // not taken as a port.
    const std::wstring::size_type colon = hostPath.find(L':');
    if (colon != std::wstring::npos && colon > 0)
        port.clear();
}

ServerEntry BuildEntry(const ServerBlock& block)
{
    ServerEntry entry;
    entry.protocol = Common::FieldText(block.protocol);
    entry.hostPath = ExpandVariables(Common::FieldText(block.hostPath));
    entry.port = Common::FieldText(block.port);
    entry.userName = Common::FieldText(block.userName);
    entry.password = Common::FieldText(block.password);
    entry.passiveFtp = block.passiveFtp;
    // Without a files location the files fields stay empty, and the downloader derives them from
    // the description's location when it is constructed.
    if (block.hasFilesLocation != 0) {
        entry.filesProtocol = Common::FieldText(block.filesProtocol);
        entry.filesHostPath = ExpandVariables(Common::FieldText(block.filesHostPath));
        entry.filesPort = Common::FieldText(block.filesPort);
        entry.filesUserName = Common::FieldText(block.filesUserName);
        entry.filesPassword = Common::FieldText(block.filesPassword);
        entry.filesPassiveFtp = block.filesPassiveFtp;
        entry.hasFilesLocation = block.hasFilesLocation;
    }
    ClearPortWrittenInAddress(entry.hostPath, entry.port);
    // An empty files path has no colon, so this leaves the files port as it is.
    ClearPortWrittenInAddress(entry.filesHostPath, entry.filesPort);
    return entry;
}

std::unique_ptr<IFileDownloader> BuildFrom(const ServerBlock& block)
{
    const ServerEntry entry = BuildEntry(block);
    // The entry's protocol text picks the downloader class: file share, FTP or HTTP.
    return CreateDownloader(entry.protocol, entry);
}

void LogServerFailure(const wchar_t* label, IFileDownloader& downloader, int32_t available,
                      const wchar_t* connectionFailed)
{
    g_log.Item(label, downloader.GetDescriptionUrl());
    // `available` chooses between blaming the server and blaming the missing internet connection.
    g_log.Line(available ? connectionFailed : L"An internet connection is unavailable.");
}

IFileDownloader* SwitchToBackup(int32_t& available)
{
    // This destroys the primary's downloader, so the primary pointers the caller holds are no
    // longer valid after this line.
    g_selection.selected = BuildServerDownloader(0);
    IFileDownloader* backup = g_selection.selected;
    if (backup == nullptr) {
        g_log.Line(L"No backup server listed.");
        g_log.Heading(L"Verify internet/network connection and try again.");
        return nullptr;
    }
    // Read before Connect, so that a failure can be reported as a missing connection when the
    // backup's downloader says so.
    available = backup->IsInternetAvailable();
    if (backup->Connect()) {
        g_log.Line(L"Using backup server connections.");
        return backup;
    }
    LogServerFailure(L"Backup server error", *backup, available,
                     L"The connection to the backup file server has failed.\r\n");
    return nullptr;
}

} // namespace

IFileDownloader* BuildServerDownloader(int primary)
{
    if (primary) {
        if (!g_selection.primary)
            g_selection.primary = BuildFrom(g_configRecord.primary);
        return g_selection.primary.get();
    }
    // An unlisted backup leaves the primary's downloader alive.
    if (g_configRecord.backupListed == 0)
        return nullptr;
    if (!g_selection.backup) {
        // `selected` is cleared before the primary is destroyed so that it never points at a freed
        // downloader.
        if (g_selection.selected == g_selection.primary.get())
            g_selection.selected = nullptr;
        g_selection.primary.reset();
        g_selection.backup = BuildFrom(g_configRecord.backup);
    }
    return g_selection.backup.get();
}

IFileDownloader* SelectServer(int32_t& available)
{
    // The primary's downloader is built only on the first call; later calls reuse `selected`.
    if (!g_selection.started) {
        g_selection.started = true;
        g_selection.selected = BuildServerDownloader(1);
    }
    available = 0;
    if (g_selection.selectionDone) {
        // Repeated calls report 1 whenever a downloader was kept, without connecting again.
        available = g_selection.selected != nullptr ? 1 : 0;
        return g_selection.selected;
    }
    g_selection.selectionDone = true;
    IFileDownloader* primary = g_selection.selected;
    if (primary == nullptr) // a protocol this client cannot serve
        return SwitchToBackup(available);
    if (primary->Connect()) {
        available = 1;
        return primary;
    }
    // When the backup is missing, this value from the primary is what the caller receives.
    available = primary->IsInternetAvailable();
    LogServerFailure(L"Primary server error", *primary, available,
                     L"The connection to the primary file server has failed.\r\n");
    return SwitchToBackup(available);
}

void ResetServerSelection()
{
    // Clearing both flags makes the next SelectServer rebuild the primary and try the servers
    // again.
    g_selection.selected = nullptr;
    g_selection.primary.reset();
    g_selection.backup.reset();
    g_selection.started = false;
    g_selection.selectionDone = false;
}
