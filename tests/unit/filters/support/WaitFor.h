#pragma once
// Waits for a condition another thread makes true; the bound is only reached when it never
// comes (the caller then asserts the condition and fails).
#include <windows.h>

namespace FilterTests {

template <typename Condition>
bool WaitFor(Condition condition, DWORD boundMilliseconds = 20000)
{
    DWORD begin = GetTickCount();
    while (!condition()) {
        if (GetTickCount() - begin > boundMilliseconds)
            return false;
        Sleep(2);
    }
    return true;
}

} // namespace FilterTests
