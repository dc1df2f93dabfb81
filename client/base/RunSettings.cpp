/*
 * Works out from the command line how this run was started and what it hands on, then finds and
 * starts the main application that sits in the client's own folder. Parse runs first: it stores
 * the line and show state that the launch methods later pass to the shell, and strips a leading
 * mode word. The main application's path is built once from the record's name and cached for the
 * rest of the process.
 */
#include "RunSettings.h"

#include "Log.h"
#include "common/FixedText.h"
#include "common/ModulePath.h"
#include "common/Text.h"
#include "record/ConfigRecord.h"

#include <shellapi.h>

namespace {

const wchar_t kModeSeparators[] = L" -/\\";

struct ModeWord {
    std::wstring word;
    RunMode mode;
    const wchar_t* logLine;
};

} // namespace

void RunSettings::Parse(const std::wstring& line, int show)
{
    commandLine = line;
    showCommand = show;
    g_log.Item(L"Command line", commandLine);

    // The "testMode" test is case-sensitive and comes before separators are skipped, so
    // "-testMode" does not select Test; in Test the whole line stays as commandLine.
    if (Common::StartsWith(commandLine, L"testMode")) {
        g_log.Line(L"Test mode detected");
        runMode = Test;
        return;
    }

    // Leading spaces, dashes, slashes and backslashes are skipped, so "-CheckNow  a b" gives the
    // word "CheckNow" and the rest " a b": only the first space after the word is dropped.
    const std::wstring::size_type start = commandLine.find_first_not_of(kModeSeparators);
    // A line that is empty or all separators gives an empty word, which no mode accepts.
    const std::wstring trimmed = start == std::wstring::npos ? std::wstring() : commandLine.substr(start);
    const std::wstring::size_type blank = trimmed.find(L' ');
    const std::wstring word = trimmed.substr(0, blank);
    const std::wstring rest = blank == std::wstring::npos ? std::wstring() : trimmed.substr(blank + 1);

    // The first two words come from the record; if two entries have the same word, the earlier one
    // wins.
    const ModeWord modes[] = {
        {Common::FieldText(g_configRecord.checkNowWord), CheckNow, L"CheckNow mode detected"},
        {Common::FieldText(g_configRecord.checkBackgroundWord), CheckBackground, L"CheckBackground mode detected"},
        {L"Scheduler", Scheduler, L"Scheduler mode detected"},
    };
    for (const ModeWord& mode : modes) {
        // A word left empty in the record selects nothing, not even an empty command line.
        if (mode.word.empty() || !Common::EqualsInvariantIgnoringCase(word, mode.word))
            continue;
        // Only a matching word is removed; with no match, commandLine keeps the whole original
        // line and runMode keeps its previous value.
        commandLine = rest;
        g_log.Line(mode.logLine);
        runMode = mode.mode;
        return;
    }
}

std::wstring RunSettings::MainApplicationName() const
{
    return Common::FieldText(g_configRecord.mainApplication);
}

const std::wstring& RunSettings::MainApplicationPath()
{
    if (!mainApplicationPathFixed_) {
        // ModuleFolder ends in its separator, so the name is simply appended.
        mainApplicationPath_ = Common::ModuleFolder() + MainApplicationName();
        mainApplicationPathFixed_ = true;
    }
    return mainApplicationPath_;
}

bool RunSettings::MainApplicationExists()
{
    // Without this test an empty name would make the path the client's folder, which exists, so an
    // unset main application would count as present.
    if (MainApplicationName().empty())
        return false;
    if (::GetFileAttributesW(MainApplicationPath().c_str()) != INVALID_FILE_ATTRIBUTES)
        return true;
    g_log.Item(L"Main application program not found", MainApplicationPath());
    return false;
}

Common::UniqueHandle RunSettings::StartMainApplication(int showState)
{
    // SEE_MASK_NOCLOSEPROCESS is what makes the shell fill hProcess; it can still be null when no
    // new process was created, which is treated as a failure below.
    SHELLEXECUTEINFOW info = {};
    info.cbSize = sizeof info;
    // No error box of the shell's: a failure is logged. The box would belong to no window of
    // ours and wait for a user on the installing thread after an update (which can itself have
    // left a main application that no longer starts), or show in a silent run.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_DDEWAIT | SEE_MASK_FLAG_NO_UI;
    info.lpFile = MainApplicationPath().c_str();
    // What Parse left, so the mode word never reaches the main application.
    info.lpParameters = commandLine.c_str();
    info.nShow = showState;
    if (!::ShellExecuteExW(&info) || !info.hProcess) {
        g_log.LastError(L"File launch failed with error");
        return Common::UniqueHandle();
    }
    return Common::UniqueHandle(info.hProcess);
}

Common::UniqueHandle RunSettings::LaunchMainApplication()
{
    if (!MainApplicationExists())
        return Common::UniqueHandle();
    Common::UniqueHandle process = StartMainApplication(showCommand);
    if (!process)
        return process;
    ::WaitForInputIdle(process.Get(), 10000);
    if (::WaitForSingleObject(process.Get(), 250) == WAIT_OBJECT_0)
        return Common::UniqueHandle();
    return process;
}

void RunSettings::RestartMainApplication()
{
    // Always shown normally, whatever show state this run got; the process is not waited on.
    if (MainApplicationExists())
        StartMainApplication(SW_SHOW);
}
