// Ctrl+C as a user presses it, for pipe and run and while a display comes
// up: the test makes a console of its own and shares it with progressctl.
// Once a process has a console Wine hands its children handles of the
// console's own, so these cases have a program to themselves.
#include "ctl_runner.h"
#include "recording_display.h"
#include "running_displays.h"

#include <tlhelp32.h>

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
    });
}
