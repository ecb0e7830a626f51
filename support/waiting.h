// Waiting with a bound: what is left of it, and a condition polled every
// few milliseconds.
#pragma once

#include <windows.h>

// What is left of limitMs once spentMs have passed: 0 once it has.
inline DWORD remainingMs(DWORD limitMs, DWORD spentMs) { return spentMs < limitMs ? limitMs - spentMs : 0; }

// What is left of limitMs counted from sinceTick (a GetTickCount()).
inline DWORD timeLeft(DWORD limitMs, DWORD sinceTick) { return remainingMs(limitMs, GetTickCount() - sinceTick); }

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

// Whether condition held before the work behind it stood still for
// stallMs: progress() gives any value that changes while the work goes on
// (the percentage shown, a count). A slow machine gives slow figures, not
// failures; work that has stopped is caught as soon as a clock would.
template <class Condition, class Progress>
bool waitWhileProgressing(Condition condition, Progress progress, DWORD stallMs)
{
    auto last = progress();
    DWORD lastChange = GetTickCount();
    for (;;) {
        if (condition())
            return true;
        auto now = progress();
        if (now != last) {
            last = now;
            lastChange = GetTickCount();
        } else if (GetTickCount() - lastChange > stallMs) {
            return condition();
        }
        Sleep(5);
    }
}
