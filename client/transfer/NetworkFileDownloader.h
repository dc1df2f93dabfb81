#pragma once
// Update servers that are folders reachable by a file path ("file:"), typically a network
// share. Files are read with the rights of the user who runs the client, never through the
// permission manager.
#include "IFileDownloader.h"
#include "common/ComPtr.h"
#include "files/StandardFileManagement.h"

class NetworkFileDownloader : public IFileDownloader {
public:
    explicit NetworkFileDownloader(const ServerEntry& entry);

    IXMLDOMDocument* LoadDescription() override;
    BOOL OpenDownloadFile(const std::wstring& fileName) override;
    // Stops at the size the file had when it was opened.
    DWORD Read(void* buffer, DWORD size) override;
    BOOL CloseDownloadFile() override;
    std::wstring CanonicalizeUrl(const std::wstring& url) override;
    // The description's path with "\" separators ("//server/share" becomes "\\server\share").
    std::wstring GetDescriptionUrl() override;
    std::wstring GetFilesUrl() override;
    std::wstring GetErrorText() override;
    BOOL GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) override;
    DWORD GetFileSize() override;
    BOOL Connect() override;
    // A share needs no internet: a failure to reach it is always the share's own.
    BOOL IsInternetAvailable() override;

private:
    BOOL OpenForReading(const std::wstring& path);

    PermissionManager::StandardFileManagement file_;
    Common::ComPtr<IXMLDOMDocument> descriptionDocument_;
    bool descriptionAttempted_ = false;
};
