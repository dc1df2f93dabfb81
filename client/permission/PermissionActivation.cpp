#include "PermissionActivation.h"

#include "PermissionManagerRole.h"

#include "base/EnvironmentFacts.h"
#include "common/ModulePath.h"
#include "common/UniqueHandle.h"
#include "files/IClientFileManager.h"
#include "files/PipedFileManagement.h"

#include <vector>

namespace {

const wchar_t kActivateWord[] = L"PermissionManagerActivate";

bool g_activatedHere = false;

// Whether this process's rights let it add files and folders to `folder`, as the system
// decides it from the folder's security descriptor and the process's token.
bool CanWriteFolder(const std::wstring& folder)
{
    const SECURITY_INFORMATION parts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION |
                                       DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    ::GetFileSecurityW(folder.c_str(), parts, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    std::vector<BYTE> descriptor(needed);
    HANDLE processToken = nullptr;
    HANDLE impersonation = nullptr;
    if (!::GetFileSecurityW(folder.c_str(), parts, descriptor.data(), needed, &needed) ||
        !::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &processToken))
        return false;
    const Common::UniqueHandle token(processToken);
    if (!::DuplicateToken(token.Get(), SecurityImpersonation, &impersonation))
        return false;
    const Common::UniqueHandle checked(impersonation);
    GENERIC_MAPPING mapping = {FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    PRIVILEGE_SET privileges = {};
    DWORD privilegesSize = sizeof privileges;
    DWORD granted = 0;
    BOOL allowed = FALSE;
    return ::AccessCheck(descriptor.data(), checked.Get(), FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY, &mapping, &privileges,
                         &privilegesSize, &granted, &allowed) &&
           allowed;
}

} // namespace

bool NeedsElevation()
{
    // Before Vista an administrator's programs have the rights at once; a folder the user may
    // write (a deployment installed per user) needs no administrator at all.
    return EnvironmentFacts::IsVistaOrLater() && !CanWriteFolder(Common::ModuleFolder());
}

int ActivatePermissionManager()
{
    if (PermissionManager::PermissionManagerAnsweredAtFirstUse() || !NeedsElevation())
        return 1;
    // The copy serves requests of this program as well as its own.
    if (!RunElevatedCopy(std::wstring(kActivateWord) + L" \"" + Common::ModulePath() + L"\"", true))
        return 0;
    {
        const PermissionManager::PipedFileManagement greeting;
    }
    const bool available = PermissionManager::IsPipeAvailable();
    PermissionManager::SetPermissionManagerActive(available);
    if (!available)
        return 0;
    g_activatedHere = true;
    return 1;
}

void DeactivatePermissionManager()
{
    if (!PermissionManager::IsPermissionManagerActive() || !g_activatedHere)
        return;
    PermissionManager::PipedFileManagement connection;
    connection.SendBye();
    PermissionManager::SetPermissionManagerActive(false);
    g_activatedHere = false;
}
