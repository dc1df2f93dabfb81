// Service items carried out at their phase on the tests' own service, registered for each test
// under a name of its own and removed again whatever the outcome.
#include "items/UpdateItems.h"

#include "ItemsTestSupport.h"
#include "base/Log.h"
#include "common/UniqueHandle.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ItemsTest::Escaped;
using ItemsTest::LogWatch;

const DWORD kStateWaitMs = 15000;
const wchar_t kPhase[] = L"OnUpdateFilesReadyScreen";

// Runs the service fixture with `arguments`; its exit code, or -1 when it could not run.
int RunServiceFixture(const std::wstring& program, const std::wstring& arguments)
{
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    if (!::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        return -1;
    const Common::UniqueHandle process(info.hProcess);
    const Common::UniqueHandle thread(info.hThread);
    ::WaitForSingleObject(process.Get(), INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.Get(), &code);
    return static_cast<int>(code);
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::string::size_type start = 0; start < text.size();) {
        const std::string::size_type end = text.find("\r\n", start);
        if (end == std::string::npos)
            break;
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

// The test service, copied into a scratch folder and registered for one test.
class ServiceTest : public ::testing::Test {
protected:
    ServiceTest()
        : name_(L"NorvaneTestService" + std::to_wstring(::GetCurrentProcessId())),
          program_(folder_ / L"TestService.exe"),
          record_(folder_ / L"service.record")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(::CopyFileW(ItemsTest::FixtureProgram(L"TestService.exe").c_str(), program_.c_str(), FALSE));
        // One left behind by an interrupted run of this same process id would be in the way.
        RunServiceFixture(program_, L"remove " + name_);
        ASSERT_EQ(0, RunServiceFixture(program_, L"install " + name_ + L" \"" + record_ + L"\""));
        installed_ = true;
    }

    void TearDown() override
    {
        if (installed_) {
            EXPECT_EQ(0, RunServiceFixture(program_, L"remove " + name_)) << "the test service was not removed";
        }
    }

    DWORD State() const
    {
        const Common::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        const Common::UniqueService service(
            manager ? ::OpenServiceW(manager.Get(), name_.c_str(), SERVICE_QUERY_STATUS) : nullptr);
        SERVICE_STATUS status = {};
        if (!service || !::QueryServiceStatus(service.Get(), &status))
            return 0;
        return status.dwCurrentState;
    }

    bool AwaitState(DWORD state) const
    {
        for (DWORD waited = 0; waited < kStateWaitMs; waited += 50) {
            if (State() == state)
                return true;
            ::Sleep(50);
        }
        return false;
    }

    std::vector<std::string> Record() const { return Lines(TestSupport::ReadBytes(record_)); }

    // Brings the service into `state` (stopped, running or paused) through the service manager
    // itself, not through the code under test.
    void Prepare(DWORD state)
    {
        if (state == SERVICE_STOPPED)
            return;
        const Common::UniqueService manager(::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
        const Common::UniqueService service(
            manager ? ::OpenServiceW(manager.Get(), name_.c_str(), SERVICE_START | SERVICE_PAUSE_CONTINUE) : nullptr);
        ASSERT_TRUE(service);
        ASSERT_TRUE(::StartServiceW(service.Get(), 0, nullptr));
        ASSERT_TRUE(AwaitState(SERVICE_RUNNING));
        if (state == SERVICE_PAUSED) {
            SERVICE_STATUS status = {};
            ASSERT_TRUE(::ControlService(service.Get(), SERVICE_CONTROL_PAUSE, &status));
            ASSERT_TRUE(AwaitState(SERVICE_PAUSED));
        }
    }

    // Service items (and execution items) of the update description, read as the session does.
    void Parse(UpdateItems& items, const std::wstring& sections)
    {
        const Common::ComPtr<IXMLDOMDocument> document = ItemsTest::ParseDocument(L"<Norvane>" + sections + L"</Norvane>");
        ASSERT_TRUE(document);
        ASSERT_TRUE(items.ParseAllSections(document.Get()));
    }

    std::wstring Action(const std::wstring& service, const std::wstring& action) const
    {
        return L"<Execute Name=\"" + Escaped(service) + L"\" Action=\"" + Escaped(action) + L"\"/>";
    }

    Common::ComApartment apartment_;
    TestSupport::ScratchFolder folder_;
    std::wstring name_;
    std::wstring program_;
    std::wstring record_;
    bool installed_ = false;
};

struct ActionCase {
    DWORD before;
    const wchar_t* action;
    DWORD after;
    std::vector<std::string> record;
};

class ServiceActionTest : public ServiceTest, public ::testing::WithParamInterface<ActionCase> {};

TEST_P(ServiceActionTest, TheActionInAnyLetterCaseBringsTheServiceToItsState)
{
    const ActionCase& test = GetParam();
    Prepare(test.before);
    UpdateItems items;
    Parse(items, L"<ServiceManager><RunAt Name=\"" + std::wstring(kPhase) + L"\">" + Action(name_, test.action) +
                     L"</RunAt></ServiceManager>");
    LogWatch watch;
    EXPECT_TRUE(items.RunPhase(kPhase));
    EXPECT_EQ(L"\tManaging service:\t" + std::wstring(test.action) + L", " + name_ + L"\r\n", watch.Added());
    EXPECT_TRUE(AwaitState(test.after)) << "state " << State();
    // The record is written before the state is reported.
    EXPECT_EQ(test.record, Record());
}

INSTANTIATE_TEST_SUITE_P(Actions, ServiceActionTest, ::testing::Values(
    ActionCase{SERVICE_STOPPED, L"start", SERVICE_RUNNING, {"start"}},
    ActionCase{SERVICE_RUNNING, L"Stop", SERVICE_STOPPED, {"start", "stop"}},
    ActionCase{SERVICE_RUNNING, L"PAUSE", SERVICE_PAUSED, {"start", "pause"}},
    ActionCase{SERVICE_PAUSED, L"Continue", SERVICE_RUNNING, {"start", "pause", "continue"}},
    ActionCase{SERVICE_PAUSED, L"resume", SERVICE_RUNNING, {"start", "pause", "continue"}},
    ActionCase{SERVICE_STOPPED, L"restart", SERVICE_RUNNING, {"start"}},
    // Not one of the six: managed in the log, nothing done.
    ActionCase{SERVICE_RUNNING, L"reboot", SERVICE_RUNNING, {"start"}},
    ActionCase{SERVICE_STOPPED, L"st art", SERVICE_STOPPED, {}}));

TEST_F(ServiceTest, AnUnknownServiceIsReportedAndThePhaseGoesOn)
{
    const std::wstring unknown = name_ + L"Missing";
    const std::wstring missingProgram = folder_ / L"NotThere.exe";
    UpdateItems items;
    Parse(items, L"<Execute><RunAt Name=\"" + std::wstring(kPhase) + L"\"><Execute Name=\"" + Escaped(missingProgram) +
                     L"\"/></RunAt></Execute><ServiceManager><RunAt Name=\"" + std::wstring(kPhase) + L"\">" +
                     Action(unknown, L"stop") + Action(name_, L"start") + L"</RunAt></ServiceManager>");
    LogWatch watch;
    EXPECT_TRUE(items.RunPhase(kPhase));
    const std::wstring added = watch.Added();
    const std::wstring failure = L"\tManaging service:\tstop, " + unknown + L"\r\n\tService action failed!\r\n\t" +
                                 Log::ErrorText(ERROR_SERVICE_DOES_NOT_EXIST) + L"\r\n\tManaging service:\tstart, " +
                                 name_ + L"\r\n";
    const std::wstring::size_type at = added.find(failure);
    EXPECT_NE(std::wstring::npos, at) << added;
    // The execution items of the phase come first.
    EXPECT_LT(added.find(L"\tError: Exe missing:\t" + missingProgram + L"\r\n"), at) << added;
    EXPECT_TRUE(AwaitState(SERVICE_RUNNING)) << "the next action was carried out";
}

TEST_F(ServiceTest, OnlyTheActionsOfTheReachedPhaseAreCarriedOut)
{
    UpdateItems items;
    Parse(items, L"<ServiceManager><RunAt Name=\"OnWelcomeScreen\">" + Action(name_, L"start") +
                     L"</RunAt><RunAt Name=\"onupdatefilesreadyscreen\">" + Action(name_, L"start") +
                     L"</RunAt></ServiceManager>");
    LogWatch watch;
    EXPECT_TRUE(items.RunPhase(kPhase));
    EXPECT_TRUE(items.RunPhase(L""));
    EXPECT_EQ(L"", watch.Added());
    EXPECT_EQ(static_cast<DWORD>(SERVICE_STOPPED), State());
}

} // namespace
