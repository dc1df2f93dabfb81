/*
 * Builds a deployment's local named-pipe path and stop-event name by appending the deployment
 * number to a fixed prefix.
 */
#include "PipeProtocol.h"

namespace PermissionManager {
namespace Wire {

std::wstring PipeName(int32_t deploymentNumber)
{
    return L"\\\\.\\pipe\\Norvane" + std::to_wstring(deploymentNumber);
}

std::wstring StopEventName(int32_t deploymentNumber)
{
    return L"NorvaneStop" + std::to_wstring(deploymentNumber);
}

} // namespace Wire
} // namespace PermissionManager
