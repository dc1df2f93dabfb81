#include "FTPFileDownloader.h"

#include "base/ComError.h"
#include "base/Log.h"
#include "common/Text.h"
#include "common/Xml.h"

#include <vector>

namespace {

const DWORD kDescriptionBlock = 8192;
const DWORD kResponseCapacity = 512;
const INTERNET_PORT kFtpPort = 21;

// The host part of a host-and-path text: up to its first "/" unless that is the first
// character, else the whole text.
std::wstring HostPart(const std::wstring& hostPath)
{
    const std::wstring::size_type slash = hostPath.find(L'/');
    return slash != std::wstring::npos && slash > 0 ? hostPath.substr(0, slash) : hostPath;
}

// The path part: from the first "/" (kept) unless that is the first character, then the
// whole text. A bare host has no path: the files of a description at the server's root lie
// below the root, not below a folder named like the host.
std::wstring PathPart(const std::wstring& hostPath)
{
    const std::wstring::size_type slash = hostPath.find(L'/');
    if (slash == std::wstring::npos)
        return std::wstring();
    return slash > 0 ? hostPath.substr(slash) : hostPath;
}

// The host name without a port written behind it.
std::wstring HostName(const std::wstring& host)
{
    const std::wstring::size_type colon = host.find(L':');
    return colon == std::wstring::npos ? host : host.substr(0, colon);
}

// A decimal port from 1 to 65535, else 0.
INTERNET_PORT ParsePort(const std::wstring& text)
{
    if (text.empty() || text.size() > 5)
        return 0;
    unsigned long value = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return 0;
        value = value * 10 + static_cast<unsigned long>(c - L'0');
    }
    return value >= 1 && value <= 65535 ? static_cast<INTERNET_PORT>(value) : 0;
}

std::wstring LastResponseText()
{
    wchar_t text[kResponseCapacity] = {};
    DWORD error = 0;
    DWORD length = kResponseCapacity;
    if (!::InternetGetLastResponseInfoW(&error, text, &length))
        return std::wstring();
    text[kResponseCapacity - 1] = L'\0';
    return std::wstring(text);
}

// A server path as FTP wants it: forward slashes, no doubled ones, none in front.
std::wstring FtpPath(std::wstring path)
{
    Common::ReplaceAll(path, L"\\", L"/");
    Common::ReplaceAll(path, L"//", L"/");
    const std::wstring::size_type first = path.find_first_not_of(L'/');
    return first == std::wstring::npos ? std::wstring() : path.substr(first);
}

} // namespace

FTPFileDownloader::FTPFileDownloader(const ServerEntry& entry) : HTTPFileDownloader(entry) {}

// The open file belongs to a connection, and the connections to the session: closed in that order.
FTPFileDownloader::~FTPFileDownloader()
{
    requestHandle_.Reset();
    filesConnection_.Reset();
    descriptionConnection_.Reset();
}

INTERNET_PORT FTPFileDownloader::ConnectionPort(const std::wstring& hostPath, const std::wstring& port)
{
    const std::wstring host = HostPart(hostPath);
    const std::wstring::size_type colon = host.find(L':');
    if (colon != std::wstring::npos) {
        const INTERNET_PORT written = ParsePort(host.substr(colon + 1));
        if (written != 0)
            return written;
    }
    const INTERNET_PORT configured = ParsePort(port);
    return configured != 0 ? configured : kFtpPort;
}

Common::UniqueInternet FTPFileDownloader::OpenConnection(const std::wstring& hostPath,
                                                         const std::wstring& port,
                                                         const std::wstring& userName,
                                                         const std::wstring& password,
                                                         int32_t passive)
{
    DWORD flags = 0;
    if (passive != 0) {
        g_log.Line(L"Using a passive ftp connection mode");
        flags = INTERNET_FLAG_PASSIVE;
    }
    const std::wstring host = HostName(HostPart(hostPath));
    Common::UniqueInternet connection(::InternetConnectW(
        sessionHandle_.Get(), host.c_str(), ConnectionPort(hostPath, port),
        userName.empty() ? nullptr : userName.c_str(), password.empty() ? nullptr : password.c_str(),
        INTERNET_SERVICE_FTP, flags, 0));
    if (!connection) {
        g_log.Item(L"No internet connection to", GetDescriptionUrl());
        LogLastResponse();
    }
    return connection;
}

void FTPFileDownloader::LogLastResponse()
{
    const std::wstring response = LastResponseText();
    if (!response.empty())
        g_log.Line(response);
}

BOOL FTPFileDownloader::Connect()
{
    if (!IsInternetAvailable()) {
        g_log.Heading(L"No internet connection. Ensure you are connected and try again.");
        return FALSE;
    }
    descriptionConnection_ = OpenConnection(entry_.hostPath, entry_.port, entry_.userName,
                                            entry_.password, entry_.passiveFtp);
    if (!descriptionConnection_)
        return FALSE;
    const std::wstring::size_type slash = entry_.hostPath.find(L'/');
    const std::wstring::size_type filesSlash = entry_.filesHostPath.find(L'/');
    // One host, one connection; a different port makes it another server. A derived files
    // location is the description's folder, on its host, whatever its text looks like: it has
    // no credentials of its own, and a connection of its own would log in anonymously.
    filesShareConnection_ = entry_.hasFilesLocation == 0 ||
        (slash != std::wstring::npos && slash > 0 &&
        filesSlash != std::wstring::npos && filesSlash > 0 &&
        entry_.hostPath.compare(0, slash, entry_.filesHostPath, 0, filesSlash) == 0 &&
        ConnectionPort(entry_.hostPath, entry_.port) == ConnectionPort(entry_.filesHostPath, entry_.filesPort));
    if (!filesShareConnection_)
        filesConnection_ = OpenConnection(entry_.filesHostPath, entry_.filesPort, entry_.filesUserName,
                                          entry_.filesPassword, entry_.filesPassiveFtp);
    return FilesConnection() != nullptr ? TRUE : FALSE;
}

HINTERNET FTPFileDownloader::FilesConnection() const
{
    return filesShareConnection_ ? descriptionConnection_.Get() : filesConnection_.Get();
}

BOOL FTPFileDownloader::OpenRemoteFile(const std::wstring& serverPath, HINTERNET connection)
{
    if (connection == nullptr)
        return FALSE;
    requestHandle_.Reset();
    const std::wstring path = FtpPath(serverPath);
    requestHandle_.Reset(::FtpOpenFileW(connection, path.c_str(), GENERIC_READ,
                                        FTP_TRANSFER_TYPE_BINARY, 0));
    if (!requestHandle_) {
        g_log.LastError(L"FTP server error");
        return FALSE;
    }
    return TRUE;
}

BOOL FTPFileDownloader::OpenDownloadFile(const std::wstring& fileName)
{
    std::wstring base = PathPart(entry_.filesHostPath);
    Common::ReplaceAll(base, L"\\", L"/");
    while (!base.empty() && base.back() == L'/')
        base.pop_back();
    std::wstring name = fileName;
    Common::ReplaceAll(name, L"\\", L"/");
    const std::wstring::size_type first = name.find_first_not_of(L'/');
    name = first == std::wstring::npos ? std::wstring() : name.substr(first);
    const std::wstring path = FtpPath(base + L"/" + name);

    // A connection serves one transfer or listing at a time: the previous file is closed
    // before the listing is asked for.
    requestHandle_.Reset();
    findDataValid_ = 0;
    if (HINTERNET connection = FilesConnection()) {
        Common::UniqueInternet search(::FtpFindFirstFileW(connection, path.c_str(), &findData_,
                                                          INTERNET_FLAG_NEED_FILE, 0));
        findDataValid_ = search ? 1 : 0;
    }
    if (!OpenRemoteFile(path, FilesConnection())) {
        findDataValid_ = 0;
        return FALSE;
    }
    return TRUE;
}

IXMLDOMDocument* FTPFileDownloader::LoadDescription()
{
    if (descriptionAttempted_)
        return descriptionDocument_.Get();
    descriptionAttempted_ = 1;
    descriptionDocument_ = Common::CreateXmlDocument(L"Microsoft.XMLDOM");
    if (!descriptionDocument_) {
        g_log.Heading(L"Error creating XMLDOM");
        return nullptr;
    }
    try {
        std::wstring text;
        if (!OpenRemoteFile(PathPart(entry_.hostPath), descriptionConnection_.Get()) ||
            !ReadDescriptionText(text)) {
            descriptionDocument_.Reset();
            return nullptr;
        }
        ThrowIfFailed(descriptionDocument_->put_async(VARIANT_FALSE));
        const Common::UniqueBstr markup(text);
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ThrowIfFailed(descriptionDocument_->loadXML(markup.Get(), &loaded));
        if (loaded == VARIANT_FALSE || Common::RefuseDocumentType(descriptionDocument_.Get())) {
            descriptionDocument_.Reset();
            return nullptr;
        }
        CloseDownloadFile();
    } catch (const ComError& error) {
        g_log.Heading(L"Unable to connect to the internet via ftp!");
        g_log.Line(error.Message());
        descriptionDocument_.Reset();
    } catch (...) {
        g_log.Heading(L"An unknown error occured when connecting to the internet via ftp!");
        descriptionDocument_.Reset();
    }
    return descriptionDocument_.Get();
}

// The whole file is gathered before it is decoded: the server may hand it over in pieces of
// any length, and a piece ending inside a character must not split that character.
bool FTPFileDownloader::ReadDescriptionText(std::wstring& text)
{
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> block(kDescriptionBlock);
    for (;;) {
        const DWORD count = Read(block.data(), kDescriptionBlock);
        if (count == 0)
            break;
        bytes.insert(bytes.end(), block.begin(), block.begin() + count);
    }
    if (bytes.size() < 2)
        return false;
    // The first two bytes are the byte-order mark; a file without one loses its first
    // character and does not parse.
    const size_t characters = (bytes.size() - 2) / sizeof(wchar_t);
    text.resize(characters);
    for (size_t i = 0; i < characters; ++i)
        text[i] = static_cast<wchar_t>(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8));
    return true;
}

std::wstring FTPFileDownloader::CanonicalizeUrl(const std::wstring& url)
{
    return url;
}

BOOL FTPFileDownloader::GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    if (!requestHandle_ || findDataValid_ == 0)
        return FALSE;
    *creation = findData_.ftCreationTime;
    *lastAccess = findData_.ftLastAccessTime;
    *lastWrite = findData_.ftLastWriteTime;
    return TRUE;
}

DWORD FTPFileDownloader::GetFileSize()
{
    if (!requestHandle_)
        return 0xFFFFFFFF;
    DWORD high = 0;
    return ::FtpGetFileSize(requestHandle_.Get(), &high);
}

std::wstring FTPFileDownloader::GetErrorText()
{
    const DWORD error = ::GetLastError(); // before the wait and the probe replace it
    ::Sleep(500);
    if (!IsInternetAvailable()) {
        g_log.Heading(L"Internet connection lost during update.");
        return L"You appear to have lost your internet connection! This update will continue next "
               L"time an internet connection is available from the same file position.";
    }
    const std::wstring response = LastResponseText();
    const std::wstring text = !response.empty()
        ? L"\r\n" + response
        : L"FTP transfer errors occured. Error code " + std::to_wstring(static_cast<int>(error)) + L".";
    g_log.Line(text);
    return text;
}

RangeAnswer FTPFileDownloader::OpenDownloadFileFrom(const std::wstring& fileName, DWORD offset,
                                                    const std::wstring& validator)
{
    return IFileDownloader::OpenDownloadFileFrom(fileName, offset, validator);
}

std::wstring FTPFileDownloader::GetValidator()
{
    return std::wstring();
}
