// progressctl pipe: follows a producer's output until its end, while
// watching the display (it may end) and the console (Ctrl+C, a closed
// window, the end of the session), so that neither a silent producer nor
// an interrupt leaves a failure unreported or a window stranded.
#include "output.h"
#include "progress_lines.h"
#include "progressctl.h"
#include "zivoriz_client.h"

namespace {

// How often the display is checked when its process cannot be watched
// (or when a busy producer keeps the wait from timing out).
const DWORD kLivenessCheckMs = 250;

// Standard input is read on a thread of its own, so that the main thread
// stays free to watch the display and the console while the producer is
// silent. One chunk at a time is handed over.
class InputReader {
public:
    InputReader()
    {
        ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        taken_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        CloseHandle(CreateThread(nullptr, 0, run, this, 0, nullptr));
    }
    HANDLE ready() const { return ready_; }
    // The chunk read; none at the end of input. Valid until next().
    const char *data() const { return buffer_; }
    DWORD size() const { return size_; }
    void next() { SetEvent(taken_); }

private:
    // ReadFile rather than the C runtime: it returns what the producer has
    // written so far, reads bytes as they are (0x1A included), and holds
    // no runtime lock that the process's exit would wait for.
    static DWORD WINAPI run(void *context)
    {
        InputReader *self = static_cast<InputReader *>(context);
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        for (;;) {
            DWORD count = 0;
            if (!ReadFile(input, self->buffer_, sizeof self->buffer_, &count, nullptr))
                count = 0;
            self->size_ = count;
            SetEvent(self->ready_);
            if (!count)
                return 0;
            WaitForSingleObject(self->taken_, INFINITE);
        }
    }

    HANDLE ready_, taken_;
    DWORD size_ = 0;
    char buffer_[1 << 16];
};

class PipeRun;

// Set by the console control handler; the main thread acts on it.
HANDLE g_interrupted;
volatile LONG g_interruptCode;
PipeRun *g_run;

class PipeRun {
public:
    PipeRun(const Options &options, const TargetDisplay &display) : options_(options), display_(display) {}

    int run();
    // The run was cut short: close the window (unless kept), give the code.
    int interrupted(int code)
    {
        if (windowOpen_ && !options_.keepOpen)
            deliverRequest(options_, display_, PROGRESS_CLOSE, 0);
        windowOpen_ = false;
        return code;
    }

private:
    void onPercent(int percent);
    bool displayGone();

    const Options &options_;
    TargetDisplay display_;
    HANDLE displayProcess_ = nullptr;
    ProgressLineParser parser_;
    int lastSent_ = -1;
    bool windowOpen_ = false;
    int status_ = kDone;
    DWORD lastCheck_ = 0;
};

BOOL WINAPI onConsoleControl(DWORD type)
{
    LONG code = type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT ? kInterrupted
        : type == CTRL_CLOSE_EVENT                              ? kConsoleClosed
                                                                : kSessionEnded;
    InterlockedCompareExchange(&g_interruptCode, code, 0);
    SetEvent(g_interrupted);
    // The process ends as soon as this returns (for a closed console):
    // the main thread closes the window and ends the process first.
    Sleep(INFINITE);
    return TRUE;
}

// Windows sends the end of a session to top-level windows, not to the
// console handler of a program that uses user32. The window's title
// also tells status which display this pipe drives.
LRESULT CALLBACK pipeClientProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_QUERYENDSESSION)
        return TRUE;
    if (message == WM_ENDSESSION && wParam && g_run)
        ExitProcess(g_run->interrupted(kSessionEnded));  // the process may be ended once this returns
    return DefWindowProcA(window, message, wParam, lParam);
}

void createPipeClientWindow(DWORD displayPid)
{
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = pipeClientProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = kPipeClientClass;
    RegisterClassA(&windowClass);
    CreateWindowExA(0, kPipeClientClass, pipeClientTitle(displayPid).c_str(), WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                    windowClass.hInstance, nullptr);
}

void dispatchMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

void PipeRun::onPercent(int percent)
{
    // After an --auto-close the rest of the input is read and dropped.
    if (status_ != kDone || !windowOpen_ || percent == lastSent_)
        return;
    status_ = deliverRequest(options_, display_, PROGRESS_SET, percent);
    lastSent_ = percent;
    if (status_ == kDone && options_.autoClose && percent >= 100) {
        status_ = deliverRequest(options_, display_, PROGRESS_CLOSE, 0);
        windowOpen_ = false;
    }
}

bool PipeRun::displayGone()
{
    lastCheck_ = GetTickCount();
    return !IsWindow(display_.window);
}

int PipeRun::run()
{
    status_ = deliverRequest(options_, display_, PROGRESS_OPEN, 0);
    if (status_ != kDone)
        return status_;
    windowOpen_ = true;
    displayProcess_ = OpenProcess(SYNCHRONIZE, FALSE, display_.pid);
    lastCheck_ = GetTickCount();
    // Left running at the end: its thread may still wait in ReadFile.
    InputReader *input = new InputReader;
    auto onPercent = [this](int percent) { this->onPercent(percent); };
    for (;;) {
        HANDLE handles[3] = {g_interrupted, input->ready(), displayProcess_};
        DWORD count = displayProcess_ ? 3 : 2;
        DWORD woken = MsgWaitForMultipleObjects(count, handles, FALSE, kLivenessCheckMs, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0)
            return interrupted(g_interruptCode);
        bool processEnded = displayProcess_ && woken == WAIT_OBJECT_0 + 2;
        if (processEnded || (GetTickCount() - lastCheck_ >= kLivenessCheckMs && displayGone()))
            return failDisplayEnded(display_);
        if (woken == WAIT_OBJECT_0 + count)
            dispatchMessages();
        if (woken != WAIT_OBJECT_0 + 1)
            continue;
        if (!input->size())
            break;
        parser_.feed(input->data(), input->size(), onPercent);
        input->next();
        if (status_ != kDone)
            return status_;
    }
    parser_.finish(onPercent);
    if (status_ != kDone || !windowOpen_ || options_.keepOpen)
        return status_;
    return deliverRequest(options_, display_, PROGRESS_CLOSE, 0);
}

}  // namespace

// Opens at once, follows the lines, closes at the end of input.
int runPipe(const Options &options)
{
    TargetDisplay display;
    int status = needOperands(options, 0);
    if (status == kDone)
        status = findDisplay(options, &display);
    if (status != kDone)
        return status;
    g_interrupted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    createPipeClientWindow(display.pid);
    PipeRun run(options, display);
    g_run = &run;
    status = run.run();
    g_run = nullptr;
    return status;
}
