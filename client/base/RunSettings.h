#pragma once
// How this run was started and what it passes on to the main application.
#include "common/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <string>

enum RunMode : int32_t { Plain = 0, CheckNow = 1, CheckBackground = 2, Test = 3, Scheduler = 4 };
// How the update is shown: without the wizard, in the normal wizard, in its critical form.
enum UiMode : int32_t { SilentUi = 0, NormalUi = 1, CriticalUi = 2 };
// What follows the update: the main application restarted, a restart offered on the final
// page, or no restart.
enum RestartMode : int32_t { RestartAfterUpdate = 0, OfferRestart = 1, NeverRestart = 2 };

class RunSettings {
public:
    RunMode runMode = Plain;
    RestartMode restartMode = OfferRestart;
    UiMode uiMode = NormalUi;
    int32_t doNotTerminate = 0; // keep the main application running while installing
    std::wstring commandLine;   // passed on to the main application, without the mode word
    int32_t showCommand = SW_SHOWDEFAULT;
    int32_t schedulerAfter = 0;

    void Parse(const std::wstring& commandLine, int showCommand);

    std::wstring MainApplicationName() const;
    // Fixed on the first call for the rest of the process.
    const std::wstring& MainApplicationPath();
    bool MainApplicationExists();

    // The running main application's process, or none when it did not start or ended at once.
    Common::UniqueHandle LaunchMainApplication();
    void RestartMainApplication();

private:
    Common::UniqueHandle StartMainApplication(int showState);

    std::wstring mainApplicationPath_;
    bool mainApplicationPathFixed_ = false;
};

extern RunSettings g_runSettings;
