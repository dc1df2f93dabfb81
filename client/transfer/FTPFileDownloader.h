#pragma once
// Update servers reached over FTP ("ftp://"): one connection to the description's host and one
// to the files' host, shared when both are the same host. The session, the open file, reading
// and the URL texts are the HTTP downloader's.
#include "HTTPFileDownloader.h"

class FTPFileDownloader : public HTTPFileDownloader {
public:
    explicit FTPFileDownloader(const ServerEntry& entry);
    ~FTPFileDownloader() override;

    BOOL Connect() override;
    // The description must be stored as UTF-16 little-endian text after a byte-order mark.
    IXMLDOMDocument* LoadDescription() override;
    BOOL OpenDownloadFile(const std::wstring& fileName) override;
    std::wstring CanonicalizeUrl(const std::wstring& url) override;
    BOOL GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) override;
    DWORD GetFileSize() override;
    std::wstring GetErrorText() override;
    // FTP has no validators: an interrupted file is fetched whole again.
    RangeAnswer OpenDownloadFileFrom(const std::wstring& fileName, DWORD offset,
                                     const std::wstring& validator) override;
    std::wstring GetValidator() override;

    // The port a location's connection goes to: the one written in its address, else its
    // configured port, else 21.
    static INTERNET_PORT ConnectionPort(const std::wstring& hostPath, const std::wstring& port);

private:
    Common::UniqueInternet OpenConnection(const std::wstring& hostPath, const std::wstring& port,
                                          const std::wstring& userName, const std::wstring& password,
                                          int32_t passive);
    BOOL OpenRemoteFile(const std::wstring& serverPath, HINTERNET connection);
    bool ReadDescriptionText(std::wstring& text);
    void LogLastResponse();
    HINTERNET FilesConnection() const;

    int32_t findDataValid_ = 0;
    WIN32_FIND_DATAW findData_ = {};
    Common::UniqueInternet descriptionConnection_;
    // Null while the files location shares the description's connection.
    Common::UniqueInternet filesConnection_;
    bool filesShareConnection_ = false;
};
