// Waits of a thread that owns a window: each reads the thread's messages
// meanwhile, "if a thread creates any windows, it must process messages",
// and pipe's and run's thread owns the hidden client window, which a
// log-off or a broadcast finds hung otherwise.
#pragma once

#include <windows.h>

// The messages sent and posted to this thread, handled now.
void readThreadMessages();

// A handle waited for at most timeoutMs (INFINITE: no bound), unless
// interrupt (if given) comes first.
enum class Woken { kSignalled, kTimedOut, kInterrupted };
Woken waitUnlessInterrupted(HANDLE object, DWORD timeoutMs, HANDLE interrupt);

// A millisecond's pause of a poll, shorter when messages come (they are
// read); true when interrupt came meanwhile.
bool interruptedInPause(HANDLE interrupt);
