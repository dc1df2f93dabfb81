#include "IClientFileManager.h"
#include "PipeProtocol.h"
#include "PipedFileManagement.h"
#include "StandardFileManagement.h"

#include "record/ConfigRecord.h"

namespace PermissionManager {

namespace {

const DWORD kPipeWaitMs = 1000;

// Set when a permission manager answered; activation and deactivation change it later.
bool g_permissionManagerActive = false;
bool g_answeredAtFirstUse = false;

bool DecideAvailability()
{
    g_answeredAtFirstUse = IsPipeAvailable();
    g_permissionManagerActive = g_answeredAtFirstUse;
    return true;
}

bool DecidedOnce()
{
    // Asking the pipe costs a connection attempt, so it is asked once per process.
    static const bool decided = DecideAvailability();
    return decided;
}

} // namespace

bool IsPipeAvailable()
{
    return ::WaitNamedPipeW(Wire::PipeName(g_configRecord.deploymentNumber).c_str(), kPipeWaitMs) != FALSE;
}

std::unique_ptr<IClientFileManager> CreateFileManager()
{
    DecidedOnce();
    if (g_permissionManagerActive)
        return std::make_unique<PipedFileManagement>();
    return std::make_unique<StandardFileManagement>();
}

bool IsPermissionManagerActive()
{
    return g_permissionManagerActive;
}

bool PermissionManagerAnsweredAtFirstUse()
{
    DecidedOnce();
    return g_answeredAtFirstUse;
}

void SetPermissionManagerActive(bool active)
{
    DecidedOnce();
    g_permissionManagerActive = active;
}

} // namespace PermissionManager
