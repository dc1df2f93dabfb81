/*
 * Keeps two process-wide atomic counters, live objects and server locks, which the enumerators
 * adjust in their constructors and destructors. CanUnload answers true only when both are zero.
 */
#include "ModuleLock.h"

#include <atomic>

namespace DShow {

namespace {
std::atomic<long> liveObjects{0};
std::atomic<long> serverLocks{0};
}

void ModuleLock::AddObject() noexcept { ++liveObjects; }
void ModuleLock::RemoveObject() noexcept { --liveObjects; }

void ModuleLock::LockServer(bool lock) noexcept
{
    if (lock)
        ++serverLocks;
    else
        --serverLocks;
}

long ModuleLock::LiveObjects() noexcept { return liveObjects; }

bool ModuleLock::CanUnload() noexcept { return liveObjects == 0 && serverLocks == 0; }

} // namespace DShow
