#include "PageManager.h"

#include "UiResources.h"
#include "WizardMessages.h"
#include "base/Log.h"
#include "base/RunSettings.h"
#include "base/ScreenTexts.h"
#include "base/StatusFile.h"
#include "common/ComApartment.h"
#include "items/Variables.h"
#include "session/Norvane.h"

namespace {

const DWORD kLeastCheckingTime = 2000;

// The description of a Test run: the command line after "testMode" and its separator, without
// the blanks and double quotes around it.
std::wstring TestDescriptionPath(const std::wstring& commandLine)
{
    std::wstring path = commandLine.size() > 9 ? commandLine.substr(9) : std::wstring();
    const std::wstring::size_type first = path.find_first_not_of(L" \"");
    path.erase(0, first == std::wstring::npos ? path.size() : first);
    while (!path.empty() && path.back() == L'"')
        path.pop_back();
    return path;
}

// Waits for a thread that may send messages to this one's windows, serving them meanwhile.
void WaitServingSentMessages(const Common::UniqueHandle& thread)
{
    if (!thread)
        return;
    const HANDLE handle = thread.Get();
    while (::MsgWaitForMultipleObjects(1, &handle, FALSE, INFINITE, QS_SENDMESSAGE) == WAIT_OBJECT_0 + 1) {
        MSG message;
        ::PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
}

} // namespace

PageManager::PageManager()
    : checkingPage_(std::wstring(), true),
      welcomePage_(L"OnWelcomeScreen", false),
      filesReadyPage_(L"OnUpdateFilesReadyScreen", false),
      updatingPage_(std::wstring(), true),
      frameReady_(::CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    const std::wstring title = LoadMessageText(IDS_WINDOW_TITLE);
    PropertyPage* pages[] = {&checkingPage_, &messagePage_, &welcomePage_, &licensePage_,
                             &downloadPage_, &filesReadyPage_, &updatingPage_};
    for (PropertyPage* page : pages) {
        // The sheet shows each page's caption as the window's title.
        page->SetTitle(title);
        // Only the licence and download pages show the header band; the others the side picture.
        if (page != &licensePage_ && page != &downloadPage_)
            page->HideHeader();
        AddPage(*page);
    }
    licensePage_.SetHeader(LoadMessageText(IDS_LICENSE_TITLE), LoadMessageText(IDS_LICENSE_SUBTITLE));
    downloadPage_.SetHeader(LoadMessageText(IDS_DOWNLOAD_TITLE), LoadMessageText(IDS_DOWNLOAD_SUBTITLE));
    checkingPage_.SetTexts(LoadMessageText(IDS_CHECKING), std::wstring());
    if (g_runSettings.runMode == Test)
        Norvane::Instance().SetLocalDescription(TestDescriptionPath(g_runSettings.commandLine));
    g_log.Heading(L"Checking for updates...");
    checkingThread_.Reset(::CreateThread(nullptr, 0, CheckingThread, this, 0, nullptr));
}

PageManager::~PageManager()
{
    // A run that ended before its window existed lets the check go on to its end.
    ::SetEvent(frameReady_.Get());
    frame_ = nullptr;
    WaitServingSentMessages(checkingThread_);
    WaitServingSentMessages(installingThread_);
}

void PageManager::OnPageReady(HWND page)
{
    PageManagerLayout::OnPageReady(page);
    if (frame_ == nullptr) {
        frame_ = Window();
        ::SetEvent(frameReady_.Get());
    }
    if (page == filesReadyPage_.Window()) {
        filesReadyReached_ = true;
        ShowFromTray();
    } else if (page == updatingPage_.Window()) {
        g_statusFile.installStarted = 1;
        installingThread_.Reset(::CreateThread(nullptr, 0, InstallingThread, this, 0, nullptr));
    }
}

DWORD WINAPI PageManager::CheckingThread(void* self)
{
    // The apartment stays for the thread's life: the description's document lives on in it.
    ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    static_cast<PageManager*>(self)->Check();
    return 0;
}

void PageManager::Check()
{
    const DWORD start = ::GetTickCount();
    Norvane& session = Norvane::Instance();
    bool updateFound = false;
    if (session.ConnectServer() || g_runSettings.runMode == Test)
        updateFound = session.LoadUpdateDescription();
    const DWORD elapsed = ::GetTickCount() - start;
    if (elapsed < kLeastCheckingTime)
        ::Sleep(kLeastCheckingTime - elapsed);
    ::WaitForSingleObject(frameReady_.Get(), INFINITE);
    ChooseNextPage(updateFound);
}

void PageManager::ChooseNextPage(bool updateFound)
{
    if (frame_ == nullptr)
        return;
    const bool testRun = g_runSettings.runMode == Test;
    if (!updateFound && !testRun && g_runSettings.runMode == Plain) {
        SendToFrame(WM_APP_CLOSE_WIZARD, 0, 0);
        return;
    }
    if (!updateFound && !testRun) {
        ShowCheckResult();
        return;
    }
    welcomePage_.SetTexts(ChooseMessageText(g_screenTexts.welcome, IDS_WELCOME),
                          ChooseMessageText(g_screenTexts.reason, 0));
    if (ChooseMessageText(g_screenTexts.license, 0).empty())
        RemovePage(licensePage_);
    ShowPage(welcomePage_);
}

// Why there is nothing to install: no connection, no server, or no newer version.
void PageManager::ShowCheckResult()
{
    const Norvane& session = Norvane::Instance();
    std::wstring text;
    if (!session.InternetAvailable())
        text = LoadMessageText(IDS_NO_INTERNET);
    else if (!session.ServerReached())
        text = LoadMessageText(IDS_SERVER_NOT_REACHED);
    else if (session.DescriptionLoaded())
        text = ChooseMessageText(g_screenTexts.updateNotNeeded, IDS_UPDATE_NOT_NEEDED);
    else
        text = LoadMessageText(IDS_SERVER_NOT_REACHED);
    messagePage_.SetText(text);
    ShowPage(messagePage_);
}

void PageManager::SendToFrame(UINT message, WPARAM wParam, LPARAM lParam)
{
    const HWND frame = frame_;
    if (frame != nullptr)
        ::SendMessageW(frame, message, wParam, lParam);
}

DWORD WINAPI PageManager::InstallingThread(void* self)
{
    const Common::ComApartment com;
    static_cast<PageManager*>(self)->Install();
    return 0;
}

void PageManager::Install()
{
    if (g_runSettings.runMode != Test)
        Norvane::Instance().Install();
    SendToFrame(WM_COMMAND, ID_WIZARD_CLOSE, 0);
}
