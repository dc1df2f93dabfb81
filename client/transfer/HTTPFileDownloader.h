#pragma once
// Update servers reached over WinINet ("http://", "https://"): the description through the
// XML DOM's own loader, the files through GET requests preceded by an access negotiation.
#include "IFileDownloader.h"
#include "common/ComPtr.h"
#include "common/UniqueInternet.h"

#include <cstdint>
#include <string>
#include <vector>

// The machine-level connectivity checks behind IsInternetAvailable and GetErrorText. They are
// replaceable so that the offline paths can be exercised on a machine that is online.
struct ConnectivityProbe {
    BOOL (*connectedState)();                    // InternetGetConnectedState
    BOOL (*checkConnection)(const wchar_t* url); // InternetCheckConnection, flags 0
};

// The WinINet checks.
ConnectivityProbe SystemConnectivityProbe();
// Installs `probe` for every downloader of the process; returns the one it replaces.
ConnectivityProbe SetConnectivityProbe(const ConnectivityProbe& probe);

// Asks the user for the credentials of a website or proxy; false when the user declines.
// `remember`: the user asked to have the pair offered again on later runs. The entry installs
// the credentials dialog; until then (and in tests that install none) the prompt refuses.
enum class CredentialsKind { Website, Proxy };
using CredentialsPrompt = bool (*)(CredentialsKind kind, std::wstring& user, std::wstring& password,
                                   bool& remember);
// Installs `prompt` (null restores the refusal) for every downloader; returns the one it replaces.
CredentialsPrompt SetCredentialsPrompt(CredentialsPrompt prompt);

class HTTPFileDownloader : public IFileDownloader {
public:
    explicit HTTPFileDownloader(const ServerEntry& entry);
    ~HTTPFileDownloader() override;

    IXMLDOMDocument* LoadDescription() override;
    BOOL OpenDownloadFile(const std::wstring& fileName) override;
    DWORD Read(void* buffer, DWORD size) override;
    BOOL CloseDownloadFile() override;
    std::wstring CanonicalizeUrl(const std::wstring& url) override;
    std::wstring GetDescriptionUrl() override;
    std::wstring GetFilesUrl() override;
    std::wstring GetErrorText() override;
    BOOL GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite) override;
    DWORD GetFileSize() override;
    BOOL Connect() override;
    BOOL IsInternetAvailable() override;
    // Asks for the rest with "Range: bytes=<offset>-" and "If-Range: <validator>", and takes
    // the answer as the remainder only when it is a 206 for that range carrying the same
    // validator; a 206 of another version is dropped and the file asked for whole.
    RangeAnswer OpenDownloadFileFrom(const std::wstring& fileName, DWORD offset,
                                     const std::wstring& validator) override;
    // The ETag of a 200 or 206 answer, else its Last-Modified text; empty for other answers.
    std::wstring GetValidator() override;

    // Request flags of every GET; the secure variant is used for "https". A certificate must
    // name the server and be in date: nothing relaxes those checks. No cache file is asked for,
    // so that WinINet keeps no second copy of each update file.
    static constexpr DWORD kRequestFlags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_EXISTING_CONNECT |
        INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_KEEP_CONNECTION |
        INTERNET_FLAG_RESYNCHRONIZE | INTERNET_FLAG_HYPERLINK;
    static constexpr DWORD kSecureRequestFlags = kRequestFlags | INTERNET_FLAG_SECURE;

    // Asks the user for the proxy pair or the website pair; 1 when confirmed, the pair then
    // holding what was entered (and remembered in the status file when the user asked so).
    BOOL AskCredentials(CredentialsKind kind);

protected:
    // Settles access to the server of `url` (host:port) once; answers 401 and 407 challenges.
    // 1 when access is settled as far as it can be, 0 on a hard failure. May leave a request open.
    BOOL ConnectAndManageCredentials(const std::wstring& url, const std::wstring& userName,
                                     const std::wstring& password);

    Common::ComPtr<IXMLDOMDocument> descriptionDocument_;
    int32_t descriptionAttempted_ = 0;
    Common::UniqueInternet sessionHandle_;
    Common::UniqueInternet requestHandle_;
    Common::UniqueInternet connectionHandle_;
    std::wstring proxyUserName_;
    std::wstring websiteUserName_;
    std::wstring proxyPassword_;
    std::wstring websitePassword_;
    std::wstring lastServer_; // "host:port" of the last negotiation
    int32_t renegotiate_ = 1;
    // The last negotiation left its request open with a server answer that can be read as is.
    bool negotiationAnswered_ = false;
    // Extra headers of the file request being opened ("Range", "If-Range"); empty otherwise.
    std::wstring rangeHeaders_;

private:
    bool OpenNegotiationRequest(const std::wstring& host, INTERNET_PORT port,
                                const std::wstring& path, DWORD flags);
    // 1: send again; 0: stop negotiating, access settled; -1: refused, give up.
    int AnswerStatus(DWORD status, bool& firstWebsite, bool& firstProxy,
                     const std::wstring& userName, const std::wstring& password);
    bool AnswerWebsiteChallenge(bool& firstWebsite, const std::wstring& userName,
                                const std::wstring& password);
    bool AnswerProxyChallenge(bool& firstProxy);
    bool SendNegotiationRequest(bool& answered);
    DWORD RequestStatus() const;
    std::wstring RequestHeader(DWORD query) const;
    bool AddRangeHeaders(HINTERNET request) const;
    void AnswerChallengesWithNegotiatedCredentials(HINTERNET request) const;
    bool HoldsCredentials() const;
    bool FetchWithCredentials(const std::wstring& url, std::vector<unsigned char>& body);
    IXMLDOMDocument* CreateDocument();
    void LoadDocument(const std::wstring& url);
};
