#include "IFileDownloader.h"

#include "FTPFileDownloader.h"
#include "HTTPFileDownloader.h"
#include "NetworkFileDownloader.h"
#include "base/Log.h"
#include "common/Text.h"
#include "items/Variables.h"

namespace {

// Expands the variables of `text` in place; the log shows every text that changed, since a
// wrongly configured variable otherwise only surfaces as an unreachable server.
void ExpandLogged(std::wstring& text)
{
    const std::wstring expanded = ExpandVariables(text);
    if (expanded == text)
        return;
    g_log.Item2(L"Transform", text, expanded);
    text = expanded;
}

} // namespace

IFileDownloader::IFileDownloader(const ServerEntry& entry) : entry_(entry)
{
    DeriveFilesLocation();
}

void IFileDownloader::DeriveFilesLocation()
{
    if (entry_.hasFilesLocation != 0)
        return;
    entry_.filesProtocol = entry_.protocol;
    entry_.filesPort = entry_.port;
    ExpandLogged(entry_.hostPath);
    ExpandLogged(entry_.filesHostPath);
    entry_.filesHostPath = Common::HostPathFolder(entry_.hostPath);
}

// Protocols without ranges or validators start over: the file is fetched whole again.
RangeAnswer IFileDownloader::OpenDownloadFileFrom(const std::wstring& fileName, DWORD /*offset*/,
                                                  const std::wstring& /*validator*/)
{
    return OpenDownloadFile(fileName) ? RangeAnswer::WholeFile : RangeAnswer::Failed;
}

std::wstring IFileDownloader::GetValidator()
{
    return std::wstring();
}

std::unique_ptr<IFileDownloader> CreateDownloader(const std::wstring& protocol, const ServerEntry& entry)
{
    if (protocol == L"file:")
        return std::make_unique<NetworkFileDownloader>(entry);
    if (protocol == L"ftp://")
        return std::make_unique<FTPFileDownloader>(entry);
    return std::make_unique<HTTPFileDownloader>(entry);
}
