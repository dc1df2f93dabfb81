// The session's download against the local nginx: the messages a progress window receives,
// on the session's own thread (wizard) and on the caller's (silent), the download folder it
// fills, and what a failed transfer leaves for the next run.
#include "record/ConfigRecord.h"
#include "session/Norvane.h"
#include "base/RunSettings.h"
#include "session/SessionMessages.h"
#include "common/FixedText.h"
#include "items/UpdateItems.h"
#include "files/IClientFileManager.h"
#include "transfer/HTTPFileDownloader.h"
#include "transfer/ServerSelection.h"
#include "transfer/TransferMessages.h"

#include "DescriptionFixture.h"
#include "support/ProcessLog.h"
#include "support/TestFiles.h"
#include "transfer/ConnectivityProbes.h"
#include "transfer/TransferTestServers.h"

#include <gtest/gtest.h>

#include <objbase.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using TransferTest::LocalAddress;
using TransferTest::ServerValue;

// One recorded window message. For WM_APP_FILE_BEGIN the pointer in wParam is stored as 0 and its
// text is kept in path, so records compare by content.
struct Received {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    std::wstring path; // the text of WM_APP_FILE_BEGIN, copied while it is valid
};

// Needed so EXPECT_EQ can compare vectors of records.
bool operator==(const Received& a, const Received& b)
{
    return a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam && a.path == b.path;
}

std::ostream& operator<<(std::ostream& out, const Received& r)
{
    // Each wide character is narrowed to one char for the failure message, so non-ASCII characters
    // do not print faithfully.
    std::string path(r.path.begin(), r.path.end());
    return out << "{0x" << std::hex << r.message << std::dec << ", " << r.wParam << ", " << r.lParam << ", " << path
               << "}";
}

// A message-only window of the test's thread standing in for the wizard's download page.
class ProgressPage {
public:
    ProgressPage()
    {
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = Procedure;
        windowClass.lpszClassName = L"NorvaneSessionTestPage";
        ::RegisterClassW(&windowClass);
        // HWND_MESSAGE makes a message-only window, which is never shown but still receives sent
        // and posted messages.
        window_ = ::CreateWindowExW(0, windowClass.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    nullptr, nullptr);
        ::SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    }
    ~ProgressPage() { ::DestroyWindow(window_); }
    // Copying is deleted because the window keeps this object's address.
    ProgressPage(const ProgressPage&) = delete;
    ProgressPage& operator=(const ProgressPage&) = delete;

    HWND Handle() const { return window_; }

    // Handles the thread's messages until the download has ended or given up, or the time is up.
    void WaitForEnd(DWORD timeoutMs)
    {
        const DWORD start = ::GetTickCount();
        // The unsigned subtraction stays correct when the tick count wraps, and each wait ends
        // after at most 100 ms, so the end and the deadline are checked often.
        while (!Ended() && ::GetTickCount() - start < timeoutMs) {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
            // Messages sent from another thread are delivered only while this thread peeks for or
            // gets messages, so the download thread's reports are handled here.
            Drain();
        }
    }

    // Handles what is waiting; a posted WM_QUIT is recorded, not acted on.
    void Drain()
    {
        MSG message;
        while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            // WM_QUIT is kept as a record instead of ending a loop, so tests can expect it among
            // the page's messages.
            if (message.message == WM_QUIT)
                received_.push_back({WM_QUIT, message.wParam, message.lParam, std::wstring()});
            else
                ::DispatchMessageW(&message);
        }
    }

    // The sent messages and WM_QUIT, in order of arrival.
    std::vector<Received> Sent() const
    {
        std::vector<Received> sent;
        for (const Received& r : received_) {
            // Progress reports are left out because how many arrive depends on the transfer;
            // LastProgressFor checks them separately.
            if (r.message != WM_APP_TRANSFER_PROGRESS)
                sent.push_back(r);
        }
        return sent;
    }

    // Whether the session counted its files as ready when the page heard of the end.
    bool FilesReadyAtEnd() const { return filesReadyAtEnd_; }

    // The transfer's last progress report for a file of `size` bytes, or {0, 0}.
    std::pair<WPARAM, LPARAM> LastProgressFor(LPARAM size) const
    {
        std::pair<WPARAM, LPARAM> last(0, 0);
        for (const Received& r : received_) {
            // Only reports whose lParam equals size are counted, which tells one file's reports
            // from another's; the last one wins.
            if (r.message == WM_APP_TRANSFER_PROGRESS && r.lParam == size)
                last = {r.wParam, r.lParam};
        }
        return last;
    }

private:
    bool Ended() const
    {
        for (const Received& r : received_) {
            // WM_QUIT counts as an end too, because a failed download quits the page instead of
            // sending the end message.
            if (r.message == WM_APP_DOWNLOAD_END || r.message == WM_QUIT)
                return true;
        }
        return false;
    }

    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        auto* page = reinterpret_cast<ProgressPage*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
        if (page && message >= WM_APP_DOWNLOAD_BEGIN && message <= WM_APP_DOWNLOAD_END) {
            const bool named = message == WM_APP_FILE_BEGIN;
            page->received_.push_back(
                {message, named ? 0 : wParam, lParam, named ? reinterpret_cast<const wchar_t*>(wParam) : L""});
            if (message == WM_APP_DOWNLOAD_END)
                page->filesReadyAtEnd_ = Norvane::Instance().FilesReady();
            return 0;
        }
        return ::DefWindowProcW(window, message, wParam, lParam);
    }

    HWND window_ = nullptr;
    std::vector<Received> received_;
    bool filesReadyAtEnd_ = false;
};

struct ServedFile {
    const wchar_t* name; // in the servers' "files" folder
    LONG size;
};

const ServedFile kSmall = {L"file8192.bin", 8192};
const ServedFile kBig = {L"big.bin", 3 * 1024 * 1024};
// This file is not on the server, so its transfer fails; its size only adds to the announced
// total.
const ServedFile kMissing = {L"not-on-the-server.bin", 100};

class DownloadSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        ASSERT_TRUE(TransferTest::ServersKnown()) << "NORVANE_SERVERS does not name servers.env";
        savedRecord_ = g_configRecord;
        savedUiMode_ = g_runSettings.uiMode;
        // The primary server entry is cleared and pointed at update.xml on the local HTTP port,
        // with no backup, so only the test server is asked.
        std::memset(&g_configRecord.primary, 0, sizeof g_configRecord.primary);
        Common::StoreFieldText(g_configRecord.primary.protocol, L"http://");
        Common::StoreFieldText(g_configRecord.primary.hostPath, LocalAddress(L"HTTP_PORT") + L"/update.xml");
        g_configRecord.backupListed = 0;
        ResetServerSelection();
        session_ = &Norvane::Instance();
        // The session is one instance shared by all tests, so it is reset and its download folder
        // removed before connecting; this keeps files from an earlier test out.
        session_->ResetForTests();
        RemoveDownloadFolder();
        ASSERT_TRUE(session_->ConnectServer());
    }

    void TearDown() override
    {
        // session_ is still null when the servers check in SetUp failed, because that ASSERT
        // returns before session_ is set.
        if (session_ != nullptr) {
            session_->ResetForTests();
            RemoveDownloadFolder();
        }
        g_updateItems.FileList() = DownloadFile();
        ResetServerSelection();
        g_runSettings.uiMode = savedUiMode_;
        g_configRecord = savedRecord_;
        ::CoUninitialize();
    }

    // Reads a file list naming the given server files, to be installed into the scratch folder.
    void List(const std::vector<ServedFile>& files)
    {
        DownloadFile& list = g_updateItems.FileList();
        list = DownloadFile();
        list.SetDownloadFolder(session_->DownloadFolder());
        const std::wstring& folder = destination_.Path();
        std::wstring markup =
            L"<Norvane><FileList><Directory Name=\"" + folder.substr(0, folder.size() - 1) + L"\">";
        for (const ServedFile& file : files) {
            markup += L"<File Name=\"" + std::wstring(file.name) + L"\" Src=\"files/\" Size=\"" +
                      std::to_wstring(file.size) + L"\"/>";
        }
        markup += L"</Directory></FileList></Norvane>";
        const Common::ComPtr<IXMLDOMDocument> document = SessionTest::Parse(markup);
        ASSERT_TRUE(document);
        Common::ComPtr<IXMLDOMNode> section;
        ASSERT_EQ(S_OK, document->selectSingleNode(const_cast<BSTR>(L"Norvane/FileList"), section.Address()));
        ASSERT_TRUE(list.ParseSection(section.Get(), std::wstring()));
        // An ASSERT in this helper only leaves List; the calling test goes on regardless.
        ASSERT_EQ(files.size(), list.Count());
    }

    std::wstring Destination(const ServedFile& file) const { return destination_ / file.name; }

    std::wstring Downloaded(int number) const
    {
        // Downloads are stored as UpdateFile1, UpdateFile2 and so on, numbered by each file's
        // place in the list.
        return session_->DownloadFolder() + L"\\UpdateFile" + std::to_wstring(number);
    }

    static std::string ServerBytes(const ServedFile& file)
    {
        return TestSupport::ReadBytes(ServerValue(L"DOC_ROOT") + L"\\files\\" + file.name);
    }

    void RemoveDownloadFolder()
    {
        const std::unique_ptr<PermissionManager::IClientFileManager> files = PermissionManager::CreateFileManager();
        files->RemoveTree(session_->DownloadFolder());
    }

    Norvane* session_ = nullptr;
    TestSupport::ScratchFolder destination_;
    ProgressPage page_;

private:
    ConfigRecord savedRecord_;
    UiMode savedUiMode_ = NormalUi;
    TransferTest::OnlineProbe online_;
};

TEST_F(DownloadSessionTest, AFailedTransferStopsAtItsFileQuitsThePageAndKeepsWhatArrived)
{
    List({kSmall, kMissing, kBig});
    // In silent mode the download runs on this thread and has finished when StartDownload returns;
    // Drain then picks up the queued WM_QUIT.
    g_runSettings.uiMode = SilentUi;
    const std::size_t mark = TestSupport::LogMark();

    ASSERT_EQ(1, session_->StartDownload(page_.Handle()));
    page_.Drain();

    // The page is told of 3 files and 8192 + 100 + 3145728 = 3154020 bytes. The missing file's
    // FILE_BEGIN is followed by WM_QUIT, with no end message and no begin for the third file.
    const std::vector<Received> expected = {
        {WM_APP_DOWNLOAD_BEGIN, 3, kSmall.size + kMissing.size + kBig.size, L""},
        {WM_APP_FILE_BEGIN, 0, kSmall.size, Destination(kSmall)},
        {WM_APP_FILE_BEGIN, 0, kMissing.size, Destination(kMissing)},
        {WM_QUIT, 0, 0, L""},
    };
    EXPECT_EQ(expected, page_.Sent());
    EXPECT_NE(std::wstring::npos, TestSupport::LogTextSince(mark).find(L"\tFile transfer error occured\r\n"));
    EXPECT_FALSE(session_->FilesReady());
    // The file that arrived stays in the download folder, and the third file is never started.
    EXPECT_EQ(ServerBytes(kSmall), TestSupport::ReadBytes(Downloaded(1)));
    EXPECT_FALSE(TestSupport::Exists(Downloaded(3)));

    const std::size_t beforeInstall = TestSupport::LogMark();
    // With the files not ready, Install refuses without logging anything and without copying the
    // downloaded file to its destination.
    EXPECT_FALSE(session_->Install());
    EXPECT_EQ(L"", TestSupport::LogTextSince(beforeInstall));
    EXPECT_FALSE(TestSupport::Exists(Destination(kSmall)));
}

TEST_F(DownloadSessionTest, TheWizardsDownloadRunsOnItsOwnThreadAndReportsEachFile)
{
    List({kSmall, kBig});
    g_runSettings.uiMode = NormalUi;

    ASSERT_EQ(1, session_->StartDownload(page_.Handle()));
    // Sent messages wait for this thread: had the download run here, they would be in already.
    EXPECT_TRUE(page_.Sent().empty());
    page_.WaitForEnd(60000);

    const std::vector<Received> expected = {
        {WM_APP_DOWNLOAD_BEGIN, 2, kSmall.size + kBig.size, L""},
        {WM_APP_FILE_BEGIN, 0, kSmall.size, Destination(kSmall)},
        {WM_APP_FILE_BEGIN, 0, kBig.size, Destination(kBig)},
        {WM_APP_DOWNLOAD_END, 1, 2, L""},
    };
    EXPECT_EQ(expected, page_.Sent());
    // The big file's last report gives its full size in both parameters, so progress reached the
    // whole file.
    EXPECT_EQ(std::make_pair(static_cast<WPARAM>(kBig.size), static_cast<LPARAM>(kBig.size)),
              page_.LastProgressFor(kBig.size));
    // The page moves on to the installation as soon as it hears of the end.
    EXPECT_TRUE(page_.FilesReadyAtEnd());
    EXPECT_EQ(ServerBytes(kSmall), TestSupport::ReadBytes(Downloaded(1)));
    EXPECT_EQ(ServerBytes(kBig), TestSupport::ReadBytes(Downloaded(2)));
}

// The run's end waits for the download, serving the thread's messages to this thread's page
// meanwhile; nothing of the session runs on after it.
TEST_F(DownloadSessionTest, TheRunsEndWaitsForTheDownloadThread)
{
    List({kSmall, kBig});
    g_runSettings.uiMode = NormalUi;

    ASSERT_EQ(1, session_->StartDownload(page_.Handle()));
    Norvane::WaitForDownloadThread();

    const std::vector<Received> expected = {
        {WM_APP_DOWNLOAD_BEGIN, 2, kSmall.size + kBig.size, L""},
        {WM_APP_FILE_BEGIN, 0, kSmall.size, Destination(kSmall)},
        {WM_APP_FILE_BEGIN, 0, kBig.size, Destination(kBig)},
        {WM_APP_DOWNLOAD_END, 1, 2, L""},
    };
    EXPECT_EQ(expected, page_.Sent());
    EXPECT_EQ(ServerBytes(kBig), TestSupport::ReadBytes(Downloaded(2)));
    // Empties this thread's queue of anything left before the page is destroyed along with the
    // fixture.
    page_.Drain();
}

TEST_F(DownloadSessionTest, NothingToFetchEndsAtOnceWithACountOfZero)
{
    List({});
    g_runSettings.uiMode = NormalUi;

    // Drain does not wait, so in the wizard's mode too the end message with a file count of 0 must
    // already have been sent when StartDownload returns.
    ASSERT_EQ(1, session_->StartDownload(page_.Handle()));
    page_.Drain();

    const std::vector<Received> expected = {{WM_APP_DOWNLOAD_END, 1, 0, L""}};
    EXPECT_EQ(expected, page_.Sent());
}

} // namespace
