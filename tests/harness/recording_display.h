// A stand-in display, in the test's own process, that records every
// request it receives, for what progressctl sends and when.
#pragma once

#include <windows.h>

#include <atomic>
#include <string>
#include <vector>

#include "stand_in_display.h"

struct Request {
    UINT message;  // WM_PROGRESS_REMOTE or WM_COMMAND
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Request &o) const { return message == o.message && wParam == o.wParam && lParam == o.lParam; }
};

// A stand-in display that records every request and command it receives,
// taking msPerRequest over each request as a real display takes time to
// draw (and msPerClose over a close, which takes a real one longer).
class RecordingDisplay {
public:
    explicit RecordingDisplay(DWORD msPerRequest = 0, DWORD msPerClose = 0);
    ~RecordingDisplay();
    DWORD pid() const { return GetCurrentProcessId(); }
    HWND window() const { return display_.window(); }
    // Everything received so far; first waits until all that was posted
    // before this call has been handled.
    std::vector<Request> requests();
    // What it has handled by now, without waiting for anything queued.
    std::vector<Request> handledSoFar();
    // With msPerRequest: whether a request came before the one it was
    // handling had been answered (a sender with several in flight).
    bool sentWhileBusy();
    void destroy() { display_.close(); }  // the display "ends"

    // From now on each request is held once it has arrived, unanswered,
    // until release(): a display busy for as long as a test needs, or
    // frozen. waitForHeld waits until one is held and says which.
    void hold();
    bool waitForHeld(Request *request, DWORD timeoutMs = 10000);
    void release(bool holdNext = true);
    // The display "ends" while holding a request: it never answers it.
    void endWhileHeld();
    // Whether a request came while one was held, before it was answered.
    bool sentWhileHeld();

private:
    struct Lock {
        CRITICAL_SECTION section;
        Lock() { InitializeCriticalSection(&section); }
        ~Lock() { DeleteCriticalSection(&section); }
    };
    bool record(UINT message, WPARAM wParam, LPARAM lParam);
    Lock lock_;
    const DWORD msPerRequest_;
    const DWORD msPerClose_;
    std::vector<Request> received_;
    LONG markersSeen_ = 0;
    bool sentWhileBusy_ = false;
    bool busy_ = false;  // the display's thread only
    void holdUntilReleased(const Request &request);
    HANDLE heldEvent_;     // auto reset: a request is held
    HANDLE releaseEvent_;  // auto reset
    std::atomic<bool> holding_ {false};
    std::atomic<bool> endOnRelease_ {false};
    std::atomic<bool> sentWhileHeld_ {false};
    Request held_ {};
    StandInDisplay display_;  // last: its thread starts once the rest is ready
};

Request openRequest();
Request closeRequest();
Request setRequest(LPARAM percent);
std::string describe(const std::vector<Request> &requests);
