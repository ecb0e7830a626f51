// A display found or started under the start mutex, and the record of the
// display that a client started: who ends it, and, when its starter was
// killed, the display to wait for rather than start a second time.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "display_access.h"

// The display a command asks for: the one running as pid (0: the only one
// running), or one started from exe (empty: the ZivoRiz.exe beside this
// program) within timeoutMs.
struct WantedDisplay {
    DWORD pid;
    DWORD timeoutMs;
    std::wstring exe;
};

// The display wanted, as findDisplay; when none runs, no pid is given and
// mayStart, starts one, or waits for the one another client was starting
// when it was killed. *started tells whether this call started it. All of
// it runs under the start mutex (but a plain find, with neither mayStart
// nor whileLocked), so other clients wait meanwhile. whileStarting, if
// given, is called once the display's process has been created, before
// its window is waited for: run's program is created there, so that it
// starts beside the display, and a client that the program runs waits and
// then joins that display rather than start another. whileLocked is called
// once the display is known, still under the lock (a client joins it
// there). When interrupt is signalled meanwhile, a display this call
// started is ended and the result is kInterrupted, with nothing reported.
int acquireDisplay(const WantedDisplay &wanted, bool mayStart, TargetDisplay *display, bool *started,
                   const std::function<void()> &whileStarting = nullptr,
                   const std::function<void(const TargetDisplay &, bool started)> &whileLocked = nullptr,
                   HANDLE interrupt = nullptr);

// Whether a client started the display and no start has kept it since:
// its last client to leave ends it. Known while the display runs, even
// when the client that started it was killed.
bool lastClientEndsDisplay(DWORD displayPid);
// From now on the display stays until it is told to end (start reported it).
void keepDisplay(DWORD displayPid);
