// The display that a command addresses: found (by --pid, or the only
// one running), or started under the session's start mutex; requests
// delivered to it with each failure told apart; and the pipe clients
// that say, by a hidden window each, which display they drive.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "command_line.h"

// The display addressed and the process it runs in.
struct TargetDisplay {
    HWND window;
    DWORD pid;
};

// The one display addressed: by --pid, or the only one running.
int findDisplay(const Options &options, TargetDisplay *display);

// What is left of limitMs counted from sinceTick (a GetTickCount()):
// 0 once it has passed. Every wait of a command takes its bound from here.
DWORD timeLeft(DWORD limitMs, DWORD sinceTick);

// The messages sent and posted to this thread, handled now. Every wait
// here reads them meanwhile: "if a thread creates any windows, it must
// process messages", and pipe's and run's thread owns the hidden client
// window, which a log-off or a broadcast finds hung otherwise.
void readThreadMessages();

// Posts, retrying a full queue for at most timeoutMs, messages read
// between the tries, until interrupt (if given) is signalled.
bool postMessageUntil(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs,
                      HANDLE interrupt = nullptr);

// Held while a display is found, started, joined or left by a client, so
// that no client joins a display that another is ending, and no display
// is started twice: a mutex of the user's session, waited for at most
// timeoutMs or until interrupt (an event) is signalled. held() says
// whether it was had; a mutex left by a client that was killed holding
// it is had as any other.
class DisplayLock {
public:
    explicit DisplayLock(DWORD timeoutMs, HANDLE interrupt = nullptr);
    ~DisplayLock();
    DisplayLock(const DisplayLock &) = delete;
    DisplayLock &operator=(const DisplayLock &) = delete;
    bool held() const { return held_; }
    bool interrupted() const { return interrupted_; }
    // Reports why it was not had: the mutex refused, or the wait ran out.
    int failNotHeld() const;

private:
    HANDLE mutex_;
    DWORD error_ = 0;  // why the mutex could not be made or opened; 0 when it was
    DWORD waitedMs_ = 0;
    bool held_ = false;
    bool interrupted_ = false;
};

// The display addressed, as findDisplay; when none runs and mayStart,
// starts one, or waits for the one another client was starting when it
// was killed. *started tells whether this call started it. whileStarting,
// if given, is called once the display's process has been created, before
// its window is waited for; whileLocked, once the display is known, still
// under the lock (a client joins it there). When interrupt is signalled
// meanwhile, a display this call started is ended and the result is
// kInterrupted, with nothing reported.
int acquireDisplay(const Options &options, bool mayStart, TargetDisplay *display, bool *started,
                   const std::function<void()> &whileStarting = nullptr,
                   const std::function<void(const TargetDisplay &, bool started)> &whileLocked = nullptr,
                   HANDLE interrupt = nullptr);
// Asks the display to end and waits for it, at most --timeout or until
// interrupt is signalled.
void endDisplay(const Options &options, const TargetDisplay &display, HANDLE interrupt = nullptr);

// Whether the display ended within timeoutMs: its window gone or its
// process ended, whichever first, so that it can no longer be found;
// false when interrupt came first.
bool awaitDisplayEnd(const TargetDisplay &display, DWORD timeoutMs, HANDLE interrupt = nullptr);

// The descriptor (SDDL) of the start mutex and the started-display record:
// any program of the user's session may use them (othersRights: what the
// session's interactive user gets), whichever of them made them. Made by
// an elevated progressctl they would otherwise carry that token's default
// DACL, closed to the user's other programs, and its high label, which
// keeps a standard client from writing: the label is medium, explicitly.
// Empty when the token's user cannot be read.
std::wstring sessionObjectDescriptor(DWORD othersRights);

// Whether a client started the display and no start has kept it since:
// its last client to leave ends it. Known while the display runs, even
// when the client that started it was killed.
bool lastClientEndsDisplay(DWORD displayPid);
// From now on the display stays until it is told to end (start reported it).
void keepDisplay(DWORD displayPid);

// Posts, or with --sync sends and waits at most --timeout; every kind of
// failure gets its own exit code and message.
int deliver(const Options &options, const TargetDisplay &display, UINT message, WPARAM wParam, LPARAM lParam);
int deliverRequest(const Options &options, const TargetDisplay &display, WPARAM code, LPARAM percent);
// Reports a request that did not get through, by the error that refused it;
// a time it names is options.timeoutMs, the limit that ran out.
int deliveryFailed(const Options &options, const TargetDisplay &display, DWORD error);

// Sends a request without waiting: onAnswer runs on this thread, when it
// next reads its messages, once the display has handled the request.
// Replaceable, as the client's post and send, so that tests can make it
// fail as Windows can.
using AsyncSendFunction = BOOL(WINAPI *)(HWND, UINT, WPARAM, LPARAM, SENDASYNCPROC, ULONG_PTR);
extern AsyncSendFunction asyncSendFunction;
int sendRequestAsync(const Options &options, const TargetDisplay &display, WPARAM code, LPARAM percent,
                     SENDASYNCPROC onAnswer, ULONG_PTR context);

// Whether the display's window or its process is gone.
bool displayEnded(const TargetDisplay &display);
int failDisplayEnded(const TargetDisplay &display);

// The hidden window by which a running pipe or run says whom it drives;
// its GWLP_USERDATA says how, and can be read by any process.
extern const char kClientWindowClass[];
std::string clientWindowTitle(DWORD displayPid);
enum ClientState {
    kClientLeft = 0,
    kClientDriving = 1,
};
std::vector<DWORD> drivingClients(DWORD displayPid);  // their process ids

// The displays running (all, or the one of that process).
std::vector<HWND> runningDisplays(DWORD pid);
int failNoDisplay(DWORD pid);
std::wstring processName(DWORD pid);
