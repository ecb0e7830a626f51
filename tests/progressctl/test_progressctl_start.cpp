// progressctl start, wait and exit on a desktop where no other display
// runs (the suite runs this test alone).
#include "ctl_runner.h"

#include <tlhelp32.h>

#include <memory>

namespace {

int runningDisplayCount()
{
    ZivorizWindowList displays;
    return zivoriz_find_windows(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &displays);
}

void endEveryDisplay()
{
    ZivorizWindowList displays;
    zivoriz_find_windows(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &displays);
    for (int i = 0; i < displays.stored; i++)
        zivoriz_post_message(displays.windows[i], WM_CLOSE, 0, 0, 5000);
    ok(waitFor([] { return runningDisplayCount() == 0; }), "every display ended");
}

bool processEnded(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return true;
    bool ended = WaitForSingleObject(process, 5000) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

void test_start_wait_exit()
{
    ok(zivoriz_find_display(0) == nullptr, "no display runs before the test");
    CtlResult result = runCtl("wait --timeout 300");
    ok(result.exitCode == 1, "wait with none running: exit 1 after the timeout, not %ld", result.exitCode);

    result = runCtl("start");
    DWORD pid = result.out.empty() ? 0 : std::stoul(result.out);
    ok(result.exitCode == 0 && pid != 0, "start: exit 0 and a process id, not %ld [%s] %s", result.exitCode,
       result.out.c_str(), result.err.c_str());
    ok(result.streamsClosed, "the started display does not hold progressctl's output open");
    HWND display = zivoriz_find_display(pid);
    ok(display != nullptr && !IsWindowVisible(display), "the started display's window is there, hidden");

    result = runCtl("start");
    ok(result.exitCode == 0 && result.out == std::to_string(pid) + "\n",
       "a second start finds the running one: [%s]", result.out.c_str());
    ZivorizWindowList displays;
    ok(zivoriz_find_windows(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &displays) == 1, "one display runs");

    result = runCtl("wait");
    ok(result.exitCode == 0, "wait with one running: exit 0, not %ld", result.exitCode);
    result = runCtl("exit --sync");
    ok(result.exitCode == 0, "exit: exit 0, not %ld", result.exitCode);
    ok(waitFor([&] { return zivoriz_find_display(0) == nullptr; }), "the display ended");
}

void test_start_failures()
{
    CtlResult result = runCtl("start --exe C:\\no\\such\\ZivoRiz.exe");
    ok(result.exitCode == 1 && result.err.find("cannot start C:\\no\\such\\ZivoRiz.exe: ") != std::string::npos
           && result.err.find(": (error") == std::string::npos && result.err.find(" (error ") != std::string::npos
           && result.err.find(")\n") == result.err.size() - 2,
       "a missing program: exit 1, with the error's text and number, not %ld: %s", result.exitCode,
       result.err.c_str());
    result = runCtl("start --exe \"" + builtProgram("icongen.exe") + "\"");
    ok(result.exitCode == 1 && result.err.find("ended before") != std::string::npos,
       "a program that makes no display: exit 1, not %ld: %s", result.exitCode, result.err.c_str());
    ok(zivoriz_find_display(0) == nullptr, "no display was left running");

    // A program that runs on but never shows the display's window is
    // ended, not left behind the caller's back.
    result = runCtl("start --timeout 1500 --exe \"" + builtProgram("floor.exe") + "\"");
    size_t at = result.err.find("(process ");
    DWORD pid = at == std::string::npos ? 0 : std::stoul(result.err.substr(at + 9));
    ok(result.exitCode == 3 && result.err.find("ended it") != std::string::npos && pid,
       "a program that never shows the window: exit 3, saying it was ended, not %ld: %s", result.exitCode,
       result.err.c_str());
    ok(pid && processEnded(pid), "the program that start gave up on (process %lu) no longer runs", (unsigned long)pid);
}

// Starts that race each other end with one display, and all of them
// print its process id.
void test_concurrent_starts_share_one_display()
{
    const int kStarts = 6;
    struct Job {
        CtlResult result;
        static DWORD WINAPI run(void *self)
        {
            static_cast<Job *>(self)->result = runCtl("start");
            return 0;
        }
    } jobs[kStarts];
    HANDLE threads[kStarts];
    for (int i = 0; i < kStarts; i++)
        threads[i] = CreateThread(nullptr, 0, Job::run, &jobs[i], 0, nullptr);
    WaitForMultipleObjects(kStarts, threads, TRUE, 120000);
    for (HANDLE thread : threads)
        CloseHandle(thread);
    for (const Job &job : jobs)
        ok(job.result.exitCode == 0 && job.result.out == jobs[0].result.out && !job.result.out.empty(),
           "every start: exit 0 and the same process id, not %ld [%s] against [%s] %s", job.result.exitCode,
           job.result.out.c_str(), jobs[0].result.out.c_str(), job.result.err.c_str());
    ok(runningDisplayCount() == 1, "one display runs, not %d", runningDisplayCount());
    endEveryDisplay();
}

// pipe and run start a display when none runs, and end it when they are
// done; a display that was running already is left running.
void test_pipe_and_run_start_a_display()
{
    CtlProcess pipe("pipe");
    pipe.write("10\n");
    HWND shown = nullptr;
    ok(waitFor([&] {
           HWND display = zivoriz_find_display(0);
           ZivorizWindowList windows;
           if (!display || zivoriz_find_progress_windows(zivoriz_window_pid(display), &windows) != 1)
               return false;
           shown = windows.windows[0];
           return percentText(shown) == " 10%";
       }, 20000),
       "pipe started a display and drove it to 10");
    pipe.closeInput();
    long code = pipe.waitForExit(20000);
    ok(code == 0, "pipe: exit 0, not %ld", code);
    ok(runningDisplayCount() == 0, "the display pipe started had ended when pipe returned");

    CtlResult result = runCtl("run -- \"" + builtProgram("progress_printer.exe") + "\" bare 3");
    ok(result.exitCode == 3 && result.out == "10\r20\r30\n", "run with no display: the program's exit 3, not %ld: %s",
       result.exitCode, result.err.c_str());
    ok(runningDisplayCount() == 0, "the display run started had ended when run returned");

    // The program is tried once, as the display starts; its failure is
    // run's, and the display started for it ends.
    result = runCtl("run -- C:\\no\\such\\program.exe");
    ok(result.exitCode == 127 && result.err.find("cannot find") != std::string::npos
           && result.err.find('\n') == result.err.size() - 1 && runningDisplayCount() == 0,
       "run of a missing program with no display: exit 127, one line, no display left, not %ld: %s",
       result.exitCode, result.err.c_str());

    result = runCtl("--no-start pipe", "10\n");
    ok(result.exitCode == 1 && result.err == "progressctl: no display running\n" && runningDisplayCount() == 0,
       "--no-start with no display: exit 1 and nothing started, not %ld: %s", result.exitCode, result.err.c_str());
    result = runCtl("--no-start run -- \"" + builtProgram("progress_printer.exe") + "\" bare 3");
    ok(result.exitCode == 125 && result.out.empty() && result.err == "progressctl: no display running\n"
           && runningDisplayCount() == 0,
       "run --no-start with no display: exit 125, the program not run, nothing started, not %ld: %s",
       result.exitCode, result.err.c_str());

    // --keep-open with a display that pipe started: both stay.
    result = runCtl("--sync --keep-open pipe", "30\n");
    HWND kept = nullptr;
    HWND started = zivoriz_find_display(0);
    ZivorizWindowList keptWindows;
    if (started && zivoriz_find_progress_windows(zivoriz_window_pid(started), &keptWindows) == 1)
        kept = keptWindows.windows[0];
    ok(result.exitCode == 0 && kept && percentText(kept) == " 30%",
       "--keep-open with no display: the display pipe started keeps running, its window at 30 (exit %ld)",
       result.exitCode);
    endEveryDisplay();

    // --sync: once pipe has returned, the display has handled all it sent.
    Display running;
    result = runCtl("--sync pipe", "20\n");
    ok(result.exitCode == 0 && running.progressWindows().empty(), "pipe with a display running: exit 0, not %ld",
       result.exitCode);
    ok(runningDisplayCount() == 1 && zivoriz_find_display(running.pid()), "the display that ran before still runs");

    result = runCtl("--sync --keep-open pipe", "30\n");
    HWND window = running.progressWindow();
    ok(result.exitCode == 0 && window && percentText(window) == " 30%", "--keep-open leaves the window at 30");
}

// A display slow to come up holds nothing back: pipe copies its input at
// once and run starts its program at once, and the window opens at the
// values read meanwhile (with --sync, each of them in order).
void test_nothing_waits_for_a_slow_display()
{
    char log[MAX_PATH];
    GetTempPathA(MAX_PATH, log);
    lstrcatA(log, "zivoriz-late-display.log");
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_LOG", log);
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", "2000");
    auto received = [&] {
        std::string text;
        if (FILE *file = std::fopen(log, "r")) {
            for (int c; (c = std::fgetc(file)) != EOF;)
                text += (char)c;
            std::fclose(file);
        }
        DeleteFileA(log);
        return text;
    };
    DeleteFileA(log);
    // Whether the process wrote all of expected before any display could be found.
    auto outputBeforeDisplay = [](CtlProcess &ctl, const std::string &expected) {
        bool displayUp = false, complete = false;
        waitFor([&] {
            displayUp = runningDisplayCount() > 0;  // looked at first: the output then came before it
            complete = ctl.output() == expected;
            return displayUp || complete;
        }, 20000);
        return complete && !displayUp;
    };
    std::string exe = "--exe \"" + builtProgram("late_display.exe") + "\" ";

    CtlProcess pipe(exe + "--sync --tee pipe", true);
    pipe.write("10\n20\n");
    ok(outputBeforeDisplay(pipe, "10\n20\n"),
       "pipe copied its input while the display was still coming up: [%s]", pipe.output().c_str());
    pipe.closeInput();
    long code = pipe.waitForExit(20000);
    std::string requests = received();
    ok(code == 0 && requests == "open\nset 10\nset 20\nclose\n",
       "then it opened the window at those values: exit %ld, the display received [%s]", code, requests.c_str());

    CtlProcess run(exe + "--sync run -- \"" + builtProgram("progress_printer.exe") + "\" bare 3", true);
    ok(outputBeforeDisplay(run, "10\r20\r30\n"),
       "run's program ran while the display was still coming up: [%s]", run.output().c_str());
    code = run.waitForExit(20000);
    requests = received();
    ok(code == 3 && requests == "open\nset 10\nset 20\nset 30\nclose\n",
       "then the window showed its progress: exit %ld, the display received [%s]", code, requests.c_str());
    ok(runningDisplayCount() == 0, "both ended the display they started");
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_LOG", nullptr);
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", nullptr);
}

// run's program already runs when its display gives up: the program
// goes on without a window and run ends with its exit code.
void test_run_goes_on_when_its_display_never_shows()
{
    CtlResult result = runCtl("run --timeout 1500 --exe \"" + builtProgram("floor.exe") + "\" -- \""
                              + builtProgram("progress_printer.exe") + "\" bare 3");
    size_t at = result.err.find("(process ");
    DWORD pid = at == std::string::npos ? 0 : std::stoul(result.err.substr(at + 9));
    ok(result.exitCode == 3 && result.out == "10\r20\r30\n" && result.err.find("ended it") != std::string::npos
           && result.err.find("within 1500 ms") != std::string::npos,
       "exit 3, the program's output, and the display that never showed ended, not %ld [%s]: %s", result.exitCode,
       result.out.c_str(), result.err.c_str());
    ok(pid && processEnded(pid), "the program that never showed the window (process %lu) no longer runs",
       (unsigned long)pid);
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
void test_ctrl_c_while_its_display_comes_up()
{
    TestConsole console;
    if (!console.ready())
        return;
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", "2000");
    CtlProcess pipe("--exe \"" + builtProgram("late_display.exe") + "\" pipe");
    ok(waitFor([] { return programRuns("late_display.exe"); }, 15000), "pipe started the display");
    ok(runningDisplayCount() == 0, "whose window cannot be found yet");
    if (!console.sendCtrlC())
        return;
    long code = pipe.waitForExit(20000);
    ok(code == 130, "pipe ended with 130 for Ctrl+C, not %ld (0x%lX)", code, (unsigned long)code);
    ok(waitFor([] { return !programRuns("late_display.exe"); }, 15000),
       "and ended the display it had started");
    SetEnvironmentVariableA("ZIVORIZ_LATE_DISPLAY_MS", nullptr);
}

// Another process's current folder, as its process parameters hold it
// (32-bit layout: the DOS path of CurrentDirectory at offset 0x24).
std::wstring currentFolderOf(DWORD pid)
{
    typedef LONG(NTAPI * QueryProcess)(HANDLE, int, void *, ULONG, ULONG *);
    QueryProcess query = (QueryProcess)(void *)GetProcAddress(GetModuleHandleA("ntdll.dll"),
                                                               "NtQueryInformationProcess");
    HANDLE process = OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, pid);
    struct {
        LONG exitStatus;
        BYTE *peb;
        ULONG_PTR rest[4];
    } basic = {};
    BYTE *parameters = nullptr;
    struct {
        USHORT length, maximumLength;
        wchar_t *buffer;
    } path = {};
    wchar_t text[MAX_PATH + 1] = L"";
    if (process && query && query(process, 0, &basic, sizeof basic, nullptr) >= 0
        && ReadProcessMemory(process, basic.peb + 0x10, &parameters, sizeof parameters, nullptr)
        && ReadProcessMemory(process, parameters + 0x24, &path, sizeof path, nullptr) && path.length < sizeof text)
        ReadProcessMemory(process, path.buffer, text, path.length, nullptr);
    if (process)
        CloseHandle(process);
    return text;
}

// A started display runs in its own folder: a process holds its current
// folder open, and the caller's could not be removed while it ran.
void test_started_display_runs_in_its_own_folder()
{
    wchar_t callerFolder[MAX_PATH], temp[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, callerFolder);
    GetTempPathW(MAX_PATH, temp);
    SetCurrentDirectoryW(temp);
    CtlResult result = runCtl("start");
    SetCurrentDirectoryW(callerFolder);
    DWORD pid = result.exitCode == 0 ? std::stoul(result.out) : 0;
    std::wstring display = utf16(builtProgram("ZivoRiz.exe"));
    std::wstring expected = display.substr(0, display.find_last_of(L'\\') + 1);
    std::wstring folder = currentFolderOf(pid);
    ok(pid && lstrcmpiW(folder.c_str(), expected.c_str()) == 0,
       "the display (process %lu) runs in %s, not in %s or the caller's %s", (unsigned long)pid,
       utf8(expected).c_str(), utf8(folder).c_str(), utf8(temp).c_str());
    endEveryDisplay();
}

// What the one display's progress window shows, "" with none.
std::string shownText()
{
    HWND display = zivoriz_find_display(0);
    ZivorizWindowList windows;
    char text[32] = "";
    if (display && zivoriz_find_progress_windows(zivoriz_window_pid(display), &windows))
        zivoriz_read_percent_text(windows.windows[0], text, sizeof text);
    return text;
}

// Two clients share the display that the first started, whichever ends
// first, pipe and run in every pairing: the window closes when the last
// one ends, not before, and the display ends with it. run's program here
// passes on what progressctl's input brings.
void test_clients_share_a_display()
{
    const std::string relay = "run -- \"" + builtProgram("progress_printer.exe") + "\" relay";
    for (const char *starterKind : {"pipe", "run"})
    for (const char *otherKind : {"pipe", "run"})
    for (bool starterEndsFirst : {true, false}) {
        char order[96];
        std::snprintf(order, sizeof order, "%s, then %s; %s", starterKind, otherKind,
                      starterEndsFirst ? "the starter ends first" : "the other ends first");
        auto command = [&](const char *kind) { return std::string(kind) == "run" ? relay : std::string("pipe"); };
        CtlProcess starter(command(starterKind));
        starter.write("10\n");
        ok(waitFor([] { return shownText() == " 10%"; }, 15000), "%s: the first client started a display at 10 (%s)",
           order, shownText().c_str());
        CtlProcess other(command(otherKind));
        CtlProcess *first = starterEndsFirst ? &starter : &other, *second = starterEndsFirst ? &other : &starter;
        other.write("20\n");
        ok(waitFor([] { return shownText() == " 20%"; }), "%s: the second drives it to 20", order);
        first->closeInput();
        long code = first->waitForExit();
        ok(code == 0, "%s: it ended with 0, not %ld", order, code);
        second->write("70\n");
        ok(waitFor([] { return shownText() == " 70%"; }), "%s: the window stayed open for the other, at 70 (%s)",
           order, shownText().c_str());
        second->closeInput();
        code = second->waitForExit();
        ok(code == 0, "%s: the last ended with 0, not %ld", order, code);
        ok(waitFor([] { return runningDisplayCount() == 0; }), "%s: and the display the first started has ended",
           order);
        endEveryDisplay();
    }
}

// Short pipes started together with no display running: one display
// for all of them, none of them failing, and none left when all are done.
void test_racing_short_pipes()
{
    for (int round = 0; round < 5; round++) {
        std::vector<std::unique_ptr<CtlProcess>> pipes;
        for (int k = 0; k < 8; k++)
            pipes.push_back(std::make_unique<CtlProcess>("pipe"));
        for (int k = 0; k < 8; k++) {
            pipes[k]->write(std::to_string(10 * k) + "\n");
            pipes[k]->closeInput();
        }
        for (int k = 0; k < 8; k++) {
            long code = pipes[k]->waitForExit(30000);
            ok(code == 0, "round %d, pipe %d of 8 started together: exit 0, not %ld", round, k, code);
        }
        ok(waitFor([] { return runningDisplayCount() == 0; }), "round %d: no display left when all had ended", round);
        endEveryDisplay();
    }
}

// start addresses displays as every other command does.
void test_start_honours_pid()
{
    CtlResult result = runCtl("start --pid 999999");
    ok(result.exitCode == 1 && result.err == "progressctl: no display running as process 999999\n",
       "start --pid of no display: exit 1 and nothing started, not %ld: %s", result.exitCode, result.err.c_str());
    ok(runningDisplayCount() == 0, "nothing was started");
    {
        Display first, second;
        result = runCtl("start");
        ok(result.exitCode == 4, "start with two displays and no --pid: exit 4, not %ld", result.exitCode);
        result = runCtl("start --pid " + std::to_string(second.pid()));
        ok(result.exitCode == 0 && result.out == std::to_string(second.pid()) + "\n",
           "start --pid of a running display prints it: [%s]", result.out.c_str());
        ok(runningDisplayCount() == 2, "and starts nothing");
    }
}

// Paths are Unicode end to end: a folder whose name the ANSI code page
// cannot spell works for the display started beside progressctl and for
// --exe.
void test_start_from_a_unicode_folder()
{
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"ZivoRiz \u03A9\u03BC\u03AD\u03B3\u03B1 \u65E5\u672C";
    CreateDirectoryW(folder.c_str(), nullptr);
    std::wstring display = folder + L"\\ZivoRiz.exe", ctl = folder + L"\\progressctl.exe";
    ok(CopyFileW(utf16(builtProgram("ZivoRiz.exe")).c_str(), display.c_str(), FALSE)
           && CopyFileW(utf16(builtProgram("progressctl.exe")).c_str(), ctl.c_str(), FALSE),
       "the programs were copied into the folder (error %lu)", GetLastError());
    const struct {
        const char *name;
        std::string exe, arguments;
    } cases[] = {
        {"the display beside progressctl", utf8(ctl), "start"},
        {"--exe", "", "start --exe \"" + utf8(display) + "\""},
    };
    for (const auto &c : cases) {
        CtlRun run;
        run.exe = c.exe;
        CtlResult result = runCtlWith(c.arguments, run);
        DWORD pid = result.out.empty() ? 0 : std::stoul(result.out);
        ok(result.exitCode == 0 && pid && zivoriz_find_display(pid), "%s: exit 0 and a display, not %ld: %s", c.name,
           result.exitCode, result.err.c_str());
        endEveryDisplay();
    }
    DeleteFileW(display.c_str());
    DeleteFileW(ctl.c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"start_wait_exit", test_start_wait_exit},
        {"start_failures", test_start_failures},
        {"concurrent_starts_share_one_display", test_concurrent_starts_share_one_display},
        {"nothing_waits_for_a_slow_display", test_nothing_waits_for_a_slow_display},
        {"run_goes_on_when_its_display_never_shows", test_run_goes_on_when_its_display_never_shows},
        {"start_honours_pid", test_start_honours_pid},
        {"pipe_and_run_start_a_display", test_pipe_and_run_start_a_display},
        {"start_from_a_unicode_folder", test_start_from_a_unicode_folder},
        {"started_display_runs_in_its_own_folder", test_started_display_runs_in_its_own_folder},
        {"clients_share_a_display", test_clients_share_a_display},
        {"racing_short_pipes", test_racing_short_pipes},
        // Last: it gives this process a console, after which Wine hands
        // a program's children handles of the console's own.
        {"ctrl_c_while_its_display_comes_up", test_ctrl_c_while_its_display_comes_up},
    });
}
