// The display that a command addresses: found (by --pid, or the only one
// running), its requests delivered with each failure told apart, and its
// end asked for and waited for.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The display addressed and the process it runs in.
struct TargetDisplay {
    HWND window;
    DWORD pid;
};

// The one display addressed: the one running as pid, or with pid 0 the
// only one running.
int findDisplay(DWORD pid, TargetDisplay *display);

// The displays running (all, or the one of that process).
std::vector<HWND> runningDisplays(DWORD pid);
int failNoDisplay(DWORD pid);
std::wstring processName(DWORD pid);

// The top-level windows of that class and title (of that process, or of
// any with pid 0).
std::vector<HWND> windowsOf(DWORD pid, const char *className, const char *title);

// How a request goes: posted, or with sync sent and its answer waited
// for; timeoutMs bounds either (a full queue is retried as long).
struct Delivery {
    DWORD timeoutMs;
    bool sync;
};

// Every kind of failure gets its own exit code and message.
int deliver(const Delivery &how, const TargetDisplay &display, UINT message, WPARAM wParam, LPARAM lParam);
int deliverRequest(const Delivery &how, const TargetDisplay &display, WPARAM code, LPARAM percent);
// Reports a request that did not get through, by the error that refused it;
// a time it names is how.timeoutMs, the limit that ran out.
int deliveryFailed(const Delivery &how, const TargetDisplay &display, DWORD error);

// Sends a request without waiting: onAnswer runs on this thread, when it
// next reads its messages, once the display has handled the request.
// Replaceable, as the client's post and send, so that tests can make it
// fail as Windows can.
using AsyncSendFunction = BOOL(WINAPI *)(HWND, UINT, WPARAM, LPARAM, SENDASYNCPROC, ULONG_PTR);
extern AsyncSendFunction asyncSendFunction;
int sendRequestAsync(const Delivery &how, const TargetDisplay &display, WPARAM code, LPARAM percent,
                     SENDASYNCPROC onAnswer, ULONG_PTR context);

// Posts, retrying a full queue for at most timeoutMs, messages read
// between the tries, until interrupt (if given) is signalled.
bool postMessageUntil(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                      HANDLE interrupt = nullptr);

// Whether the display's window or its process is gone.
bool displayEnded(const TargetDisplay &display);
int failDisplayEnded(const TargetDisplay &display);

// Asks the display to end and waits for it, at most timeoutMs in all or
// until interrupt is signalled, the thread's messages read meanwhile.
void endDisplay(DWORD timeoutMs, const TargetDisplay &display, HANDLE interrupt = nullptr);

// Whether the display ended within timeoutMs: its window gone or its
// process ended, whichever first, so that it can no longer be found;
// false when interrupt came first.
bool awaitDisplayEnd(const TargetDisplay &display, DWORD timeoutMs, HANDLE interrupt = nullptr);
