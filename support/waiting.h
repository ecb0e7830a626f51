// Waiting for a condition, with a bound: polls every few milliseconds.
#pragma once

#include <windows.h>

// Whether condition held before timeoutMs passed (it is asked once more then).
template <class Condition>
bool waitFor(Condition condition, DWORD timeoutMs = 5000)
{
    DWORD start = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        if (GetTickCount() - start > timeoutMs)
            return condition();
        Sleep(5);
    }
}
