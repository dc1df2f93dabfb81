#pragma once
// Counts the module's live COM objects and server locks, so DllCanUnloadNow can answer, and
// so tests can see that a graph's teardown released every object of ours.
namespace DShow {

class ModuleLock {
public:
    static void AddObject() noexcept;
    static void RemoveObject() noexcept;
    static void LockServer(bool lock) noexcept;
    static long LiveObjects() noexcept;
    static bool CanUnload() noexcept;
};

} // namespace DShow
