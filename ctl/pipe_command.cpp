// progressctl pipe and run: follow a producer's output (standard input,
// or a program's two streams) until its end, while watching the display
// (it may end) and the console (Ctrl+C, a closed window, the end of the
// session), so that neither a silent producer nor an interrupt leaves a
// failure unreported or a window stranded.
#include "output.h"
#include "progress_lines.h"
#include "progressctl.h"
#include "zivoriz_client.h"

namespace {

// How often the display is checked when its process cannot be watched
// (or when a busy producer keeps the wait from timing out).
const DWORD kLivenessCheckMs = 250;

// After run's program has ended, how long its streams may stay silent
// before they are taken as done: a child that it left running may hold
// them open for ever.
const DWORD kDrainIdleMs = 500;

// A stream is read on a thread of its own, so that the main thread stays
// free to watch the display and the console while the producer is silent.
// One chunk at a time is handed over.
class StreamReader {
public:
    explicit StreamReader(HANDLE stream) : stream_(stream)
    {
        ready_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        taken_ = CreateEventA(nullptr, FALSE, FALSE, nullptr);
        CloseHandle(CreateThread(nullptr, 0, run, this, 0, nullptr));
    }
    HANDLE ready() const { return ready_; }
    // The chunk read; none at the end of the stream. Valid until next().
    const char *data() const { return buffer_; }
    DWORD size() const { return size_; }
    void next() { SetEvent(taken_); }

private:
    // ReadFile rather than the C runtime: it returns what the producer has
    // written so far, reads bytes as they are (0x1A included), and holds
    // no runtime lock that the process's exit would wait for.
    static DWORD WINAPI run(void *context)
    {
        StreamReader *self = static_cast<StreamReader *>(context);
        for (;;) {
            DWORD count = 0;
            if (!ReadFile(self->stream_, self->buffer_, sizeof self->buffer_, &count, nullptr))
                count = 0;
            self->size_ = count;
            SetEvent(self->ready_);
            if (!count)
                return 0;
            WaitForSingleObject(self->taken_, INFINITE);
        }
    }

    HANDLE stream_;
    HANDLE ready_, taken_;
    DWORD size_ = 0;
    char buffer_[1 << 16];
};

// One stream followed for progress, and where its bytes are copied.
struct Source {
    StreamReader *reader;  // left running at the end: it may still wait in ReadFile
    ProgressLineParser parser;
    HANDLE copyTo;         // null: not copied
    bool ended = false;
};

class ProgressSession;

// Set by the console control handler; the main thread acts on it.
HANDLE g_interrupted;
volatile LONG g_interruptCode;
ProgressSession *g_session;

// Drives the display from its sources. pipe fails when the display ends;
// run goes on with its program and ends with the program's exit code.
class ProgressSession {
public:
    ProgressSession(const Options &options, const TargetDisplay &display, bool startedDisplay)
        : options_(options), display_(display), startedDisplay_(startedDisplay)
    {
    }

    void addSource(HANDLE stream, HANDLE copyTo);
    void setProgram(HANDLE process) { program_ = process; }
    int open();
    int follow();

    // The run was cut short: close the window (unless kept), end the
    // display if it was started for this run, give the code.
    int interrupted(int code)
    {
        endSession();
        return code;
    }

private:
    void onPercent(int percent);
    int closeWindow();
    int endSession();
    bool timeForLivenessCheck() const { return GetTickCount() - lastCheck_ >= kLivenessCheckMs; }
    bool displayGone();
    int displayEnded();
    bool takeChunk(Source *source);
    int finish();

    const Options &options_;
    TargetDisplay display_;
    bool startedDisplay_;
    HANDLE displayProcess_ = nullptr;
    HANDLE program_ = nullptr;
    bool programEnded_ = false;
    Source sources_[2];
    int sourceCount_ = 0;
    int lastSent_ = -1;
    bool windowOpen_ = false;
    bool driving_ = true;  // false once the display ended, failed a request, or the run was done
    bool copyFailed_ = false;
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
    if (type == CTRL_C_EVENT || type == CTRL_BREAK_EVENT)
        return TRUE;  // the main thread closes the window and ends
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
    if (message == WM_ENDSESSION && wParam && g_session)
        ExitProcess(g_session->interrupted(kSessionEnded));  // the process may be ended once this returns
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

bool writeAll(HANDLE handle, const char *bytes, DWORD count)
{
    while (count) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, count, &written, nullptr) || !written)
            return false;
        bytes += written;
        count -= written;
    }
    return true;
}

void ProgressSession::addSource(HANDLE stream, HANDLE copyTo)
{
    Source &source = sources_[sourceCount_++];
    source.reader = new StreamReader(stream);
    source.parser = ProgressLineParser(options_.findPercent ? ProgressLineParser::Format::FindPercent
                                                            : ProgressLineParser::Format::LeadingNumber);
    source.copyTo = copyTo;
}

void ProgressSession::onPercent(int percent)
{
    // After an --auto-close the rest of the input is read and dropped.
    if (status_ != kDone || !windowOpen_ || !driving_ || percent == lastSent_)
        return;
    int status = deliverRequest(options_, display_, PROGRESS_SET, percent);
    lastSent_ = percent;
    if (status == kDone && options_.autoClose && percent >= 100)
        status = closeWindow();
    if (status == kDone)
        return;
    driving_ = false;  // the failure was reported; nothing more is sent
    if (!program_)     // run's program goes on regardless
        status_ = status;
}

int ProgressSession::closeWindow()
{
    if (!windowOpen_ || !driving_)
        return kDone;
    windowOpen_ = false;
    int status = deliverRequest(options_, display_, PROGRESS_CLOSE, 0);
    if (status != kDone)
        driving_ = false;
    return status;
}

int ProgressSession::endSession()
{
    int status = options_.keepOpen ? kDone : closeWindow();
    if (startedDisplay_ && driving_ && !windowOpen_)
        endStartedDisplay(options_, display_);
    driving_ = false;
    return status;
}

bool ProgressSession::displayGone()
{
    lastCheck_ = GetTickCount();
    return !IsWindow(display_.window);
}

int ProgressSession::displayEnded()
{
    driving_ = false;
    if (displayProcess_) {
        CloseHandle(displayProcess_);
        displayProcess_ = nullptr;
    }
    if (!program_)
        return failDisplayEnded(display_);
    fail(kDone, L"the display running as process " + std::to_wstring(display_.pid) + L" ended; the program goes on");
    return kDone;
}

// A chunk from one source: copied, then read for progress. False at the
// end of the source.
bool ProgressSession::takeChunk(Source *source)
{
    StreamReader *reader = source->reader;
    if (!reader->size()) {
        source->ended = true;
        return false;
    }
    if (source->copyTo && !copyFailed_ && !writeAll(source->copyTo, reader->data(), reader->size())) {
        copyFailed_ = true;
        int status = fail(kOutputFailed, L"cannot write to standard output: " + errorText(GetLastError()));
        if (!program_)  // run keeps reading, or its program would block on a full pipe
            status_ = status;
    }
    source->parser.feed(reader->data(), reader->size(), [this](int percent) { onPercent(percent); });
    reader->next();
    return true;
}

int ProgressSession::open()
{
    int status = deliverRequest(options_, display_, PROGRESS_OPEN, 0);
    if (status != kDone) {
        driving_ = false;
        return status;
    }
    windowOpen_ = true;
    if (options_.haveStartPercent)
        onPercent(options_.startPercent);
    return status_;
}

int ProgressSession::follow()
{
    displayProcess_ = OpenProcess(SYNCHRONIZE, FALSE, display_.pid);
    lastCheck_ = GetTickCount();
    for (;;) {
        // What to wait for, and what each handle stands for.
        HANDLE handles[5];
        Source *owners[5] = {};
        DWORD count = 0;
        handles[count++] = g_interrupted;
        DWORD displayAt = driving_ && displayProcess_ ? count : MAXDWORD;
        if (displayAt != MAXDWORD)
            handles[count++] = displayProcess_;
        DWORD programAt = program_ && !programEnded_ ? count : MAXDWORD;
        if (programAt != MAXDWORD)
            handles[count++] = program_;
        bool sourcesLeft = false;
        for (int i = 0; i < sourceCount_; i++)
            if (!sources_[i].ended) {
                owners[count] = &sources_[i];
                handles[count++] = sources_[i].reader->ready();
                sourcesLeft = true;
            }
        if (!sourcesLeft && (!program_ || programEnded_))
            break;
        DWORD woken = MsgWaitForMultipleObjects(count, handles, FALSE, programEnded_ ? kDrainIdleMs : kLivenessCheckMs,
                                                QS_ALLINPUT);
        if (woken == WAIT_TIMEOUT && programEnded_)
            break;  // the program is gone and its streams are silent
        DWORD index = woken - WAIT_OBJECT_0;
        if (index == count) {
            dispatchMessages();
        } else if (index == 0) {
            int code = interrupted(g_interruptCode);
            if (!program_)
                return code;
            ResetEvent(g_interrupted);  // the program got the same event; its end is awaited
        } else if (index == displayAt) {
            int status = displayEnded();
            if (status != kDone)
                return status;
        } else if (index == programAt) {
            programEnded_ = true;
        } else if (index < count && owners[index]) {
            takeChunk(owners[index]);
            if (status_ != kDone)
                return interrupted(status_);
        }
        if (driving_ && timeForLivenessCheck() && displayGone()) {
            int status = displayEnded();
            if (status != kDone)
                return status;
        }
    }
    return finish();
}

int ProgressSession::finish()
{
    for (int i = 0; i < sourceCount_; i++)
        sources_[i].parser.finish([this](int percent) { onPercent(percent); });
    if (status_ != kDone)
        return interrupted(status_);
    return endSession();
}

// Opens the display's window (starting a display when none runs, unless
// --no-start) and readies the handlers for interrupts.
int beginSession(const Options &options, TargetDisplay *display, bool *started)
{
    int status = acquireDisplay(options, !options.noStart, display, started);
    if (status != kDone)
        return status;
    g_interrupted = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    createPipeClientWindow(display->pid);
    return kDone;
}

// Quoted so that CommandLineToArgvW and the C runtime give back exactly
// this argument: backslashes count only before a quote.
std::wstring quotedArgument(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

// The program's name is read by other rules: quotes delimit, nothing escapes.
std::wstring commandLineOf(const std::vector<std::wstring> &words)
{
    std::wstring line = words[0].find_first_of(L" \t") == std::wstring::npos ? words[0] : L"\"" + words[0] + L"\"";
    for (size_t i = 1; i < words.size(); i++)
        line += L" " + quotedArgument(words[i]);
    return line;
}

HANDLE inheritableCopy(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (handle && handle != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

// The program's output and error streams: read ends for progressctl, write
// ends (inheritable) for the program.
struct ProgramStreams {
    HANDLE outRead = nullptr, outWrite = nullptr, errRead = nullptr, errWrite = nullptr;
    ProgramStreams()
    {
        SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
        CreatePipe(&outRead, &outWrite, &inherit, 0);
        CreatePipe(&errRead, &errWrite, &inherit, 0);
        SetHandleInformation(outRead, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(errRead, HANDLE_FLAG_INHERIT, 0);
    }
};

int startProgram(const Options &options, const ProgramStreams &streams, PROCESS_INFORMATION *process)
{
    std::wstring commandLine = commandLineOf(options.operands);
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
    startup.hStdOutput = streams.outWrite;
    startup.hStdError = streams.errWrite;
    BOOL started = CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                                  process);
    DWORD error = GetLastError();
    if (startup.hStdInput)
        CloseHandle(startup.hStdInput);
    if (started)
        return kDone;
    std::wstring program = escaped(options.operands[0]);
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME)
        return fail(kNotFound, L"cannot find " + program + L": " + errorText(error));
    return fail(kCannotRun, L"cannot run " + program + L": " + errorText(error));
}

}  // namespace

// Opens at once, follows the lines, closes at the end of input.
int runPipe(const Options &options)
{
    TargetDisplay display;
    bool started = false;
    int status = needOperands(options, 0);
    if (status == kDone)
        status = beginSession(options, &display, &started);
    if (status != kDone)
        return status;
    ProgressSession session(options, display, started);
    g_session = &session;
    session.addSource(GetStdHandle(STD_INPUT_HANDLE), options.tee ? GetStdHandle(STD_OUTPUT_HANDLE) : nullptr);
    status = session.open();
    if (status == kDone)
        status = session.follow();
    else if (started)
        endStartedDisplay(options, display);
    g_session = nullptr;
    return status;
}

// Runs a program, its two streams copied through and read for progress;
// ends with its exit code. progressctl's own failures have codes of
// their own (125 to 127), as GNU env and timeout give.
int runProgram(const Options &options)
{
    if (options.operands.empty())
        return fail(kRunFailed, L"run needs a program (progressctl run [options] -- PROGRAM [ARGS...])");
    TargetDisplay display;
    bool started = false;
    if (beginSession(options, &display, &started) != kDone)
        return kRunFailed;
    ProgramStreams streams;
    PROCESS_INFORMATION process;
    int status = startProgram(options, streams, &process);
    CloseHandle(streams.outWrite);  // the program holds the only write ends now
    CloseHandle(streams.errWrite);
    if (status != kDone) {
        if (started)
            endStartedDisplay(options, display);
        return status;
    }
    // From here on the program's exit code is the result; a display that
    // cannot be driven is reported and the program goes on.
    ProgressSession session(options, display, started);
    g_session = &session;
    session.setProgram(process.hProcess);
    session.open();
    CloseHandle(process.hThread);
    session.addSource(streams.outRead, GetStdHandle(STD_OUTPUT_HANDLE));
    session.addSource(streams.errRead, GetStdHandle(STD_ERROR_HANDLE));
    session.follow();
    g_session = nullptr;
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = kRunFailed;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
