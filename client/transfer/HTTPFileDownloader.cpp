/*
 * Fetches an update server's XML description and its files over WinINet. One session handle opened
 * in the constructor is shared by a connection handle and a single current request handle, which
 * every query method reads. Connect checks connectivity, then ConnectAndManageCredentials sends a
 * GET to the description's host and answers 401 and 407 challenges with configured, remembered or
 * prompted credentials. It sets renegotiate_ so that the first file opened negotiates again, for
 * the files' host. LoadDescription loads the XML once. OpenDownloadFile and OpenDownloadFileFrom
 * open the file request that Read, GetFileSize, GetFileTimes, GetValidator and GetErrorText then
 * work on.
 */
#include "HTTPFileDownloader.h"

#include "base/ComError.h"
#include "base/Log.h"
#include "base/StatusFile.h"
#include "common/Text.h"
#include "common/Xml.h"
#include "items/Variables.h"

#include <vector>

// The two flag combinations are pinned to fixed values, so any edit to the flag lists in the
// header stops the build instead of changing request behaviour unnoticed.
static_assert(HTTPFileDownloader::kRequestFlags == 0xA4400C00, "request flags");
static_assert(HTTPFileDownloader::kSecureRequestFlags == 0xA4C00C00, "secure request flags");

namespace {

const wchar_t kAgent[] = L"NorvaneAgent";
const wchar_t kAcceptHeader[] = L"Accept: */*\r\n";
// Only asked when the system's own connected state says no; never contacted otherwise.
const wchar_t kFirstProbeSite[] = L"http://www.microsoft.com";
const wchar_t kSecondProbeSite[] = L"http://www.google.com";
// Counted in wide characters. A canonical URL longer than this makes InternetCanonicalizeUrlW
// fail, and CanonicalizeUrl then uses the URL as given.
const DWORD kCanonicalCapacity = 1024;
// Counted in bytes, so the Last-Modified buffer holds 128 wide characters, terminator included.
const DWORD kLastModifiedBytes = 256;
// With four sends, at most three challenges are answered. The fourth answer is never judged and
// stays open for the reader.
const DWORD kMaxNegotiationSends = 4;
// Counted in wide characters: 1024 bytes, of which HttpQueryInfoW may fill all but the terminator.
const DWORD kHeaderCapacity = 512;
// No update description comes near this; a server that sends more is not sending one.
const std::size_t kDescriptionLimit = 16 * 1024 * 1024;

// The connection-type flags the call fills are discarded; only the yes/no result is used.
BOOL SystemConnectedState()
{
    DWORD flags = 0;
    return ::InternetGetConnectedState(&flags, 0);
}

BOOL SystemCheckConnection(const wchar_t* url)
{
    return ::InternetCheckConnectionW(url, 0, 0);
}

// Process-wide and shared by every downloader. SetConnectivityProbe replaces it; it starts as the
// system checks.
ConnectivityProbe g_probe = {SystemConnectedState, SystemCheckConnection};

// Host-and-path text with `port` written behind the host part.
std::wstring InsertPort(std::wstring hostPath, const std::wstring& port)
{
    // Backslashes are turned into slashes first, so the split below finds the first path slash.
    // Example: host\files with port 8080 becomes host:8080/files.
    for (wchar_t& c : hostPath)
        if (c == L'\\')
            c = L'/';
    if (port.empty())
        return hostPath;
    const std::wstring::size_type scheme = hostPath.find(L"://");
    const std::wstring::size_type start = scheme == std::wstring::npos ? 0 : scheme + 3;
    const std::wstring::size_type slash = hostPath.find(L'/', start);
    if (slash == std::wstring::npos)
        return hostPath + L":" + port;
    return hostPath.substr(0, slash) + L":" + port + hostPath.substr(slash);
}

struct CrackedUrl {
    bool valid = false;
    std::wstring scheme;
    std::wstring host;
    INTERNET_PORT port = 0;
    std::wstring path;
};

// Splits `url`; user, password and query are split off too so that they never reach the path.
CrackedUrl CrackUrl(const std::wstring& url)
{
    // Each buffer is sized to the whole URL plus a terminator, so no component can overflow it. On
    // success the call rewrites each length to the component's character count.
    const DWORD length = static_cast<DWORD>(url.size() + 1);
    std::vector<wchar_t> scheme(length), host(length), user(length), password(length),
        path(length), extra(length);
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof parts;
    parts.lpszScheme = scheme.data();
    parts.dwSchemeLength = length;
    parts.lpszHostName = host.data();
    parts.dwHostNameLength = length;
    parts.lpszUserName = user.data();
    parts.dwUserNameLength = length;
    parts.lpszPassword = password.data();
    parts.dwPasswordLength = length;
    parts.lpszUrlPath = path.data();
    parts.dwUrlPathLength = length;
    parts.lpszExtraInfo = extra.data();
    parts.dwExtraInfoLength = length;
    CrackedUrl result;
    // On failure the result keeps valid false and all fields empty, with port 0.
    if (!::InternetCrackUrlW(url.c_str(), 0, 0, &parts))
        return result;
    result.valid = true;
    result.scheme.assign(scheme.data(), parts.dwSchemeLength);
    result.host.assign(host.data(), parts.dwHostNameLength);
    result.port = parts.nPort;
    result.path.assign(path.data(), parts.dwUrlPathLength);
    return result;
}

bool AddAcceptHeader(HINTERNET request)
{
    // A length of -1 tells WinINet the header text ends at its terminator.
    return ::HttpAddRequestHeadersW(request, kAcceptHeader, static_cast<DWORD>(-1),
                                    HTTP_ADDREQ_FLAG_ADD) != FALSE;
}

bool SetTextOption(HINTERNET handle, DWORD option, const std::wstring& text)
{
    // The text is passed with its terminator.
    return ::InternetSetOptionW(handle, option, const_cast<wchar_t*>(text.c_str()),
                                static_cast<DWORD>(text.size() + 1)) != FALSE;
}

// Both options are always attempted, even when the first fails. The result is true only when both
// succeed.
bool SetCredentialOptions(HINTERNET handle, DWORD userOption, const std::wstring& user,
                          DWORD passwordOption, const std::wstring& password)
{
    const bool userSet = SetTextOption(handle, userOption, user);
    const bool passwordSet = SetTextOption(handle, passwordOption, password);
    return userSet && passwordSet;
}

// Without a user interface asking counts as a refusal.
bool RefuseCredentials(CredentialsKind, std::wstring& /*user*/, std::wstring& /*password*/, bool& /*remember*/)
{
    return false;
}

// Process-wide prompt that AskCredentials calls. SetCredentialsPrompt replaces it and never leaves
// it null.
CredentialsPrompt g_prompt = RefuseCredentials;

void IgnoreUnknownAuthority(HINTERNET request)
{
    // The current flags are read first so that only the unknown-authority bit is added to them. If
    // the query fails, flags stays 0 and only that bit is set.
    DWORD flags = 0;
    DWORD size = sizeof flags;
    ::InternetQueryOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, &size);
    flags |= SECURITY_FLAG_IGNORE_UNKNOWN_CA;
    ::InternetSetOptionW(request, INTERNET_OPTION_SECURITY_FLAGS, &flags, sizeof flags);
}

// Why a certificate that WinINet checked refuses its server; null for other errors.
const wchar_t* CertificateRefusal(DWORD error)
{
    switch (error) {
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
        return L"The certificate of the HTTPS server was issued for another host name";
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
        return L"The certificate of the HTTPS server has expired or is not yet valid";
    default:
        return nullptr;
    }
}

std::wstring HttpErrorText(DWORD status)
{
    // Status 0 is used when no request exists or its status could not be read, giving "HTTP Error
    // 0".
    return L"HTTP Error " + std::to_wstring(static_cast<int>(status)) +
           L"\r\n\r\nThe file may be missing, the size does not match the expected size or your "
           L"server does not permit downloads with this type of extension (you can check this "
           L"by typing http://server/FileName.xxx into your browser and you may get a 404 "
           L"error).\r\nSee the log file for more details. Update will now exit.";
}

} // namespace

ConnectivityProbe SystemConnectivityProbe()
{
    // A fresh pair of the system checks, for restoring what SetConnectivityProbe replaced.
    return ConnectivityProbe{SystemConnectedState, SystemCheckConnection};
}

CredentialsPrompt SetCredentialsPrompt(CredentialsPrompt prompt)
{
    const CredentialsPrompt previous = g_prompt;
    // A null prompt falls back to the refusal, so AskCredentials can always call g_prompt.
    g_prompt = prompt ? prompt : RefuseCredentials;
    return previous;
}

ConnectivityProbe SetConnectivityProbe(const ConnectivityProbe& probe)
{
    const ConnectivityProbe previous = g_probe;
    g_probe = probe;
    return previous;
}

HTTPFileDownloader::HTTPFileDownloader(const ServerEntry& entry) : IFileDownloader(entry)
{
    // The system's preconfigured proxy settings are used. On failure the handle stays empty, and
    // OpenDownloadFile and FetchWithCredentials then return false at once.
    sessionHandle_.Reset(::InternetOpenW(kAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
    if (!sessionHandle_)
        g_log.ItemError(L"InternetOpen error", ::GetLastError());
}

HTTPFileDownloader::~HTTPFileDownloader()
{
    connectionHandle_.Reset();
    requestHandle_.Reset();
    sessionHandle_.Reset();
    descriptionDocument_.Reset();
}

IXMLDOMDocument* HTTPFileDownloader::LoadDescription()
{
    // The load is attempted once per downloader. A failed load is not retried, and later calls
    // return the same document or null.
    if (descriptionAttempted_)
        return descriptionDocument_.Get();
    descriptionAttempted_ = 1;
    // Without a DOM object nothing is fetched. descriptionAttempted_ is already set, so later
    // calls return null too.
    if (!CreateDocument()) {
        g_log.Heading(L"Error creating XMLDOM");
        return nullptr;
    }
    const std::wstring url = GetDescriptionUrl();
    // A ComError raised inside LoadDocument, for example by a failed put_async, is logged here.
    // The document is then returned in whatever state LoadDocument left it.
    try {
        LoadDocument(url);
    } catch (const ComError& error) {
        g_log.Line(L"");
        g_log.Item(L"Errors connecting to the internet", url);
        g_log.Line(error.Message());
    } catch (...) {
        g_log.Line(L"");
        g_log.Item(L"Errors connecting to the internet", url);
        g_log.Heading(L"An unknown error occured when connecting to the internet!");
    }
    return descriptionDocument_.Get();
}

IXMLDOMDocument* HTTPFileDownloader::CreateDocument()
{
    // Tried in order until one can be created; 3 is the array's length.
    static const wchar_t* const kClassNames[] = {
        L"MSXML2.DOMDocument.3.0", L"MSXML2.DOMDocument", L"Microsoft.XMLDOM"};
    descriptionDocument_ = Common::CreateXmlDocument(kClassNames, 3);
    return descriptionDocument_.Get();
}

void HTTPFileDownloader::LoadDocument(const std::wstring& url)
{
    // Synchronous loading makes load return only after the document has been fetched and parsed.
    ThrowIfFailed(descriptionDocument_->put_async(VARIANT_FALSE));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    // True once a negotiation has stored a website or proxy user name.
    if (HoldsCredentials()) {
        // The DOM's own loader knows nothing of the credentials the negotiation obtained: a
        // proxy or server that asked for them would refuse it.
        std::vector<unsigned char> bytes;
        // The body is fetched through WinINet with those credentials and parsed from memory. Any
        // failure in either step counts as not loaded.
        loaded = FetchWithCredentials(url, bytes) && Common::LoadXmlBytes(descriptionDocument_.Get(), bytes)
                     ? VARIANT_TRUE
                     : VARIANT_FALSE;
    } else {
        const Common::UniqueBstr source(url);
        ThrowIfFailed(descriptionDocument_->load(Common::BorrowedText(source), &loaded));
    }
    Common::RefuseDocumentType(descriptionDocument_.Get()); // then no description root is found
    // A failed load drops the document, so LoadDescription returns null.
    if (loaded == VARIANT_FALSE) {
        g_log.Line(L"");
        g_log.Item(L"Errors try to access", url);
        descriptionDocument_.Reset();
    }
}

BOOL HTTPFileDownloader::OpenDownloadFile(const std::wstring& fileName)
{
    if (!sessionHandle_)
        return FALSE;
    // The previous file's request is closed before any negotiation, which opens its own request in
    // the same handle.
    requestHandle_.Reset();
    std::wstring name = fileName;
    // Example: dir\file.zip becomes dir/file.zip, then /dir/file.zip. Since GetFilesUrl has no
    // trailing slash, exactly one slash joins the two.
    Common::ReplaceAll(name, L"\\", L"/");
    Common::ReplaceAll(name, L"//", L"/");
    if (!name.empty() && name[0] != L'/')
        name.insert(0, L"/");

    const std::wstring url = CanonicalizeUrl(GetFilesUrl() + name);
    const CrackedUrl parts = CrackUrl(url);
    // Schemes are case-insensitive: "HTTPS://" must not send plain requests to a TLS port.
    const DWORD flags = Common::EqualsInvariantIgnoringCase(parts.scheme, L"https") ? kSecureRequestFlags
                                                                   : kRequestFlags;
    // This only negotiates when host:port differs from the last negotiation or renegotiate_ is
    // set. Otherwise it returns at once and keeps the existing connection.
    ConnectAndManageCredentials(url, entry_.filesUserName, entry_.filesPassword);
    // The negotiation asked for this very file: its answer is the download. Closing it instead
    // would make WinINet drain the whole body before the same file is asked for again.
    if (negotiationAnswered_ && requestHandle_) {
        negotiationAnswered_ = false;
        return TRUE;
    }
    requestHandle_.Reset();

    // This uses the connection of the last negotiation, which is to this URL's host and port.
    requestHandle_.Reset(::HttpOpenRequestW(connectionHandle_.Get(), L"GET", parts.path.c_str(),
                                            nullptr, nullptr, nullptr, flags, 0));
    if (!requestHandle_) {
        g_log.Item(L"HttpOpenRequest error in OpenDownloadFile", parts.path);
        return FALSE;
    }
    AddAcceptHeader(requestHandle_.Get());
    // Range headers are present only while OpenDownloadFileFrom is opening the file.
    AddRangeHeaders(requestHandle_.Get());
    // Credentials won in the negotiation are set on the request before it is sent.
    AnswerChallengesWithNegotiatedCredentials(requestHandle_.Get());
    if (!::HttpSendRequestW(requestHandle_.Get(), nullptr, 0, nullptr, 0)) {
        g_log.ItemError(L"HttpSendRequest error in OpenDownloadFile", ::GetLastError());
        return FALSE;
    }
    return TRUE;
}

DWORD HTTPFileDownloader::Read(void* buffer, DWORD size)
{
    DWORD read = 0;
    // End of data and a failed read both return 0.
    if (!::InternetReadFile(requestHandle_.Get(), buffer, size, &read))
        return 0;
    return read;
}

BOOL HTTPFileDownloader::CloseDownloadFile()
{
    // The result reports whether a request was open before the close.
    const BOOL wasOpen = requestHandle_.Valid();
    requestHandle_.Reset();
    return wasOpen;
}

std::wstring HTTPFileDownloader::CanonicalizeUrl(const std::wstring& url)
{
    std::vector<wchar_t> buffer(kCanonicalCapacity);
    DWORD length = kCanonicalCapacity;
    // A URL whose canonical form does not fit is used as given.
    if (!::InternetCanonicalizeUrlW(url.c_str(), buffer.data(), &length, ICU_BROWSER_MODE))
        return url;
    // On success, length holds the characters written, without the terminator.
    return std::wstring(buffer.data(), length);
}

std::wstring HTTPFileDownloader::GetDescriptionUrl()
{
    // Cached after the first call. Variables are expanded after the port is placed behind the
    // host.
    if (descriptionUrl_.empty())
        descriptionUrl_ = ExpandVariables(entry_.protocol + InsertPort(entry_.hostPath, entry_.port));
    return descriptionUrl_;
}

std::wstring HTTPFileDownloader::GetFilesUrl()
{
    if (filesUrl_.empty()) {
        std::wstring url = entry_.filesProtocol + InsertPort(entry_.filesHostPath, entry_.filesPort);
        Common::ReplaceAll(url, L"\\", L"/");
        while (!url.empty() && url.back() == L'/')
            url.pop_back();
        filesUrl_ = ExpandVariables(url);
    }
    return filesUrl_;
}

std::wstring HTTPFileDownloader::GetErrorText()
{
    ::Sleep(500);
    // A lost connection is reported before anything about the request, even when a request is
    // open.
    if (!g_probe.connectedState()) {
        g_log.Heading(L"Internet connection lost during update.");
        return L"You appear to have lost your internet connection! This update will continue next "
               L"time an internet connection is available from the same file position.";
    }
    if (!requestHandle_)
        return HttpErrorText(0);
    // Gives 0 when the status cannot be read, which falls to the default text.
    const DWORD status = RequestStatus();
    std::wstring text;
    switch (status) {
    // The server answered 200, so the failure lies in a later check of the data. The text is
    // logged as well as returned.
    case HTTP_STATUS_OK:
        text = L"The server call succeeded, but the file is either corrupt or the server does not "
               L"permit this file to be downloaded. Ensure you can retreive the file by typing its "
               L"URL directly into your browser. Check log for file dump to diagnose error.";
        g_log.Line(text);
        return text;
    case HTTP_STATUS_DENIED:
    case HTTP_STATUS_FORBIDDEN:
        return L"Access was denied. You cannot access the given server address.";
    case HTTP_STATUS_NOT_FOUND:
        text = L"Likely error; The file does not exist on the update server!";
        g_log.Line(text);
        return text;
    case HTTP_STATUS_PROXY_AUTH_REQ:
        return L"Proxy authentication failed. Ensure that you set the correct username/password "
               L"credentials for your proxy.";
    default:
        return HttpErrorText(status);
    }
}

BOOL HTTPFileDownloader::GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    if (!requestHandle_)
        return FALSE;
    wchar_t header[kLastModifiedBytes / sizeof(wchar_t)] = {};
    // The size is in bytes. The last slot is kept back so the header text always stays terminated.
    DWORD size = sizeof header - sizeof(wchar_t); // room for the terminator
    if (!::HttpQueryInfoW(requestHandle_.Get(), HTTP_QUERY_LAST_MODIFIED, header, &size, nullptr))
        return FALSE;
    SYSTEMTIME systemTime;
    FILETIME fileTime;
    // The one Last-Modified time is returned as creation, access and write time alike.
    if (!::InternetTimeToSystemTimeW(header, &systemTime, 0) ||
        !::SystemTimeToFileTime(&systemTime, &fileTime))
        return FALSE;
    *creation = fileTime;
    *lastAccess = fileTime;
    *lastWrite = fileTime;
    return TRUE;
}

DWORD HTTPFileDownloader::GetFileSize()
{
    if (!requestHandle_)
        return 0xFFFFFFFF;
    DWORD length = 0;
    DWORD size = sizeof length;
    if (!::HttpQueryInfoW(requestHandle_.Get(), HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER,
                          &length, &size, nullptr))
        return 0xFFFFFFFF;
    return length;
}

BOOL HTTPFileDownloader::Connect()
{
    if (!IsInternetAvailable()) {
        g_log.Heading(L"No internet connection. Ensure you are connected and try again.");
        return FALSE;
    }
    // The description's credentials come from entry_.userName and entry_.password. Files use
    // entry_.filesUserName and entry_.filesPassword in OpenDownloadFile.
    const BOOL result = ConnectAndManageCredentials(GetDescriptionUrl(), entry_.userName,
                                                    entry_.password);
    // The files location may need credentials of its own: the first file negotiates again.
    renegotiate_ = 1;
    // The negotiation's request for the description is discarded. LoadDescription fetches the
    // description on its own, so no stale answer may be taken for a file.
    requestHandle_.Reset();
    negotiationAnswered_ = false;
    return result;
}

BOOL HTTPFileDownloader::IsInternetAvailable()
{
    // The probe sites are contacted only when the system state says no, and the second only when
    // the first fails. The error logged below comes from the last check made.
    if (g_probe.connectedState() || g_probe.checkConnection(kFirstProbeSite) ||
        g_probe.checkConnection(kSecondProbeSite))
        return TRUE;
    g_log.Line(Log::ErrorText(::GetLastError()));
    return FALSE;
}

BOOL HTTPFileDownloader::ConnectAndManageCredentials(const std::wstring& url,
                                                     const std::wstring& userName,
                                                     const std::wstring& password)
{
    const CrackedUrl parts = CrackUrl(CanonicalizeUrl(url));
    // Example key: host:443. Scheme and path are not part of it, so two URLs on the same host and
    // port share one negotiation.
    const std::wstring key = parts.host + L":" + std::to_wstring(parts.port);
    // Same server and no renegotiation requested: the earlier connection and credentials stand.
    if (key == lastServer_ && renegotiate_ == 0)
        return TRUE;
    lastServer_ = key;
    renegotiate_ = 0;
    negotiationAnswered_ = false;
    const DWORD flags = Common::EqualsInvariantIgnoringCase(parts.scheme, L"https") ? kSecureRequestFlags
                                                                   : kRequestFlags;
    if (!OpenNegotiationRequest(parts.host, parts.port, parts.path, flags))
        return FALSE;

    bool firstWebsite = true;
    bool firstProxy = true;
    // Trace: send 0 gets 401 and the configured pair is set, send 1 gets 401 again and the user is
    // prompted, send 2 gets 200. AnswerStatus then returns 0 and the loop stops, leaving that 200
    // open for OpenDownloadFile.
    for (DWORD send = 0; send < kMaxNegotiationSends; ++send) {
        bool answered = false;
        if (!SendNegotiationRequest(answered))
            return FALSE;
        const DWORD status = RequestStatus();
        // The status is 0 after an unknown-authority failure, because the send did not succeed, so
        // that answer is never reused.
        negotiationAnswered_ = answered && status != 0;
        if (send == kMaxNegotiationSends - 1)
            break; // the last answer is left to the request's reader
        const int next = AnswerStatus(status, firstWebsite, firstProxy, userName, password);
        if (next < 0)
            return FALSE;
        if (next == 0)
            break;
    }
    return TRUE;
}

bool HTTPFileDownloader::OpenNegotiationRequest(const std::wstring& host, INTERNET_PORT port,
                                                const std::wstring& path, DWORD flags)
{
    requestHandle_.Reset();
    // Each negotiation opens a new connection, replacing the previous one.
    connectionHandle_.Reset(::InternetConnectW(sessionHandle_.Get(), host.c_str(), port, nullptr,
                                               nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    if (!connectionHandle_) {
        g_log.Item(L"Critical error", L"File server was not reachable!");
        return false;
    }
    requestHandle_.Reset(::HttpOpenRequestW(connectionHandle_.Get(), L"GET", path.c_str(), nullptr,
                                            nullptr, nullptr, flags, 0));
    if (!requestHandle_) {
        g_log.Item(L"HttpOpenRequest error in ConnectAndManageCredentials", path);
        return false;
    }
    AddAcceptHeader(requestHandle_.Get());
    // The negotiation's answer may serve as the download itself: it asks for what the
    // download asks for.
    AddRangeHeaders(requestHandle_.Get());
    return true;
}

// An unknown certificate authority is noted and the request's flags are relaxed, but the
// request is not sent again: the negotiation ends with status 0, and the transfers that follow
// carry the normal flags, so nothing is fetched from a server whose authority is not trusted.
// A certificate for another host name or out of its dates refuses the server outright, so that
// server selection moves on to the backup.
bool HTTPFileDownloader::SendNegotiationRequest(bool& answered)
{
    // Returns true with answered false only in the unknown-authority case below. Any other send
    // failure returns false.
    answered = ::HttpSendRequestW(requestHandle_.Get(), nullptr, 0, nullptr, 0) != FALSE;
    if (answered)
        return true;
    const DWORD error = ::GetLastError();
    if (const wchar_t* refusal = CertificateRefusal(error)) {
        g_log.Item(L"Security error", refusal);
        return false;
    }
    if (error != ERROR_INTERNET_INVALID_CA) {
        g_log.ItemError(L"HttpSendRequest error in ConnectAndManageCredentials", error);
        return false;
    }
    g_log.Item(L"Security error",
               L"There is no trust authority for the CA root certificate in the HTTPS request");
    IgnoreUnknownAuthority(requestHandle_.Get());
    return true;
}

RangeAnswer HTTPFileDownloader::OpenDownloadFileFrom(const std::wstring& fileName, DWORD offset,
                                                     const std::wstring& validator)
{
    // Without an offset or a validator there is nothing to resume, so the file is opened whole.
    if (offset == 0 || validator.empty())
        return OpenDownloadFile(fileName) ? RangeAnswer::WholeFile : RangeAnswer::Failed;
    // Example: offset 1000 and validator "abc" give Range: bytes=1000- and If-Range: "abc", each
    // ending in CRLF. The headers are cleared right after, so later requests and negotiations
    // carry no range.
    rangeHeaders_ = L"Range: bytes=" + std::to_wstring(offset) + L"-\r\nIf-Range: " + validator + L"\r\n";
    const BOOL opened = OpenDownloadFile(fileName);
    rangeHeaders_.clear();
    if (!opened)
        return RangeAnswer::Failed;
    const DWORD status = RequestStatus();
    // A 200 here means the server ignored the range or the If-Range validator did not match.
    // Either way the body is the whole file.
    if (status != HTTP_STATUS_PARTIAL_CONTENT)
        return RangeAnswer::WholeFile; // the whole file, or an answer the size check refuses
    const std::wstring range = RequestHeader(HTTP_QUERY_CONTENT_RANGE);
    const std::wstring expectedStart = L"bytes " + std::to_wstring(offset) + L"-";
    // Example: Content-Range bytes 1000-4999/5000 starts with "bytes 1000-", so together with an
    // equal validator the answer is the remainder.
    if (range.compare(0, expectedStart.size(), expectedStart) == 0 && GetValidator() == validator)
        return RangeAnswer::Remainder;
    // Part of another version of the file: appending it would mix two versions.
    return OpenDownloadFile(fileName) ? RangeAnswer::WholeFile : RangeAnswer::Failed;
}

std::wstring HTTPFileDownloader::GetValidator()
{
    if (!requestHandle_)
        return std::wstring();
    const DWORD status = RequestStatus();
    if (status != HTTP_STATUS_OK && status != HTTP_STATUS_PARTIAL_CONTENT)
        return std::wstring();
    const std::wstring tag = RequestHeader(HTTP_QUERY_ETAG);
    // The ETag is preferred; Last-Modified is used only when the answer has no ETag.
    return tag.empty() ? RequestHeader(HTTP_QUERY_LAST_MODIFIED) : tag;
}

// The raw text of one response header; empty when it is absent or longer than any validator
// or range has reason to be.
std::wstring HTTPFileDownloader::RequestHeader(DWORD query) const
{
    wchar_t text[kHeaderCapacity] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    // A header longer than the buffer makes the query fail, which yields an empty string.
    if (!::HttpQueryInfoW(requestHandle_.Get(), query, text, &size, nullptr))
        return std::wstring();
    return std::wstring(text);
}

bool HTTPFileDownloader::AddRangeHeaders(HINTERNET request) const
{
    if (rangeHeaders_.empty())
        return true;
    // REPLACE combined with ADD replaces a header of the same name or adds it when absent.
    return ::HttpAddRequestHeadersW(request, rangeHeaders_.c_str(), static_cast<DWORD>(-1),
                                    HTTP_ADDREQ_FLAG_ADD | HTTP_ADDREQ_FLAG_REPLACE) != FALSE;
}

// Returns 0 when no status can be read, including when no request is open.
DWORD HTTPFileDownloader::RequestStatus() const
{
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::HttpQueryInfoW(requestHandle_.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER,
                          &status, &size, nullptr))
        return 0;
    return status;
}

bool HTTPFileDownloader::HoldsCredentials() const
{
    return !websiteUserName_.empty() || !proxyUserName_.empty();
}

// The whole body of a 200 answer to a GET of `url`, asked for with the credentials in force.
bool HTTPFileDownloader::FetchWithCredentials(const std::wstring& url, std::vector<unsigned char>& body)
{
    // This uses its own connection and request, both closed on return, so requestHandle_ and the
    // negotiation state stay untouched.
    const CrackedUrl parts = CrackUrl(CanonicalizeUrl(url));
    if (!sessionHandle_ || !parts.valid)
        return false;
    const DWORD flags = Common::EqualsInvariantIgnoringCase(parts.scheme, L"https") ? kSecureRequestFlags
                                                                                    : kRequestFlags;
    const Common::UniqueInternet connection(::InternetConnectW(sessionHandle_.Get(), parts.host.c_str(), parts.port,
                                                               nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, 0));
    const Common::UniqueInternet request(connection ? ::HttpOpenRequestW(connection.Get(), L"GET", parts.path.c_str(),
                                                                         nullptr, nullptr, nullptr, flags, 0)
                                                    : nullptr);
    // Covers a failed connect too, since no request is opened without a connection.
    if (!request)
        return false;
    AddAcceptHeader(request.Get());
    AnswerChallengesWithNegotiatedCredentials(request.Get());
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!::HttpSendRequestW(request.Get(), nullptr, 0, nullptr, 0) ||
        !::HttpQueryInfoW(request.Get(), HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &size, nullptr) ||
        status != HTTP_STATUS_OK)
        return false;
    unsigned char block[8192];
    DWORD read = 0;
    // Reading stops at end of data (read 0) or on a failed read. Any body gathered so far is kept.
    while (::InternetReadFile(request.Get(), block, sizeof block, &read) && read > 0) {
        // A body longer than 16 MiB is rejected as a whole, not cut short.
        if (body.size() + read > kDescriptionLimit)
            return false;
        body.insert(body.end(), block, block + read);
    }
    return !body.empty();
}

// Every file of a server that asked for credentials is asked for with them: WinINet's own
// memory of a login does not serve every request (under Wine not one with a password outside
// ASCII), and a file answered 401 would fail its size check.
void HTTPFileDownloader::AnswerChallengesWithNegotiatedCredentials(HINTERNET request) const
{
    if (!websiteUserName_.empty())
        SetCredentialOptions(request, INTERNET_OPTION_USERNAME, websiteUserName_, INTERNET_OPTION_PASSWORD,
                             websitePassword_);
    if (!proxyUserName_.empty())
        SetCredentialOptions(request, INTERNET_OPTION_PROXY_USERNAME, proxyUserName_,
                             INTERNET_OPTION_PROXY_PASSWORD, proxyPassword_);
}

BOOL HTTPFileDownloader::AskCredentials(CredentialsKind kind)
{
    std::wstring user, password;
    bool remember = false;
    // On refusal both stored pairs are left as they were.
    if (!g_prompt(kind, user, password, remember))
        return FALSE;
    const bool proxy = kind == CredentialsKind::Proxy;
    (proxy ? proxyUserName_ : websiteUserName_) = user;
    (proxy ? proxyPassword_ : websitePassword_) = password;
    // An empty user name is a refusal: there is nothing worth offering again.
    if (remember && !user.empty()) {
        if (proxy)
            g_statusFile.RememberProxy(user, password);
        else
            g_statusFile.RememberWebsite(user, password);
    }
    return TRUE;
}

int HTTPFileDownloader::AnswerStatus(DWORD status, bool& firstWebsite, bool& firstProxy,
                                     const std::wstring& userName, const std::wstring& password)
{
    // Only 401 and 407 continue the negotiation. Any other status, 0 included, ends it as settled.
    if (status == HTTP_STATUS_DENIED)
        return AnswerWebsiteChallenge(firstWebsite, userName, password) ? 1 : -1;
    if (status == HTTP_STATUS_PROXY_AUTH_REQ)
        return AnswerProxyChallenge(firstProxy) ? 1 : -1;
    return 0;
}

bool HTTPFileDownloader::AnswerWebsiteChallenge(bool& firstWebsite, const std::wstring& userName,
                                                const std::wstring& password)
{
    // On the first 401, the caller's user name is used if given, else a pair remembered in the
    // status file. If there is neither, the pair already held is sent again.
    if (firstWebsite) {
        firstWebsite = false;
        std::wstring user, secret;
        if (!userName.empty()) {
            websiteUserName_ = userName;
            websitePassword_ = password;
        } else if (g_statusFile.RememberedWebsite(user, secret)) {
            websiteUserName_ = user;
            websitePassword_ = secret;
        }
    } else {
        // The name is cleared so that a refused prompt or an empty entry shows up as an empty
        // name.
        websiteUserName_.clear();
        if (!AskCredentials(CredentialsKind::Website) || websiteUserName_.empty()) {
            g_log.Line(L"Display of website authentication window will not occur. Terminating...");
            return false;
        }
    }
    g_log.Item(L"-- Website username", websiteUserName_);
    // A failure to set the options is only logged. The request is still sent again.
    if (!SetCredentialOptions(requestHandle_.Get(), INTERNET_OPTION_USERNAME, websiteUserName_,
                              INTERNET_OPTION_PASSWORD, websitePassword_))
        g_log.Line(L"Setting of website credentials failed!");
    return true;
}

bool HTTPFileDownloader::AnswerProxyChallenge(bool& firstProxy)
{
    std::wstring user, secret;
    // firstProxy is cleared only when a remembered pair was found. Without one, every 407 goes to
    // the prompt.
    if (firstProxy && g_statusFile.RememberedProxy(user, secret)) {
        firstProxy = false;
        proxyUserName_ = user;
        proxyPassword_ = secret;
    } else if (!AskCredentials(CredentialsKind::Proxy) || proxyUserName_.empty()) {
        g_log.Line(L"Display of proxy window will not occur. Terminating...");
        return false;
    }
    // The user name is logged; the password is not.
    g_log.Item(L"-- Proxy username", proxyUserName_);
    if (!SetCredentialOptions(requestHandle_.Get(), INTERNET_OPTION_PROXY_USERNAME, proxyUserName_,
                              INTERNET_OPTION_PROXY_PASSWORD, proxyPassword_))
        g_log.Line(L"Setting of proxy credentials failed!");
    return true;
}
