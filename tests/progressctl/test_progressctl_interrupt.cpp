// Ctrl+C as a user presses it, for pipe and run and while a display comes
// up: the test makes a console of its own and shares it with progressctl.
// Once a process has a console Wine hands its children handles of the
// console's own, so these cases have a program to themselves. Every other
// console event is called in the test's own process, as Windows calls it.
#include "client_windows.h"
#include "ctl_in_process.h"
#include "ctl_runner.h"
#include "recording_display.h"
#include "running_displays.h"
#include "session.h"
#include "start_mutex.h"

#include <tlhelp32.h>

#include <algorithm>

namespace {

// Made once, by the first case that needs it.
TestConsole &console()
{
    static TestConsole shared;
    return shared;
}

struct InterruptCase {
    std::string arguments;  // after --pid
    std::string input;
    long exitCode;
    std::vector<Request> expected;
};

// Interrupts a client of a recording display once its first value has
// arrived; false where Ctrl+C could not be sent.
bool interruptClient(const InterruptCase &c)
{
    RecordingDisplay display;
    CtlProcess ctl(pidOption(display.pid()) + c.arguments);
    if (!c.input.empty())
        ctl.write(c.input);
    ok(waitFor([&] { return display.requests().size() == 2; }, 15000), "%s: the first value arrived",
       c.arguments.c_str());
    if (!console().sendCtrlC())
        return false;
    long code = ctl.waitForExit(15000);
    ok(code == c.exitCode, "%s after Ctrl+C: exit %ld, not %ld", c.arguments.c_str(), c.exitCode, code);
    std::vector<Request> received = display.requests();
    ok(received == c.expected, "%s after Ctrl+C: the display received %s, not %s", c.arguments.c_str(),
       describe(c.expected).c_str(), describe(received).c_str());
    return true;
}

// Ctrl+C reaches every process of a console.
void test_interrupt_closes_the_window()
{
    if (!console().ready())
        return;
    const InterruptCase cases[] = {
        {"pipe", "10\n", 130, {openRequest(), setRequest(10), closeRequest()}},
        {"--keep-open pipe", "10\n", 130, {openRequest(), setRequest(10)}},
        {"--sync pipe", "10\n", 130, {openRequest(), setRequest(10), closeRequest()}},
    };
    for (const auto &c : cases)
        if (!interruptClient(c))
            break;
}

// Ctrl+C reaches the program and progressctl alike: the window closes and
// run ends with what the program ended with (42, the printer's choice).
void test_ctrl_c_closes_the_window()
{
    if (!console().ready())
        return;
    interruptClient({"run -- " + printer() + " wait", "", 42, {openRequest(), setRequest(10), closeRequest()}});
}

// The Restart Manager closes a console program with CTRL_C_EVENT, which
// is the user's Ctrl+C to progressctl: run closes its window at once, not
// once its program, which got the same event and takes five seconds over
// it, has ended; and then ends with the program's code.
void test_ctrl_c_closes_the_window_before_runs_program_ends()
{
    if (!console().ready())
        return;
    RecordingDisplay display;
    CtlProcess ctl(pidOption(display.pid()) + "run -- " + printer() + " linger");
    ok(waitFor([&] { return display.requests().size() == 2; }, 15000), "run: the first value arrived");
    if (!console().sendCtrlC())
        return;
    ok(waitFor([&] { return display.handledSoFar().size() == 3; }, 15000), "the window was closed");
    ok(ctl.waitForExit(0) == -1, "while run waits on for its program");
    long code = ctl.waitForExit(20000);
    ok(code == 42, "run ended with its program's 42, not %ld", code);
    std::vector<Request> expected = {openRequest(), setRequest(10), closeRequest()};
    ok(display.requests() == expected, "the display received %s, not %s", describe(expected).c_str(),
       describe(display.requests()).c_str());
}

// Whether a process of that program runs (the display being started,
// before its window can be found).
bool programRuns(const char *exeName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Process32First(snapshot, &entry); more && !found; more = Process32Next(snapshot, &entry))
        found = lstrcmpiA(entry.szExeFile, exeName) == 0;
    CloseHandle(snapshot);
    return found;
}

// Ctrl+C while the display that pipe started is still coming up: the
// handler is already there, so pipe ends with 130 and ends that display.
// No other display may run meanwhile (the suite runs this test alone).
void test_ctrl_c_while_its_display_comes_up()
{
    if (!console().ready())
        return;
    // A display that would not show its window within the pipe's wait:
    // the Ctrl+C is acted on while it is awaited, not once it comes.
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", "120000");
    CtlProcess pipe("--timeout 120000 --exe \"" + builtProgram("late_display.exe") + "\" pipe");
    ok(waitFor([] { return programRuns("late_display.exe"); }, 15000), "pipe started the display");
    ok(runningDisplayCount() == 0, "whose window cannot be found yet");
    if (!console().sendCtrlC())
        return;
    long code = pipe.waitForExit(20000);
    ok(code == 130, "pipe ended with 130 for Ctrl+C before the display came, not %ld (0x%lX)", code,
       (unsigned long)code);
    ok(waitFor([] { return !programRuns("late_display.exe"); }, 15000),
       "and ended the display it had started");
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", nullptr);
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
        // First: after the other cases' Ctrl+C, under Wine a display that
        // pipe leaves running ends as well, and its check would pass.
        {"ctrl_c_while_its_display_comes_up", test_ctrl_c_while_its_display_comes_up},
        {"interrupt_closes_the_window", test_interrupt_closes_the_window},
        {"ctrl_c_closes_the_window", test_ctrl_c_closes_the_window},
        {"ctrl_c_closes_the_window_before_runs_program_ends", test_ctrl_c_closes_the_window_before_runs_program_ends},
        {"console_events_end_pipe", test_console_events_end_pipe},
        {"an_end_inside_a_leave_waits_for_it", test_an_end_inside_a_leave_waits_for_it},
    });
}
