/*
 * Reads a server that is a folder on a file path: the description path and the files folder come
 * from the entry, with every "/" turned into "\", and both are cached on first use. Connect opens
 * the description file through the shared file object as its connectivity check, LoadDescription
 * parses that path into an XML document once per downloader, and each update file is opened, read,
 * measured and closed through the same file object, so only one file is open at a time.
 */
#include "NetworkFileDownloader.h"

#include "base/ComError.h"
#include "base/Log.h"
#include "common/Text.h"
#include "common/Xml.h"

namespace {

// Takes the path by value so the caller's text stays as it was; "//srv/share/a" gives
// "\\srv\share\a".
std::wstring WithBackslashes(std::wstring path)
{
    Common::ReplaceAll(path, L"/", L"\\");
    return path;
}

} // namespace

NetworkFileDownloader::NetworkFileDownloader(const ServerEntry& entry) : IFileDownloader(entry) {}

BOOL NetworkFileDownloader::OpenForReading(const std::wstring& path)
{
    return file_.Open(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

BOOL NetworkFileDownloader::Connect()
{
    // Opening the description file doubles as the reachability test for the share.
    if (OpenForReading(GetDescriptionUrl()))
        return TRUE;
    // Saved before logging, since writing the log can overwrite the thread's last error.
    const DWORD error = ::GetLastError();
    g_log.Item(L"Unable to connect to", GetDescriptionUrl());
    ::SetLastError(error); // the error text is the open's, not the log's
    // Called only to log the open's error text; the returned user text is dropped here.
    GetErrorText();
    return FALSE;
}

IXMLDOMDocument* NetworkFileDownloader::LoadDescription()
{
    // Later calls return the first result, a null one included, so a failed load is not retried by
    // this downloader.
    if (descriptionAttempted_)
        return descriptionDocument_.Get();
    descriptionAttempted_ = true;
    descriptionDocument_ = Common::CreateXmlDocument(L"Microsoft.XMLDOM");
    if (!descriptionDocument_) {
        g_log.Heading(L"Error creating XMLDOM");
        return nullptr;
    }
    try {
        // Synchronous loading makes load return only once the document is complete, so `loaded` is
        // final.
        ThrowIfFailed(descriptionDocument_->put_async(VARIANT_FALSE));
        const Common::UniqueBstr source(GetDescriptionUrl());
        VARIANT_BOOL loaded = VARIANT_FALSE;
        ThrowIfFailed(descriptionDocument_->load(Common::BorrowedText(source), &loaded));
        // An unparsed or refused document leaves the downloader with null rather than a partial
        // tree.
        if (loaded == VARIANT_FALSE || Common::RefuseDocumentType(descriptionDocument_.Get()))
            descriptionDocument_.Reset();
    } catch (const ComError& error) {
        g_log.Heading(L"Unable to connect to the file share!");
        g_log.Line(error.Message());
        descriptionDocument_.Reset();
    } catch (...) {
        g_log.Heading(L"An unknown error occured when connecting to the file share!");
        descriptionDocument_.Reset();
    }
    return descriptionDocument_.Get();
}

BOOL NetworkFileDownloader::OpenDownloadFile(const std::wstring& fileName)
{
    // Example: "/bin//a.dll" becomes "\bin\\a.dll", and the doubled separator is collapsed next to
    // "\bin\a.dll".
    std::wstring name = WithBackslashes(fileName);
    Common::ReplaceAll(name, L"\\\\", L"\\");
    // A name without a leading "\" gets one, so "a.dll" joins the folder as "\a.dll".
    if (name.empty() || name[0] != L'\\')
        name.insert(0, L"\\");
    return OpenForReading(GetFilesUrl() + name);
}

DWORD NetworkFileDownloader::Read(void* buffer, DWORD size)
{
    return file_.Read(buffer, size);
}

BOOL NetworkFileDownloader::CloseDownloadFile()
{
    return file_.Close();
}

std::wstring NetworkFileDownloader::CanonicalizeUrl(const std::wstring& url)
{
    return url;
}

std::wstring NetworkFileDownloader::GetDescriptionUrl()
{
    if (descriptionUrl_.empty())
        descriptionUrl_ = WithBackslashes(entry_.hostPath);
    return descriptionUrl_;
}

std::wstring NetworkFileDownloader::GetFilesUrl()
{
    if (filesUrl_.empty()) {
        filesUrl_ = WithBackslashes(entry_.filesHostPath);
        // Trailing "\" are stripped so that the "\"-led file name gives exactly one separator:
        // "\\srv\share\files\" plus "\a.dll" gives "\\srv\share\files\a.dll".
        while (!filesUrl_.empty() && filesUrl_.back() == L'\\')
            filesUrl_.pop_back();
    }
    return filesUrl_;
}

std::wstring NetworkFileDownloader::GetErrorText()
{
    // Logs the system text for whatever error the thread holds now, which is why Connect restores
    // its saved error first.
    g_log.Line(Log::ErrorText(::GetLastError()));
    return L"File error occured";
}

BOOL NetworkFileDownloader::GetFileTimes(FILETIME* creation, FILETIME* lastAccess, FILETIME* lastWrite)
{
    return file_.GetOpenFileTimes(creation, lastAccess, lastWrite);
}

DWORD NetworkFileDownloader::GetFileSize()
{
    return file_.OpenFileSize();
}

BOOL NetworkFileDownloader::IsInternetAvailable()
{
    return TRUE;
}
