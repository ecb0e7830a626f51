// How progressctl's own code finds, starts, waits for and ends a display,
// run in the test's process: an interrupt ends every wait at once. Alone
// on the desktop: it starts displays of its own.
#include "ctl_runner.h"
#include "display_access.h"
#include "exit_codes.h"
#include "start_mutex_holder.h"

#include <tlhelp32.h>

namespace {

// Long enough that a wait the interrupt does not end outlasts the test's
// own time limit.
const DWORD kForeverMs = 2000000000;

DWORD processOf(const char *exeName)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    PROCESSENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    DWORD pid = 0;
    for (BOOL more = Process32First(snapshot, &entry); more && !pid; more = Process32Next(snapshot, &entry))
        if (lstrcmpiA(entry.szExeFile, exeName) == 0)
            pid = entry.th32ProcessID;
    CloseHandle(snapshot);
    return pid;
}

bool processEnded(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return true;
    bool ended = WaitForSingleObject(process, 10000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

struct Interrupt {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);  // auto reset, as the session's
    ~Interrupt() { CloseHandle(event); }
    void signal() { SetEvent(event); }
};

// The start mutex held by another process: the lock's wait and
// acquireDisplay's end on the interrupt, holding nothing, starting nothing.
void test_interrupt_ends_the_wait_for_the_start_mutex()
{
    StartMutexHolder holder;
    ok(holder.held(), "a helper holds the start mutex");
    Interrupt interrupt;
    interrupt.signal();
    {
        DisplayLock lock(kForeverMs, interrupt.event);
        ok(!lock.held() && lock.interrupted(), "the lock was interrupted, not had (held %d, interrupted %d)",
           lock.held(), lock.interrupted());
    }
    Options options;
    options.timeoutMs = kForeverMs;
    options.exe = utf16(builtProgram("late_display.exe"));
    TargetDisplay display;
    bool started = true;
    interrupt.signal();
    int status = acquireDisplay(options, true, &display, &started, nullptr, nullptr, interrupt.event);
    ok(status == kInterrupted && !started && !processOf("late_display.exe"),
       "acquireDisplay: %d (130 expected), nothing started", status);
}

// Interrupted while the display it started comes up: that display is
// ended, and the call says it was interrupted.
void test_interrupt_ends_the_display_it_started()
{
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", "600000");
    Options options;
    options.timeoutMs = kForeverMs;
    options.exe = utf16(builtProgram("late_display.exe"));
    Interrupt interrupt;
    DWORD startedPid = 0;
    auto whileStarting = [&] {
        startedPid = processOf("late_display.exe");
        interrupt.signal();
    };
    TargetDisplay display;
    bool started = true;
    int status = acquireDisplay(options, true, &display, &started, whileStarting, nullptr, interrupt.event);
    ok(status == kInterrupted && !started, "acquireDisplay: %d (130 expected), started %d", status, started);
    ok(startedPid && processEnded(startedPid), "the display it had started (process %lu) was ended",
       (unsigned long)startedPid);
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", nullptr);
}

// A display that does not end when told to: the wait for its end gives
// way to the interrupt.
void test_interrupt_ends_the_wait_for_a_display_to_end()
{
    StandInDisplay stubborn([](UINT message, WPARAM, LPARAM) { return message == WM_CLOSE; });
    Options options;
    options.timeoutMs = kForeverMs;
    Interrupt interrupt;
    interrupt.signal();
    endDisplay(options, {stubborn.window(), GetCurrentProcessId()}, interrupt.event);
    ok(IsWindow(stubborn.window()), "endDisplay returned on the interrupt, the display still there");
    interrupt.signal();
    ok(!awaitDisplayEnd({stubborn.window(), GetCurrentProcessId()}, kForeverMs, interrupt.event),
       "the wait for its end returned on the interrupt, saying it did not end");
}

// A display whose window goes while its process runs on (this one): it
// can no longer be found, so the wait for its end returns then, with no
// interrupt, rather than wait for the process.
void test_a_display_ends_with_its_window()
{
    StandInDisplay closing([](UINT, WPARAM, LPARAM) { return false; });
    TargetDisplay display = {closing.window(), GetCurrentProcessId()};
    Options options;
    options.timeoutMs = kForeverMs;
    endDisplay(options, display);
    ok(!IsWindow(display.window), "endDisplay returned once the window had gone");
    ok(awaitDisplayEnd(display, kForeverMs), "the wait for its end says it ended");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"interrupt_ends_the_wait_for_the_start_mutex", test_interrupt_ends_the_wait_for_the_start_mutex},
        {"interrupt_ends_the_display_it_started", test_interrupt_ends_the_display_it_started},
        {"interrupt_ends_the_wait_for_a_display_to_end", test_interrupt_ends_the_wait_for_a_display_to_end},
        {"a_display_ends_with_its_window", test_a_display_ends_with_its_window},
    });
}
