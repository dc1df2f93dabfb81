#pragma once
// Access to one update server, whatever its protocol: the description and the update files.
#include "ServerEntry.h"
#include "common/Object.h"

#include <windows.h>
#include <msxml2.h>

#include <memory>
#include <string>

// How a file opened from an offset answered.
enum class RangeAnswer {
    Failed,    // not opened
    WholeFile, // opened, but the data starts at the first byte of the file
    Remainder  // opened, and the data starts at the offset asked for, of the same file
};

class IFileDownloader : public Object {
public:
    explicit IFileDownloader(const ServerEntry& entry);
    virtual ~IFileDownloader() {}
    IFileDownloader(const IFileDownloader&) = delete;
    IFileDownloader& operator=(const IFileDownloader&) = delete;

    // The parsed description, or null; the downloader keeps its own reference.
    virtual IXMLDOMDocument* LoadDescription() = 0;
    // Opens `fileName` (relative to the files location, "/" or "\") for reading.
    virtual BOOL OpenDownloadFile(const std::wstring& fileName) = 0;
    // Bytes read; 0 at the end and on failure alike.
    virtual DWORD Read(void* buffer, DWORD size) = 0;
    virtual BOOL CloseDownloadFile() = 0;
    // Fills the files location from the description's when none was configured.
    virtual void DeriveFilesLocation();
    virtual std::wstring CanonicalizeUrl(const std::wstring& url) = 0;
    virtual std::wstring GetDescriptionUrl() = 0;
    virtual std::wstring GetFilesUrl() = 0;
    // The user-facing explanation of the last failure; details go to the log.
    virtual std::wstring GetErrorText() = 0;
    virtual BOOL GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) = 0;
    // 0xFFFFFFFF or 0: unknown.
    virtual DWORD GetFileSize() = 0;
    virtual BOOL Connect() = 0;
    virtual BOOL IsInternetAvailable() = 0;
    // Opens `fileName` to read it from byte `offset` on, provided the file is still the one
    // whose earlier part carried `validator` (see GetValidator). A downloader that cannot tell
    // opens the whole file, as this default does.
    virtual RangeAnswer OpenDownloadFileFrom(const std::wstring& fileName, DWORD offset,
                                             const std::wstring& validator);
    // What identifies the version of the open file on its server (an HTTP ETag, or else its
    // Last-Modified date); empty when there is none, and then no transfer of it resumes.
    virtual std::wstring GetValidator();

    const ServerEntry& Entry() const { return entry_; }

protected:
    std::wstring descriptionUrl_; // cached on first use
    std::wstring filesUrl_;       // cached on first use
    ServerEntry entry_;
};

// A new downloader for `protocol`, owned by the caller: "file:" a file share, "ftp://" FTP,
// any other text HTTP.
std::unique_ptr<IFileDownloader> CreateDownloader(const std::wstring& protocol, const ServerEntry& entry);
