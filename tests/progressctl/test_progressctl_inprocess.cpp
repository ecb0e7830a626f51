// progressctl's own code run in the test's process against a stand-in
// display, with the client's post and send made to fail as Windows can:
// paths that nothing under Wine reaches from outside (a queue that stays
// full, a refusal by the integrity levels).
#include "ctl_runner.h"
#include "progressctl.h"
#include "session.h"

#include <algorithm>

namespace {

DWORD g_failWith;

BOOL WINAPI failingPost(HWND, UINT, WPARAM, LPARAM)
{
    SetLastError(g_failWith);
    return FALSE;
}

LRESULT WINAPI failingSend(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR)
{
    SetLastError(g_failWith);
    return 0;
}

BOOL WINAPI failingAsyncSend(HWND, UINT, WPARAM, LPARAM, SENDASYNCPROC, ULONG_PTR)
{
    SetLastError(g_failWith);
    return FALSE;
}

struct Outcome {
    int exitCode;
    std::string err;
};

// Runs progressctl's main with the arguments, its standard error caught.
Outcome runInProcess(const std::vector<std::wstring> &arguments)
{
    std::vector<wchar_t *> argv = {const_cast<wchar_t *>(L"progressctl")};
    std::vector<std::wstring> copies = arguments;
    for (std::wstring &argument : copies)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"ctl", 0, path);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    Outcome outcome;
    outcome.exitCode = progressctlMain((int)argv.size() - 1, argv.data());
    SetStdHandle(STD_ERROR_HANDLE, standardError);

    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD count = 0;
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    outcome.err.assign(buffer, count);
    CloseHandle(file);
    return outcome;
}

// A refused post, a window gone and a refusal by the access checks are
// three different failures, each with its own exit code and words.
void test_delivery_failures_are_told_apart()
{
    const struct {
        const char *name;
        const wchar_t *mode;  // how the request goes
        DWORD error;
        int exitCode;
        const char *says;
    } cases[] = {
        {"posted, queue full", L"open", ERROR_NOT_ENOUGH_QUOTA, 3, "stayed full"},
        {"posted, window gone", L"open", ERROR_INVALID_WINDOW_HANDLE, 1, "ended"},
        {"posted, elevated display", L"open", ERROR_ACCESS_DENIED, 5,
         "the display runs at a higher integrity level (elevated); run progressctl at the same level"},
        {"sent, no answer", L"--sync", ERROR_TIMEOUT, 3, "did not answer within 200 ms"},
        {"sent, window gone", L"--sync", ERROR_INVALID_WINDOW_HANDLE, 1, "ended"},
        {"sent, elevated display", L"--sync", ERROR_ACCESS_DENIED, 5, "higher integrity level (elevated)"},
        {"command sent, elevated display", L"exit", ERROR_ACCESS_DENIED, 5, "higher integrity level (elevated)"},
        {"pipe, elevated display", L"pipe", ERROR_ACCESS_DENIED, 5, "higher integrity level (elevated)"},
    };
    for (const auto &c : cases) {
        RecordingDisplay display;
        std::vector<std::wstring> arguments = {L"--pid", std::to_wstring(display.pid()), L"--timeout", L"200"};
        if (std::wstring(c.mode) == L"--sync")
            arguments.insert(arguments.end(), {L"--sync", L"open"});
        else
            arguments.push_back(c.mode);
        g_failWith = c.error;
        zivoriz_post_function = failingPost;
        zivoriz_send_function = failingSend;
        asyncSendFunction = failingAsyncSend;
        Outcome outcome = runInProcess(arguments);
        zivoriz_post_function = nullptr;
        zivoriz_send_function = nullptr;
        asyncSendFunction = nullptr;
        ok(outcome.exitCode == c.exitCode, "%s: exit %d, not %d (%s)", c.name, c.exitCode, outcome.exitCode,
           outcome.err.c_str());
        ok(outcome.err.find(c.says) != std::string::npos && outcome.err.find('\n') == outcome.err.size() - 1,
           "%s: one line saying \"%s\", not: %s", c.name, c.says, outcome.err.c_str());
        ok(display.requests().empty(), "%s: nothing reached the display", c.name);
    }
}

UINT g_endedWith;

// Stands in for ExitProcess, so that the test's process goes on.
void WINAPI recordProcessEnd(UINT code)
{
    g_endedWith = code;
}

struct ConsoleEvent {
    RecordingDisplay *display;
    DWORD type;
    BOOL handled = FALSE;
    UINT endedBeforeReturn = 0;  // the code the process was ended with before the handler returned
};

DWORD WINAPI raiseWhenDriven(void *context)
{
    ConsoleEvent *event = static_cast<ConsoleEvent *>(context);
    waitFor([&] { return event->display->handledSoFar().size() == 2; });
    event->handled = Session::onConsoleControl(event->type);
    event->endedBeforeReturn = g_endedWith;
    return 0;
}

// Each console event, those Wine cannot make included (Ctrl+Break, a
// closed console, log-off, shut-down), called as Windows calls the
// handler, on a thread of its own, while pipe runs in this process.
// Windows ends the process as soon as the handler returns for a closed
// console or the session's end, with a code of its own: pipe must have
// closed the window and ended the process with its code by then.
void test_console_events_end_pipe()
{
    const struct {
        const char *name;
        DWORD type;
        bool keepOpen;
        int exitCode;
        bool processEnds;
    } cases[] = {
        {"Ctrl+C", CTRL_C_EVENT, false, 130, false},
        {"Ctrl+Break", CTRL_BREAK_EVENT, false, 130, false},
        {"Ctrl+Break, --keep-open", CTRL_BREAK_EVENT, true, 130, false},
        {"console closed", CTRL_CLOSE_EVENT, false, 129, true},
        {"console closed, --keep-open", CTRL_CLOSE_EVENT, true, 129, true},
        {"log-off", CTRL_LOGOFF_EVENT, false, 143, true},
        {"shut-down", CTRL_SHUTDOWN_EVENT, false, 143, true},
    };
    Session::endProcess = recordProcessEnd;
    for (const auto &c : cases) {
        g_endedWith = 0;
        RecordingDisplay display;
        HANDLE input, producer;
        CreatePipe(&input, &producer, nullptr, 0);
        DWORD written;
        WriteFile(producer, "10\n", 3, &written, nullptr);
        ConsoleEvent event;
        event.display = &display;
        event.type = c.type;
        HANDLE raiser = CreateThread(nullptr, 0, raiseWhenDriven, &event, 0, nullptr);
        HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, input);
        std::vector<std::wstring> arguments = {L"--pid", std::to_wstring(display.pid())};
        if (c.keepOpen)
            arguments.push_back(L"--keep-open");
        arguments.push_back(L"pipe");
        Outcome outcome = runInProcess(arguments);
        SetStdHandle(STD_INPUT_HANDLE, standardInput);
        WaitForSingleObject(raiser, 10000);
        CloseHandle(raiser);
        CloseHandle(producer);  // its reader ends; the read end stays with it

        std::vector<Request> expected = {openRequest(), setRequest(10)};
        if (!c.keepOpen)
            expected.push_back(closeRequest());
        ok(outcome.exitCode == c.exitCode, "%s: exit %d, not %d (%s)", c.name, c.exitCode, outcome.exitCode,
           outcome.err.c_str());
        ok(event.handled, "%s: the handler took the event", c.name);
        ok(display.requests() == expected, "%s: the display received %s, not %s", c.name, describe(expected).c_str(),
           describe(display.requests()).c_str());
        if (c.processEnds) {
            ok(event.endedBeforeReturn == (UINT)c.exitCode,
               "%s: the process was ended with %d before the handler returned, not %u", c.name, c.exitCode,
               event.endedBeforeReturn);
        } else {
            ok(g_endedWith == 0, "%s: the process was left to end by returning", c.name);
        }
    }
    Session::endProcess = ExitProcess;
}

// Whether another thread can take the start mutex now (a client of
// another process may hold it a moment).
DWORD WINAPI takeStartMutex(void *)
{
    DisplayLock lock(5000);
    return lock.held();
}

struct ProcessEndInsideLeave {
    RecordingDisplay *display;
    HANDLE producer;
    DWORD consoleEvent;  // a console event raised, or else a message sent to the client's window
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool closeHeld = false;
    BOOL handled = FALSE;
    UINT endedBeforeReturn = 0;
};

int g_processEnds;
bool g_mutexFreeAtEnd;

void WINAPI recordProcessEndWhenLeft(UINT code)
{
    g_endedWith = code;
    g_processEnds++;
    HANDLE taker = CreateThread(nullptr, 0, takeStartMutex, nullptr, 0, nullptr);
    DWORD taken = 0;
    WaitForSingleObject(taker, 10000);
    GetExitCodeThread(taker, &taken);
    CloseHandle(taker);
    g_mutexFreeAtEnd = taken == 1;
}

// The input ends while the display holds the close unanswered; the end
// comes while the leave waits for that answer.
DWORD WINAPI raiseInsideLeave(void *context)
{
    ProcessEndInsideLeave *c = static_cast<ProcessEndInsideLeave *>(context);
    waitFor([&] { return c->display->handledSoFar().size() == 2; });
    c->display->hold();
    CloseHandle(c->producer);
    Request held;
    c->closeHeld = c->display->waitForHeld(&held) && held == closeRequest();
    if (c->consoleEvent != (DWORD)-1) {
        c->handled = Session::onConsoleControl(c->consoleEvent);
        c->endedBeforeReturn = g_endedWith;
    } else {
        HWND client = FindWindowA(kClientWindowClass, clientWindowTitle(c->display->pid()).c_str());
        DWORD_PTR answer;
        c->handled = SendMessageTimeoutA(client, c->message, c->wParam, c->lParam, SMTO_NORMAL, 10000, &answer) != 0;
    }
    return 0;
}

struct PipeRun {
    std::vector<std::wstring> arguments;
    Outcome outcome;
};

// On a thread of its own: an answer that comes once the session is gone
// is dropped with that thread.
DWORD WINAPI runPipeInProcess(void *context)
{
    PipeRun *run = static_cast<PipeRun *>(context);
    run->outcome = runInProcess(run->arguments);
    return 0;
}

// An end that comes inside a leave's message pump (here the wait for the
// close's answer) is only recorded there: that leave finishes (the start
// mutex let go), and only then is the process ended, once, with the end's
// code. A second leave run from the client's window would end the
// process while the first still held the mutex.
void test_an_end_inside_a_leave_waits_for_it()
{
    const DWORD kNone = (DWORD)-1;
    const struct {
        const char *name;
        DWORD consoleEvent;
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        int exitCode;
    } cases[] = {
        {"WM_CLOSE", kNone, WM_CLOSE, 0, 0, 129},
        {"ENDSESSION_CLOSEAPP", kNone, WM_ENDSESSION, TRUE, ENDSESSION_CLOSEAPP, 129},
        {"log-off by WM_ENDSESSION", kNone, WM_ENDSESSION, TRUE, 0, 143},
        {"console closed", CTRL_CLOSE_EVENT, 0, 0, 0, 129},
    };
    Session::endProcess = recordProcessEndWhenLeft;
    for (const auto &c : cases) {
        g_endedWith = 0;
        g_processEnds = 0;
        g_mutexFreeAtEnd = false;
        RecordingDisplay display;
        HANDLE input;
        ProcessEndInsideLeave end {&display, nullptr, c.consoleEvent, c.message, c.wParam, c.lParam};
        CreatePipe(&input, &end.producer, nullptr, 0);
        DWORD written;
        WriteFile(end.producer, "10\n", 3, &written, nullptr);
        HANDLE standardInput = GetStdHandle(STD_INPUT_HANDLE);
        SetStdHandle(STD_INPUT_HANDLE, input);
        PipeRun run;
        run.arguments = {L"--pid", std::to_wstring(display.pid()), L"--timeout", L"30000", L"pipe"};
        HANDLE ender = CreateThread(nullptr, 0, raiseInsideLeave, &end, 0, nullptr);
        HANDLE piper = CreateThread(nullptr, 0, runPipeInProcess, &run, 0, nullptr);
        bool pipeEnded = WaitForSingleObject(piper, 60000) == WAIT_OBJECT_0;
        WaitForSingleObject(ender, 10000);
        CloseHandle(piper);
        CloseHandle(ender);
        SetStdHandle(STD_INPUT_HANDLE, standardInput);
        display.release(false);
        CloseHandle(input);

        ok(pipeEnded && end.closeHeld, "%s: pipe ended, its close held", c.name);
        ok(end.handled, "%s: the end was taken", c.name);
        ok(run.outcome.exitCode == c.exitCode, "%s: exit %d, not %d (%s)", c.name, c.exitCode, run.outcome.exitCode,
           run.outcome.err.c_str());
        ok(g_processEnds == 1 && g_endedWith == (UINT)c.exitCode,
           "%s: the process was ended once with %d, not %d times with %u", c.name, c.exitCode, g_processEnds,
           g_endedWith);
        ok(g_mutexFreeAtEnd, "%s: the leave had let the start mutex go when the process was ended", c.name);
        if (c.consoleEvent != kNone)
            ok(end.endedBeforeReturn == (UINT)c.exitCode, "%s: the process was ended before the handler returned",
               c.name);
        std::vector<Request> received = display.requests();
        std::vector<Request> expected = {openRequest(), setRequest(10), closeRequest()};
        bool onlyCloses = received.size() >= expected.size()
            && std::equal(expected.begin(), expected.end(), received.begin())
            && std::all_of(received.begin() + 3, received.end(), [](const Request &r) { return r == closeRequest(); });
        ok(onlyCloses, "%s: the display received %s, then only closes, not %s", c.name, describe(expected).c_str(),
           describe(received).c_str());
    }
    Session::endProcess = ExitProcess;
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"delivery_failures_are_told_apart", test_delivery_failures_are_told_apart},
        {"console_events_end_pipe", test_console_events_end_pipe},
        {"an_end_inside_a_leave_waits_for_it", test_an_end_inside_a_leave_waits_for_it},
    });
}
