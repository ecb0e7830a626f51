// progressctl pipe and run: follow a producer's output (standard input,
// or a program's two streams) until its end, while a watcher thread
// watches the display (it may end) and the console handler the console
// (Ctrl+C, a closed window, the end of the session), so that neither a
// silent producer nor an interrupt leaves a failure unreported or a
// window stranded.
#include "child_program.h"
#include "output.h"
#include "progress_lines.h"
#include "progressctl.h"
#include "zivoriz_client.h"

#include <atomic>
#include <functional>
#include <vector>

namespace {

// How often the display is checked when its process cannot be watched.
const DWORD kLivenessCheckMs = 250;

// The longest the end of a closed console or of the session waits for
// the display: Windows ends the process about five seconds after it.
const DWORD kHurriedMs = 1000;

// Values read before the window is open wait for it, up to this many;
// then reading waits too.
const size_t kValuesBeforeOpen = 4096;

// After run's program has ended, how long its streams may stay silent
// before they are taken as done: a child that it left running may hold
// them open for ever.
const DWORD kDrainIdleMs = 500;

// One pipe or run. Readers, the watcher and the console handler run on
// threads of their own; every request goes out under one lock, so that an
// interrupt or the display's end never cuts one in half and nothing is
// sent once the session is over. Several clients may drive one display:
// each says so by its hidden window (joined under the display lock), and
// only the last to leave closes the window, and ends the display if a
// client started it.
class Session {
public:
    // Input may be read at once; the display comes later, by attach.
    Session(const Options &options, bool forProgram)
        : options_(options), clientWindowReady_(CreateEventW(nullptr, TRUE, FALSE, nullptr)), forProgram_(forProgram),
          openTriedEvent_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        InitializeCriticalSection(&lock_);
    }

    // Called under the display lock: the session drives this display from
    // now on, and says so before the lock is let go, so that no other
    // client ends the display meanwhile. A display that a client started
    // is remembered as such by every client that joins while one drives it.
    void join(const TargetDisplay &display, bool startedDisplay);

    // An interrupt that came before the display was joined, to be carried
    // out now that a display started meanwhile can be ended too (0: none).
    int pendingInterrupt()
    {
        Lock lock(&lock_);
        return pendingInterrupt_;
    }

    void clientWindowCreated(HWND window)  // by the watcher
    {
        clientWindow_ = window;
        SetEvent(clientWindowReady_);
    }

    // The console handler is set before the display is found or started;
    // an interrupt meanwhile waits for attach.
    bool deferInterrupt(int code)
    {
        Lock lock(&lock_);
        if (attached_)
            return false;
        pendingInterrupt_ = code;
        return true;
    }

    const Options &options() const { return options_; }
    const TargetDisplay &display() const { return display_; }
    int status() const { return status_; }  // pipe: kDone while it may go on

    int open();
    void goOnWithoutDisplay();  // run's display never came: its values are dropped
    void onPercent(int percent);
    void copyFailed();
    int finish();
    // Cut short (Ctrl+C, the console closed, the session ending): the
    // window closes unless kept. pipe ends with the code; run waits on
    // for its program, which got the same event, unless the process must end.
    // processEnds: Windows ends the process about five seconds after a
    // closed console or the session's end, so nothing on that path waits
    // long: a request in flight, a --sync send, a display's slow end.
    void interrupt(int code, bool processEnds);
    void displayEnded();

private:
    void setOpenTried()
    {
        openTried_ = true;
        SetEvent(openTriedEvent_);
    }
    void sendPercent(int percent);
    int closeWindow();
    void endLocked();
    // Leaves the display as its last client does, or as one of several;
    // how gives the waits (the session's own, or a hurried end's).
    int leave(const Options &how);

    struct Lock {
        explicit Lock(CRITICAL_SECTION *section) : section_(section) { EnterCriticalSection(section_); }
        ~Lock() { LeaveCriticalSection(section_); }
        CRITICAL_SECTION *section_;
    };

    const Options &options_;
    TargetDisplay display_ {};
    HWND clientWindow_ = nullptr;  // the watcher's; its GWLP_USERDATA publishes state_
    HANDLE clientWindowReady_;
    ClientState state_ = kClientLeft;
    bool forProgram_;
    CRITICAL_SECTION lock_;
    bool attached_ = false;
    int pendingInterrupt_ = 0;
    bool openTried_ = false;  // values go out from then on
    HANDLE openTriedEvent_;   // for a reader that waits for it
    std::vector<int> readBeforeOpen_;
    bool windowOpen_ = false;
    bool driving_ = true;  // false once the display ended, refused a request, or the session was over
    bool over_ = false;
    bool copyFailed_ = false;
    int lastSent_ = -1;
    std::atomic<int> status_ {kDone};  // written under the lock; readers look without it
};

Session *g_session;

void startWatcher(Session *session);

// Values read meanwhile follow the open, in order.
int Session::open()
{
    Lock lock(&lock_);
    setOpenTried();
    if (over_)  // interrupted before the display came
        return status_;
    int status = deliverRequest(options_, display_, PROGRESS_OPEN, 0);
    if (status != kDone) {
        driving_ = false;
        return status;
    }
    windowOpen_ = true;
    if (options_.haveStartPercent)
        sendPercent(options_.startPercent);
    for (int percent : readBeforeOpen_)
        sendPercent(percent);
    readBeforeOpen_.clear();
    return kDone;  // the window is open: a failure meanwhile is the session's, and finish closes the window
}

void Session::join(const TargetDisplay &display, bool startedDisplay)
{
    {
        Lock lock(&lock_);
        display_ = display;
        attached_ = true;
    }
    bool aClientStarted = startedDisplay || !pipeClients(display.pid, kClientDrivingStartedDisplay).empty();
    state_ = aClientStarted ? kClientDrivingStartedDisplay : kClientDriving;
    startWatcher(this);
    WaitForSingleObject(clientWindowReady_, INFINITE);
    if (clientWindow_)
        SetWindowLongPtrA(clientWindow_, GWLP_USERDATA, state_);
}

void Session::goOnWithoutDisplay()
{
    Lock lock(&lock_);
    driving_ = false;
    readBeforeOpen_.clear();
    setOpenTried();
}

void Session::onPercent(int percent)
{
    for (;;) {
        {
            Lock lock(&lock_);
            if (openTried_) {
                sendPercent(percent);
                return;
            }
            if (!readBeforeOpen_.empty() && readBeforeOpen_.back() == percent)
                return;  // a repeat would not be sent either
            if (readBeforeOpen_.size() < kValuesBeforeOpen) {
                readBeforeOpen_.push_back(percent);
                return;
            }
        }
        WaitForSingleObject(openTriedEvent_, INFINITE);
    }
}

void Session::sendPercent(int percent)
{
    // After an --auto-close the rest of the input is read and dropped.
    if (over_ || !windowOpen_ || !driving_ || percent == lastSent_)
        return;
    int status = deliverRequest(options_, display_, PROGRESS_SET, percent);
    lastSent_ = percent;
    if (status == kDone && options_.autoClose && percent >= 100)
        status = closeWindow();
    if (status == kDone)
        return;
    driving_ = false;  // reported; nothing more is sent
    if (!forProgram_)  // run's program goes on regardless
        status_ = status;
}

void Session::copyFailed()
{
    Lock lock(&lock_);
    if (copyFailed_)
        return;
    copyFailed_ = true;
    int status = fail(kOutputFailed, L"cannot write to standard output: " + errorText(GetLastError()));
    if (!forProgram_)  // run's program goes on, its writes to that stream failing
        status_ = status;
}

int Session::closeWindow()
{
    if (!windowOpen_ || !driving_)
        return kDone;
    windowOpen_ = false;
    int status = deliverRequest(options_, display_, PROGRESS_CLOSE, 0);
    if (status != kDone)
        driving_ = false;
    return status;
}

int Session::leave(const Options &how)
{
    if (!attached_)
        return kDone;
    // Taken, if it can be, so that no client joins while this one decides.
    DisplayLock lock(how.timeoutMs);
    bool othersDrive = false;
    for (DWORD client : pipeClients(display_.pid))
        othersDrive = othersDrive || client != GetCurrentProcessId();
    int status = kDone;
    if (!othersDrive && !how.keepOpen && driving_) {
        if (windowOpen_)
            status = deliverRequest(how, display_, PROGRESS_CLOSE, 0);
        if (status == kDone && state_ == kClientDrivingStartedDisplay)
            endDisplay(how, display_);
    }
    windowOpen_ = false;
    state_ = kClientLeft;
    if (clientWindow_)
        SetWindowLongPtrA(clientWindow_, GWLP_USERDATA, state_);
    return status;
}

// The window closes unless kept or another client drives it, and a display
// that a client started ends with its last client.
void Session::endLocked()
{
    if (over_)
        return;
    over_ = true;
    setOpenTried();  // a reader waiting for the open reads on, and drops
    int status = leave(options_);
    if (status_ == kDone)
        status_ = status;
    driving_ = false;
}

int Session::finish()
{
    Lock lock(&lock_);
    endLocked();
    return status_;
}

void Session::interrupt(int code, bool processEnds)
{
    if (!processEnds) {
        Lock lock(&lock_);
        endLocked();
        if (!forProgram_)
            ExitProcess(code);
        return;
    }
    // The lock may be held across a --sync send: waited for a moment only,
    // then the window is closed by a post that waits for nobody.
    for (int tries = 0; tries < 100 && !TryEnterCriticalSection(&lock_); tries++)
        Sleep(10);
    if (!over_) {
        Options hurried = options_;
        hurried.sync = false;
        hurried.timeoutMs = kHurriedMs;
        over_ = true;
        leave(hurried);
    }
    ExitProcess(code);
}

void Session::displayEnded()
{
    Lock lock(&lock_);
    if (over_ || !driving_)
        return;
    driving_ = false;
    if (!forProgram_) {
        failDisplayEnded(display_);
        ExitProcess(kNoDisplay);
    }
    fail(kDone, L"the display running as process " + std::to_wstring(display_.pid) + L" ended; the program goes on");
}

BOOL WINAPI onConsoleControl(DWORD type)
{
    bool userInterrupt = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT;
    int code = userInterrupt ? kInterrupted : type == CTRL_CLOSE_EVENT ? kConsoleClosed : kSessionEnded;
    // The process ends as soon as this returns for a closed console, so
    // the window is closed first, here.
    if (!g_session->deferInterrupt(code))
        g_session->interrupt(code, !userInterrupt);
    return TRUE;
}

// Set before anything else: until then Ctrl+C would end the process at
// once, leaving a display that it started.
void handleInterrupts(Session *session)
{
    g_session = session;
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
}

// Windows sends the end of a session to top-level windows, not to the
// console handler of a program that uses user32. The window's title
// also tells status which display this session drives.
LRESULT CALLBACK pipeClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    if (message == WM_ENDSESSION && wParam && g_session)
        g_session->interrupt(kSessionEnded, true);  // the process may be ended once this returns
    return DefWindowProcA(window, message, wParam, lParam);
}

HWND createPipeClientWindow(DWORD displayPid)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = pipeClientProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kPipeClientClass;
    RegisterClassA(&windowClass);
    return CreateWindowExA(0, kPipeClientClass, pipeClientTitle(displayPid).c_str(), WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, windowClass.hInstance, nullptr);
}

// The watcher: the display's process (or, where it cannot be opened, its
// window) and the end of the session, which comes as window messages.
DWORD WINAPI watchDisplay(void *context)
{
    Session *session = static_cast<Session *>(context);
    const TargetDisplay &display = session->display();
    session->clientWindowCreated(createPipeClientWindow(display.pid));
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, display.pid);
    bool watching = true;
    for (;;) {
        DWORD handles = watching && process ? 1 : 0;
        DWORD woken = MsgWaitForMultipleObjects(handles, &process, FALSE, watching ? kLivenessCheckMs : INFINITE,
                                                QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 + handles) {
            MSG message;
            while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
                DispatchMessageA(&message);
        }
        if (watching && ((handles && woken == WAIT_OBJECT_0) || !IsWindow(display.window))) {
            session->displayEnded();  // pipe ends here; run goes on without the display
            watching = false;
        }
    }
}

void startWatcher(Session *session)
{
    CloseHandle(CreateThread(nullptr, 0, watchDisplay, session, 0, nullptr));
}

// What run's readers are doing, for the wait after its program ends: a
// stream still counts while it brings bytes or a copy of them is being
// written (a slow reader of progressctl's output holds that write up).
struct StreamActivity {
    volatile LONG reads = 0;
    volatile LONG writing = 0;
};

// A stream followed to its end: copied on (when copyTo is given) and read
// for progress. Reads what the producer has written so far, bytes as they
// are (0x1A included), with no C runtime lock that the process's end
// would wait for. run's stream stops at a failed copy, so that the
// program's next write fails as it would with nobody reading.
void followStream(Session *session, HANDLE stream, HANDLE copyTo, StreamActivity *activity)
{
    ProgressLineParser parser(session->options().findPercent ? ProgressLineParser::Format::FindPercent
                                                             : ProgressLineParser::Format::LeadingNumber);
    Utf16Narrower narrower;
    std::string buffer(1 << 16, '\0');
    auto onPercent = [session](int percent) { session->onPercent(percent); };
    DWORD count;
    for (;;) {
        SetLastError(ERROR_SUCCESS);
        BOOL read = ReadFile(stream, &buffer[0], (DWORD)buffer.size(), &count, nullptr);
        // Since Windows 8 a Ctrl+C ends a console read with no bytes, as
        // the end of input does: the console handler decides that one.
        DWORD mode;
        if (read && !count && GetLastError() == ERROR_OPERATION_ABORTED && GetConsoleMode(stream, &mode))
            continue;
        if (!read || !count)
            break;
        if (activity) {
            InterlockedIncrement(&activity->reads);
            InterlockedIncrement(&activity->writing);
        }
        bool copied = !copyTo || writeAll(copyTo, buffer.data(), count);
        if (activity)
            InterlockedDecrement(&activity->writing);
        if (!copied) {
            session->copyFailed();
            if (activity)
                return;
        }
        size_t narrowedCount;
        const char *text = narrower.narrow(buffer.data(), count, &narrowedCount);
        parser.feed(text, narrowedCount, onPercent);
        int soFar;
        if (parser.percentSoFar(&soFar))
            onPercent(soFar);  // shown now; the line's end repeats it, which is not sent again
        if (session->status() != kDone)
            return;
    }
    parser.finish(onPercent);
}

// Joins the display found or started (unless --no-start), under the
// display lock; then carries out an interrupt that came meanwhile.
int joinDisplay(Session *session, const std::function<void()> &whileStarting = nullptr)
{
    const Options &options = session->options();
    TargetDisplay display;
    bool started = false;
    int status = acquireDisplay(options, !options.noStart, &display, &started, whileStarting,
                                [session](const TargetDisplay &found, bool startedIt) { session->join(found, startedIt); });
    int interrupted = status == kDone ? session->pendingInterrupt() : 0;
    if (interrupted)
        session->interrupt(interrupted, false);
    return status;
}

HANDLE inheritableCopy(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (handle && handle != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// One of the program's output streams: the read end for progressctl, the
// write end (inheritable) for the program.
struct ProgramStream {
    HANDLE read = nullptr, write = nullptr;
    ProgramStream()
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        CreatePipe(&read, &write, &inherit, 0);
        SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    }
};

// A stream followed on a thread of its own: pipe's input, or one of run's.
struct StreamJob {
    Session *session;
    HANDLE stream, copyTo;
    StreamActivity *activity;  // run's streams only: closed when followed
    static DWORD WINAPI run(void *context)
    {
        StreamJob *job = static_cast<StreamJob *>(context);
        followStream(job->session, job->stream, job->copyTo, job->activity);
        if (job->activity)
            CloseHandle(job->stream);  // the program's writes fail from now on
        return 0;
    }
};

// Waits for the program, then for its streams while they still bring
// something (a child it left running may hold them open for ever).
void awaitProgram(HANDLE program, HANDLE *readers, DWORD readerCount, const StreamActivity *activity)
{
    WaitForSingleObject(program, INFINITE);
    for (;;) {
        LONG before = activity->reads;
        if (WaitForMultipleObjects(readerCount, readers, TRUE, kDrainIdleMs) != WAIT_TIMEOUT)
            return;
        if (activity->reads == before && activity->writing == 0)
            return;
    }
}

}  // namespace

// Opens at once, follows the lines, closes at the end of input. The input
// is read (and copied) while the display is found or started, so that
// nothing waits for it and the window opens at the values read meanwhile.
int runPipe(const Options &options)
{
    int status = needOperands(options, 0);
    if (status != kDone)
        return status;
    // Never freed: the reader, the watcher and the console handler use them until the process ends.
    Session *session = new Session(options, false);
    handleInterrupts(session);
    StreamJob *job = new StreamJob{session, GetStdHandle(STD_INPUT_HANDLE),
                                   options.tee ? GetStdHandle(STD_OUTPUT_HANDLE) : nullptr, nullptr};
    HANDLE reader = CreateThread(nullptr, 0, StreamJob::run, job, 0, nullptr);
    status = joinDisplay(session);
    if (status != kDone)
        return status;
    status = session->open();
    if (status != kDone) {
        session->finish();
        return status;
    }
    WaitForSingleObject(reader, INFINITE);
    return session->finish();
}

// Runs a program, its two streams copied through and read for progress;
// ends with its exit code. progressctl's own failures have codes of
// their own (125 to 127), as GNU env and timeout give. A display being
// started does not hold the program back: it starts as soon as the
// display's process does, and its output waits for the window.
int runProgram(const Options &options)
{
    if (options.operands.empty() || options.operands[0].empty())
        return fail(kRunFailed, L"run needs a program (progressctl run [options] -- PROGRAM [ARGS...])");
    // Found before a display is started for it: a name that is not there
    // costs no window.
    std::wstring program = resolveProgram(options.operands[0]);
    if (program.empty())
        return fail(kNotFound, L"cannot find " + escaped(options.operands[0])
                                   + L" (in the current folder or the PATH, with the extensions of PATHEXT)");
    // Never freed: a reader that a child of the program keeps waiting may still use them.
    Session *session = new Session(options, true);
    handleInterrupts(session);
    StreamActivity *activity = new StreamActivity;
    PROCESS_INFORMATION process = {};
    HANDLE readers[2] = {};
    bool programTried = false;
    int programStatus = kRunFailed;
    auto startProgramAndReaders = [&] {
        programTried = true;
        ProgramStream output, error;
        HANDLE input = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
        programStatus = startProgram(program, options.operands, input, output.write, error.write, &process);
        if (input)
            CloseHandle(input);
        CloseHandle(output.write);  // the program holds the only write ends now
        CloseHandle(error.write);
        if (programStatus != kDone)
            return;
        CloseHandle(process.hThread);
        StreamJob *jobs = new StreamJob[2]{{session, output.read, GetStdHandle(STD_OUTPUT_HANDLE), activity},
                                           {session, error.read, GetStdHandle(STD_ERROR_HANDLE), activity}};
        for (int i = 0; i < 2; i++)
            readers[i] = CreateThread(nullptr, 0, StreamJob::run, &jobs[i], 0, nullptr);
    };
    int displayStatus = joinDisplay(session, startProgramAndReaders);
    if (!programTried) {  // no display was started: the program starts now, if there is one to drive
        if (displayStatus != kDone)
            return kRunFailed;  // reported
        startProgramAndReaders();
    }
    if (programStatus != kDone) {
        session->finish();  // leaves the display, ending it if it was started for this
        return programStatus;
    }
    // From here on the program's exit code is the result; a display that
    // cannot be driven is reported and the program goes on.
    if (displayStatus == kDone)
        session->open();
    else
        session->goOnWithoutDisplay();
    awaitProgram(process.hProcess, readers, 2, activity);
    session->finish();
    DWORD code = kRunFailed;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
