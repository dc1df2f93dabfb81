/*
 * Tests ProcessCloser, and the launch done by RunSettings, against real child programs started
 * from the test program's folder. Each child is owned by a ChildProgram, whose destructor kills it
 * if it is still running, so a failed assertion leaves nothing behind. Finding is tested under
 * both enumeration modes, and name and path matching through the static IsProgram. Closing is
 * tested both through windows and by termination.
 */
#include "record/ConfigRecord.h"
#include "base/ProcessCloser.h"
#include "base/RunSettings.h"
#include "common/FixedText.h"

#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// A fixture program started for one test and never left running after it.
class ChildProgram {
public:
    // The program path is quoted so that folders with blanks work. CreateProcessW needs a writable
    // buffer, hence &commandLine[0]. The thread handle is closed at once because only the process
    // handle is kept. If creation fails, process_ stays empty and Started reports false.
    ChildProgram(const std::wstring& name, const std::wstring& arguments)
    {
        std::wstring commandLine = L"\"" + TestSupport::ProgramFolder() + name + L"\" " + arguments;
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info = {};
        if (::CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
            ::CloseHandle(info.hThread);
            process_.Reset(info.hProcess);
            id_ = info.dwProcessId;
            ::WaitForInputIdle(info.hProcess, 5000);
        }
    }
    ~ChildProgram()
    {
        // Only a process still running, one whose zero-length wait times out, is terminated. An
        // empty handle short-circuits the test.
        if (process_ && ::WaitForSingleObject(process_.Get(), 0) == WAIT_TIMEOUT)
            ::TerminateProcess(process_.Get(), 99);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return process_.Valid(); }
    DWORD Id() const { return id_; }
    bool EndsWithin(DWORD ms) const { return ::WaitForSingleObject(process_.Get(), ms) == WAIT_OBJECT_0; }
    DWORD ExitCode() const { DWORD code = 0; ::GetExitCodeProcess(process_.Get(), &code); return code; }

private:
    Common::UniqueHandle process_;
    DWORD id_ = 0;
};

// Wine may report a new process idle before its first window exists.
bool WaitForSampleWindow()
{
    // Polls up to 200 times 50 ms, about ten seconds, for a window of SampleApp's class.
    for (int i = 0; i < 200; ++i) {
        if (::FindWindowW(L"NorvaneSampleApp", nullptr))
            return true;
        ::Sleep(50);
    }
    return false;
}

class LongLivedSample {
public:
    // Children inherit this environment variable when they start. The destructor deletes it, so
    // children started later get their default lifetime.
    LongLivedSample() { ::SetEnvironmentVariableW(L"NORVANE_SAMPLE_LIFETIME_MS", L"60000"); }
    ~LongLivedSample() { ::SetEnvironmentVariableW(L"NORVANE_SAMPLE_LIFETIME_MS", nullptr); }
};

class ProcessCloserPaths : public ::testing::TestWithParam<ProcessCloser::Enumeration> {};

TEST_P(ProcessCloserPaths, FindsARunningProgramByNameIgnoringCase)
{
    ChildProgram holder(L"MutexHolder.exe", L"60000");
    ASSERT_TRUE(holder.Started());
    ProcessCloser closer(GetParam());
    // Automatic is the only mode expected to use the snapshot path.
    EXPECT_EQ(GetParam() == ProcessCloser::Enumeration::Automatic, closer.UsesSnapshot());

    DWORD id = 0;
    // The name differs in case from the file on disk, so the match must ignore case.
    Common::UniqueHandle found = closer.FindProcess(L"mutexHOLDER.exe", id);
    ASSERT_TRUE(found);
    EXPECT_EQ(holder.Id(), id);

    // The process already named is skipped.
    Common::UniqueHandle again = closer.FindProcess(L"MutexHolder.exe", id);
    EXPECT_FALSE(again);

    DWORD none = 0;
    EXPECT_FALSE(closer.FindProcess(L"NoSuchProgram.exe", none));
}

// A main application in a subfolder is named by its path: found there, and only there.
TEST_P(ProcessCloserPaths, FindsARunningProgramByItsPathOnly)
{
    ChildProgram holder(L"MutexHolder.exe", L"60000");
    ASSERT_TRUE(holder.Started());
    ProcessCloser closer(GetParam());
    const std::wstring folder = TestSupport::ProgramFolder();

    DWORD id = 0;
    EXPECT_TRUE(closer.FindProcess(folder + L"MUTEXHOLDER.exe", id));
    EXPECT_EQ(holder.Id(), id);
    id = 0;
    // The '..' is normalised away before comparing, so this path names the same file.
    EXPECT_TRUE(closer.FindProcess(folder + L"sub\\..\\MutexHolder.exe", id));
    id = 0;
    EXPECT_FALSE(closer.FindProcess(folder + L"bin\\MutexHolder.exe", id)) << "same name, elsewhere";
}

INSTANTIATE_TEST_SUITE_P(Enumerations, ProcessCloserPaths,
    ::testing::Values(ProcessCloser::Enumeration::Automatic, ProcessCloser::Enumeration::SystemInformation));

struct ProgramCase {
    const wchar_t* program;
    const wchar_t* imageName;
    const wchar_t* imagePath; // empty: not known
    bool matches;
};

class ProgramMatching : public ::testing::TestWithParam<ProgramCase> {};

TEST_P(ProgramMatching, ComparesNamesAndKnownPaths)
{
    const ProgramCase& c = GetParam();
    EXPECT_EQ(c.matches, ProcessCloser::IsProgram(c.program, c.imageName, c.imagePath))
        << c.program << " / " << c.imageName << " / " << c.imagePath;
}

// A bare name matches the image name alone. A full path must match a known image path, ignoring
// case, '/' and '..'. When no path is known, a full path falls back to the name, and an image name
// that is a trailing part of the path is accepted.
INSTANTIATE_TEST_SUITE_P(Cases, ProgramMatching, ::testing::Values(
    ProgramCase{L"App.exe", L"app.EXE", L"", true},
    ProgramCase{L"App.exe", L"App.exe", L"C:\\Anywhere\\App.exe", true},
    ProgramCase{L"App.exe", L"Other.exe", L"", false},
    ProgramCase{L"C:\\Prog\\bin\\App.exe", L"App.exe", L"C:\\Prog\\bin\\App.exe", true},
    ProgramCase{L"C:\\Prog\\bin\\App.exe", L"App.exe", L"c:\\prog\\BIN\\app.exe", true},
    ProgramCase{L"C:\\Prog\\bin\\App.exe", L"App.exe", L"C:\\Prog\\App.exe", false},
    ProgramCase{L"C:\\Prog\\bin\\App.exe", L"App.exe", L"", true},
    ProgramCase{L"C:\\Prog\\bin/../bin/App.exe", L"App.exe", L"C:\\Prog\\bin\\App.exe", true},
    ProgramCase{L"C:\\Prog\\bin\\App.exe", L"C:\\Prog\\bin\\App.exe", L"", true},
    ProgramCase{L"C:\\Prog\\bin\\App.exe", L"bin\\App.exe", L"", true},
    ProgramCase{L"bin\\App.exe", L"bin\\Other.exe", L"", false}));

TEST(ProcessCloser, AsksTheWindowsToClose)
{
    const std::wstring marker = TestSupport::ProgramFolder() + L"SampleApp.closed";
    ::DeleteFileW(marker.c_str());
    LongLivedSample lifetime;
    ChildProgram sample(L"SampleApp.exe", L"");
    ASSERT_TRUE(sample.Started());
    ASSERT_TRUE(WaitForSampleWindow());

    ProcessCloser closer;
    // Arguments are the program, a flag (false in every test here), a process id to exclude (0 for
    // none) and a time in milliseconds. true means a matching process ended.
    EXPECT_TRUE(closer.CloseProcess(L"SampleApp.exe", false, 0, 30000));
    // CloseProcess already waited for the exit, so a zero wait is enough.
    EXPECT_TRUE(sample.EndsWithin(0));
    EXPECT_TRUE(TestSupport::Exists(marker)) << "the program was terminated, not closed";
    ::DeleteFileW(marker.c_str());
}

TEST(ProcessCloser, TerminatesAProgramThatDoesNotClose)
{
    ChildProgram holder(L"MutexHolder.exe", L"60000");
    ASSERT_TRUE(holder.Started());
    ProcessCloser closer;
    EXPECT_TRUE(closer.CloseProcess(L"MutexHolder.exe", false, 0, 300));
    EXPECT_TRUE(holder.EndsWithin(5000));
    // Exit code 0, not the 99 the ChildProgram destructor would use, shows the closer ended the
    // process.
    EXPECT_EQ(0u, holder.ExitCode());
}

TEST(ProcessCloser, LeavesTheExcludedProcessAlone)
{
    ChildProgram holder(L"MutexHolder.exe", L"60000");
    ASSERT_TRUE(holder.Started());
    ProcessCloser closer;
    EXPECT_FALSE(closer.CloseProcess(L"MutexHolder.exe", false, holder.Id(), 300));
    EXPECT_FALSE(holder.EndsWithin(300));
    EXPECT_FALSE(closer.CloseProcess(L"NoSuchProgram.exe", false, 0, 300));
}

TEST(RunSettingsLaunch, StartsTheMainApplicationWithTheCommandLine)
{
    const std::wstring args = TestSupport::ProgramFolder() + L"SampleApp.args";
    ::DeleteFileW(args.c_str());
    // g_configRecord is global. It is restored straight after the launch, before any assertion, so
    // a failure cannot leak the altered record into later tests.
    ConfigRecord saved = g_configRecord;
    Common::StoreFieldText(g_configRecord.mainApplication, L"SampleApp.exe");
    LongLivedSample lifetime;

    RunSettings settings;
    settings.Parse(L"--opt \"a b\"", SW_SHOWNORMAL);
    Common::UniqueHandle process = settings.LaunchMainApplication();
    g_configRecord = saved;
    ASSERT_TRUE(process);
    EXPECT_EQ(WAIT_TIMEOUT, ::WaitForSingleObject(process.Get(), 0));
    // SampleApp writes its command line to SampleApp.args, so this shows the parsed line was
    // passed on unchanged, quotes included.
    EXPECT_EQ("--opt \"a b\"", TestSupport::ReadBytes(args));

    ASSERT_TRUE(WaitForSampleWindow());
    ProcessCloser closer;
    EXPECT_TRUE(closer.CloseProcess(L"SampleApp.exe", false, 0, 10000));
    ::DeleteFileW(args.c_str());
    ::DeleteFileW((TestSupport::ProgramFolder() + L"SampleApp.closed").c_str());
}

} // namespace
