// Runs progressctl.exe as a script would, and a stand-in display that
// records every request it receives.
#pragma once

#include <atomic>

#include "display_fixture.h"
#include "piped_streams.h"
#include "utf.h"
#include "stand_in_display.h"

struct CtlResult {
    long exitCode = -1;
    std::string out, err;
    bool streamsClosed = false;  // its output reached its end once it ended
};

// Where progressctl's standard output goes.
enum class CtlOutput {
    Captured,
    ClosedPipe,  // a reader that has gone away
    FullDisk,    // a device that refuses every write (Wine's Z:\dev\full)
};

struct CtlRun {
    std::string input;
    DWORD timeoutMs = 60000;
    CtlOutput output = CtlOutput::Captured;
    std::string exe;  // UTF-8; empty: the built progressctl.exe
    DWORD outputReadAfterMs = 0;  // a slow reader of its standard output
};

// Runs progressctl with the arguments (UTF-8, as on a command line),
// feeding input to its standard input.
CtlResult runCtl(const std::string &arguments, const std::string &input = "", DWORD timeoutMs = 60000);
CtlResult runCtlWith(const std::string &arguments, const CtlRun &run);

// Whether this platform has a device that fails every write.
bool haveFullDisk();

// The option that addresses the display of that process, with its space.
std::string pidOption(DWORD pid);
// The built progress_printer.exe, quoted for a command line.
std::string printer();

void writeFile(const std::string &path, const std::string &text);

// A file that is no program, named as one (one for each test process).
std::string notAProgram();


// progressctl started and left running, its standard input open; its
// standard output discarded, or kept for output(); in job, if given.
class CtlProcess {
public:
    explicit CtlProcess(const std::string &arguments, bool keepOutput = false, HANDLE job = nullptr);
    ~CtlProcess();
    void write(const std::string &text);
    void closeInput();
    // Writes text, then ends the input, on a thread of its own (text must
    // outlive it): the caller reads the output meanwhile.
    HANDLE finishInputOnThread(const std::string &text);
    long waitForExit(DWORD timeoutMs = 15000);
    void kill();
    DWORD pid() const { return process_.dwProcessId; }
    std::string output();  // what it has written so far

private:
    PROCESS_INFORMATION process_ {};
    HANDLE input_ = nullptr;
    HANDLE output_ = nullptr;
    std::string written_;
};

// A console of the test's own, shared with the programs it starts, so
// that Ctrl+C can be sent to them as a user presses it. Where none can
// be made or Ctrl+C cannot be sent, the check is reported as skipped.
class TestConsole {
public:
    TestConsole();
    ~TestConsole() { FreeConsole(); }
    bool ready() const { return ready_; }
    bool sendCtrlC();  // to every process of the console; this one survives it

private:
    bool ready_ = false;
};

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
