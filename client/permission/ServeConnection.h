#pragma once
// One client's connection to the permission manager: its requests read, bounded and carried out
// in order, until the client leaves or breaks the protocol.
#include "RequestJournal.h"

#include <windows.h>

#include <functional>

namespace PermissionManager {

// Serves the connected pipe instance (overlapped) until the client disconnects, a request is
// malformed, or `shutdown` is set. A request that has begun must arrive whole within a few
// seconds. Returns when the connection is over; the caller closes the instance.
void ServeConnection(HANDLE pipe, HANDLE shutdown, RequestJournal& journal, const std::function<void()>& byeAction);

} // namespace PermissionManager
