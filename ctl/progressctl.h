// progressctl: drives a running ZivoRiz display from scripts. The whole
// program is this library, so that tests can run it in their own process
// with the client's post and send functions replaced.
#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

// Scripts branch on these; the README lists them.
enum ExitCode {
    kDone = 0,
    kNoDisplay = 1,      // none running, not the one addressed, or it ended
    kBadUsage = 2,
    kTimedOut = 3,       // no answer in time, or a queue that stayed full
    kAmbiguous = 4,      // several displays and no --pid
    kAccessDenied = 5,   // the display runs at a higher integrity level
    kOutputFailed = 6,   // standard output could not be written
    kRunFailed = 125,    // run: progressctl's own failure, as GNU env and timeout say
    kCannotRun = 126,    // run: the program was found but cannot be started
    kNotFound = 127,     // run: no such program
    kConsoleClosed = 129,
    kInterrupted = 130,  // Ctrl+C or Ctrl+Break
    kSessionEnded = 143, // log-off or shut-down
};

struct Options {
    std::wstring command;
    std::vector<std::wstring> operands;
    DWORD pid = 0;
    bool sync = false;
    DWORD timeoutMs = 15000;
    std::wstring exe;
    bool autoClose = false;
    bool keepOpen = false;
    bool noStart = false;      // pipe and run: never start a display
    bool findPercent = false;  // read "45%" anywhere in a line
    bool tee = false;          // pipe: copy the input to standard output
    bool progress = false;     // zenity's --progress: pipe unless another command is given
    bool haveStartPercent = false;
    int startPercent = 0;      // zenity's --percentage
    bool help = false;
    bool version = false;
};

// The display addressed and the process it runs in.
struct TargetDisplay {
    HWND window;
    DWORD pid;
};

// Runs progressctl with its arguments (argv[0] is the program); returns
// the exit code.
int progressctlMain(int argc, wchar_t **argv);

// kDone if the command has exactly count operands; else reports it.
int needOperands(const Options &options, size_t count);

// The one display addressed: by --pid, or the only one running.
int findDisplay(const Options &options, TargetDisplay *display);

// Held while a display is found, started, joined or left by a client, so
// that no client joins a display that another is ending, and no display
// is started twice: a mutex of the user's session, waited for at most
// timeoutMs (held() says whether it was had).
class DisplayLock {
public:
    explicit DisplayLock(DWORD timeoutMs);
    ~DisplayLock();
    bool held() const { return held_; }

private:
    HANDLE mutex_;
    bool held_ = false;
};

// The display addressed, as findDisplay; when none runs and mayStart,
// starts one. *started tells whether this call started it. whileStarting,
// if given, is called once the display's process has been created, before
// its window is waited for; whileLocked, once the display is known, still
// under the lock (a client joins it there).
int acquireDisplay(const Options &options, bool mayStart, TargetDisplay *display, bool *started,
                   const std::function<void()> &whileStarting = nullptr,
                   const std::function<void(const TargetDisplay &, bool started)> &whileLocked = nullptr);
// Asks the display to end and waits for it, at most --timeout.
void endDisplay(const Options &options, const TargetDisplay &display);

// Posts, or with --sync sends and waits at most --timeout; every kind of
// failure gets its own exit code and message.
int deliver(const Options &options, const TargetDisplay &display, UINT message, WPARAM wParam, LPARAM lParam);
int deliverRequest(const Options &options, const TargetDisplay &display, WPARAM code, LPARAM percent);

// Whether the display's window or its process is gone.
bool displayEnded(const TargetDisplay &display);
int failDisplayEnded(const TargetDisplay &display);

// The hidden window by which a running pipe or run says whom it drives;
// its GWLP_USERDATA says how, and can be read by any process.
extern const char kPipeClientClass[];
std::string pipeClientTitle(DWORD displayPid);
enum ClientState {
    kClientLeft = 0,
    kClientDriving = 1,
    kClientDrivingStartedDisplay = 2,  // a client started the display: the last to leave ends it
};
std::vector<DWORD> pipeClients(DWORD displayPid, ClientState atLeast = kClientDriving);  // their process ids

int runPipe(const Options &options);
int runProgram(const Options &options);
