// The FTP and file-share downloaders' rules that need no server: paths, ports and reading a
// file that changes while it is read.
#include <gtest/gtest.h>

#include "base/Log.h"
#include "common/ComApartment.h"
#include "support/ProcessLog.h"
#include "support/TestFiles.h"
#include "transfer/FTPFileDownloader.h"
#include "transfer/NetworkFileDownloader.h"

#include <memory>
#include <string>
#include <vector>

using TestSupport::LogMark;
using TestSupport::LogTextSince;
using TestSupport::ScratchFolder;

namespace {

// A share entry uses the "file:" protocol and has no port.
ServerEntry ShareEntry(const std::wstring& hostPath)
{
    ServerEntry entry;
    entry.protocol = L"file:";
    entry.hostPath = hostPath;
    return entry;
}

// Takes the path by value and turns backslashes into forward slashes, so the tests exercise the
// downloader's conversion back to backslashes.
std::wstring ForwardSlashes(std::wstring path)
{
    for (wchar_t& c : path)
        if (c == L'\\')
            c = L'/';
    return path;
}

std::string ReadAll(IFileDownloader& downloader)
{
    std::string bytes;
    std::vector<char> buffer(1000);
    // Reads 1000 bytes at a time until Read returns 0. A 2500-byte file therefore needs several
    // calls: 1000, 1000, then 500.
    for (DWORD count; (count = downloader.Read(buffer.data(), 1000)) != 0;)
        bytes.append(buffer.data(), count);
    return bytes;
}

bool Append(const std::wstring& path, const std::string& bytes)
{
    // The file is opened for appending only. Sharing read and write lets the open succeed while
    // the downloader holds the same file.
    const HANDLE file = ::CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD written = 0;
    const BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    // True only when every byte was written. A missing file gives false, because OPEN_EXISTING
    // does not create it.
    return ok && written == bytes.size();
}

struct PortCase {
    const wchar_t* hostPath;
    const wchar_t* port;
    INTERNET_PORT expected;
};

class FtpConnectionPort : public ::testing::TestWithParam<PortCase> {};

TEST_P(FtpConnectionPort, IsTheWrittenThenTheConfiguredPortElse21)
{
    const PortCase& c = GetParam();
    // A port written in hostPath wins, then the configured port, then 21. A non-numeric value or
    // 70000, which is above 65535, falls back to 21. An empty port after the colon falls back to
    // the configured port.
    EXPECT_EQ(c.expected, FTPFileDownloader::ConnectionPort(c.hostPath, c.port));
}

INSTANTIATE_TEST_SUITE_P(Ports, FtpConnectionPort, ::testing::Values(
    PortCase{L"127.0.0.1/updates/update.xml", L"", 21},
    PortCase{L"127.0.0.1/updates/update.xml", L"2121", 2121},
    PortCase{L"127.0.0.1:2200/updates/update.xml", L"", 2200},
    PortCase{L"127.0.0.1", L"990", 990},
    PortCase{L"127.0.0.1/update.xml", L"port", 21},
    PortCase{L"127.0.0.1/update.xml", L"70000", 21},
    PortCase{L"127.0.0.1:/update.xml", L"2121", 2121}));

TEST(CreateDownloader, ExactProtocolTextsChooseFtpAndFileShare)
{
    ServerEntry entry;
    entry.hostPath = L"127.0.0.1/updates/update.xml";
    EXPECT_NE(nullptr, dynamic_cast<FTPFileDownloader*>(CreateDownloader(L"ftp://", entry).get()));
    EXPECT_NE(nullptr, dynamic_cast<NetworkFileDownloader*>(CreateDownloader(L"file:", entry).get()));
    // Matching is exact in both case and form, so none of these texts yields either type.
    // dynamic_cast on a null result also gives null.
    for (const wchar_t* other : {L"FTP://", L"File:", L"file://", L"ftp:"}) {
        const std::unique_ptr<IFileDownloader> downloader = CreateDownloader(other, entry);
        EXPECT_EQ(nullptr, dynamic_cast<FTPFileDownloader*>(downloader.get())) << other;
        EXPECT_EQ(nullptr, dynamic_cast<NetworkFileDownloader*>(downloader.get())) << other;
    }
}

TEST(NetworkFileDownloader, ForwardSlashSharePathsAreUsedWithBackslashes)
{
    NetworkFileDownloader downloader(ShareEntry(L"//server/share/dir/update.xml"));
    EXPECT_EQ(L"\\\\server\\share\\dir\\update.xml", downloader.GetDescriptionUrl());
    EXPECT_EQ(L"\\\\server\\share\\dir", downloader.GetFilesUrl());
    // A share reports the internet as available without any probe being installed.
    EXPECT_TRUE(downloader.IsInternetAvailable());
}

TEST(NetworkFileDownloader, FindsFilesBesideTheDescriptionWhenNoFilesLocationIsGiven)
{
    // LoadDescription builds a COM XML document, so the test needs an apartment.
    Common::ComApartment apartment;
    ScratchFolder folder;
    ASSERT_TRUE(::CreateDirectoryW((folder / L"sub").c_str(), nullptr));
    ASSERT_TRUE(TestSupport::WriteBytes(folder / L"update.xml", "<Norvane/>"));
    ASSERT_TRUE(TestSupport::WriteBytes(folder / L"sub\\a.dll", "library bytes"));
    NetworkFileDownloader downloader(ShareEntry(ForwardSlashes(folder / L"update.xml")));

    ASSERT_TRUE(downloader.Connect());
    ASSERT_NE(nullptr, downloader.LoadDescription());
    // Files resolve beside the description. Leading separators and mixed or doubled slashes are
    // all accepted, and 13 is the length of "library bytes".
    for (const wchar_t* name : {L"sub/a.dll", L"/sub\\a.dll", L"\\sub//a.dll"}) {
        ASSERT_TRUE(downloader.OpenDownloadFile(name)) << name;
        EXPECT_EQ(13u, downloader.GetFileSize()) << name;
        EXPECT_EQ("library bytes", ReadAll(downloader)) << name;
        EXPECT_TRUE(downloader.CloseDownloadFile());
    }
    EXPECT_FALSE(downloader.OpenDownloadFile(L"sub/missing.dll"));
}

TEST(NetworkFileDownloader, ReadsAGrowingFileUpToItsSizeAtOpen)
{
    ScratchFolder folder;
    const std::string first(2500, 'a');
    ASSERT_TRUE(TestSupport::WriteBytes(folder / L"grows.bin", first));
    NetworkFileDownloader downloader(ShareEntry(folder / L"update.xml"));
    ASSERT_TRUE(downloader.OpenDownloadFile(L"grows.bin"));

    // The 5000 bytes are appended after the open, yet the size and the bytes read stay at the 2500
    // seen when the file was opened.
    ASSERT_TRUE(Append(folder / L"grows.bin", std::string(5000, 'b')));
    EXPECT_EQ(2500u, downloader.GetFileSize());
    EXPECT_EQ(first, ReadAll(downloader));
    FILETIME creation = {}, access = {}, write = {};
    EXPECT_TRUE(downloader.GetFileTimes(&creation, &access, &write));
    EXPECT_TRUE(downloader.CloseDownloadFile());
    // After close, the times are unavailable and the size is 0, where HTTP reports 0xFFFFFFFF.
    EXPECT_FALSE(downloader.GetFileTimes(&creation, &access, &write));
    EXPECT_EQ(0u, downloader.GetFileSize());
}

TEST(NetworkFileDownloader, UnreachableShareNamesThePathAndTheSystemError)
{
    ScratchFolder folder;
    const std::wstring missing = folder / L"no-such-folder\\update.xml";
    NetworkFileDownloader downloader(ShareEntry(missing));
    const std::size_t mark = LogMark();
    EXPECT_FALSE(downloader.Connect());
    const std::wstring logged = LogTextSince(mark);
    // The log names the path and then the system's text for ERROR_PATH_NOT_FOUND.
    EXPECT_NE(std::wstring::npos, logged.find(L"\tUnable to connect to:\t" + missing + L"\r\n\t" +
                                              Log::ErrorText(ERROR_PATH_NOT_FOUND)))
        << logged;
}

TEST(NetworkFileDownloader, MalformedDescriptionGivesNoDocument)
{
    Common::ComApartment apartment;
    ScratchFolder folder;
    ASSERT_TRUE(TestSupport::WriteBytes(folder / L"update.xml", "<Norvane><open></Norvane>"));
    NetworkFileDownloader downloader(ShareEntry(folder / L"update.xml"));
    // Connect succeeds because the file exists, but the unclosed element makes parsing fail, so no
    // document is returned.
    ASSERT_TRUE(downloader.Connect());
    EXPECT_EQ(nullptr, downloader.LoadDescription());
}

} // namespace
