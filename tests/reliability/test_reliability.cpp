// Soak, flood, fuzz and fault tests. Short by default; ZIVORIZ_SOAK=long
// (tools/soak) runs the long variants. Each prints its figures.
#include "ctl_runner.h"
#include "phase_progress.h"
#include "remote_model.h"

#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <random>

namespace {

bool longRun()
{
    const char *mode = std::getenv("ZIVORIZ_SOAK");
    return mode && std::string(mode) == "long";
}

int scaled(int shortCount, int longCount) { return longRun() ? longCount : shortCount; }

struct Usage {
    int windows;
    DWORD handles;  // 0 where the platform does not count them (Wine 8)
    size_t workingSetKiB;
};

struct WindowCount {
    DWORD pid;
    int count;
};

BOOL CALLBACK countWindow(HWND window, LPARAM context)
{
    auto *count = reinterpret_cast<WindowCount *>(context);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    if (pid == count->pid)
        count->count++;
    return TRUE;
}

Usage usageOf(const Display &display)
{
    Usage usage = {};
    WindowCount windows = {display.pid(), 0};
    EnumWindows(countWindow, (LPARAM)&windows);
    usage.windows = windows.count;
    if (!GetProcessHandleCount(display.process(), &usage.handles))
        std::printf("  GetProcessHandleCount failed: error %lu\n", GetLastError());
    PROCESS_MEMORY_COUNTERS counters = {};
    counters.cb = sizeof counters;
    GetProcessMemoryInfo(display.process(), &counters, sizeof counters);
    usage.workingSetKiB = counters.WorkingSetSize / 1024;
    return usage;
}

void printUsage(const char *when, const Usage &usage)
{
    std::printf("  %-8s windows %d, handles %lu, working set %u KiB\n", when, usage.windows,
                (unsigned long)usage.handles, (unsigned)usage.workingSetKiB);
}

// Open/close cycles and updates leave no window, handle or memory behind.
void test_soak_cycles_leave_nothing_behind()
{
    Display display;
    display.send(PROGRESS_OPEN);  // the first window loads what every later one shares
    display.send(PROGRESS_CLOSE);
    Usage before = usageOf(display);
    int cycles = scaled(300, 10000), updates = scaled(5000, 100000);
    DWORD start = GetTickCount();
    {
        PhaseProgress progress("soak: open/close cycles", cycles);
        for (int i = 0; i < cycles; i++) {
            display.send(PROGRESS_OPEN);
            display.send(PROGRESS_SET, i);
            display.send(PROGRESS_CLOSE);
            progress.at(i + 1);
        }
    }
    DWORD cyclesMs = GetTickCount() - start;
    display.send(PROGRESS_OPEN);
    start = GetTickCount();
    {
        PhaseProgress progress("soak: updates", updates);
        for (int i = 0; i < updates; i++) {
            display.send(PROGRESS_SET, i % 101);
            progress.at(i + 1);
        }
    }
    DWORD updatesMs = GetTickCount() - start;
    display.send(PROGRESS_CLOSE);
    Usage after = usageOf(display);
    std::printf("soak: %d open/close cycles in %lu ms, %d updates in %lu ms\n", cycles, (unsigned long)cyclesMs,
                updates, (unsigned long)updatesMs);
    printUsage("before", before);
    printUsage("after", after);
    ok(after.windows == before.windows, "windows back to %d, not %d", before.windows, after.windows);
    if (before.handles == 0)
        skip("this platform counts no handles of another process (Wine reports 0)");
    else
        ok(after.handles <= before.handles + 4, "handles back to %lu within 4, not %lu",
           (unsigned long)before.handles, (unsigned long)after.handles);
    ok(after.workingSetKiB <= before.workingSetKiB + 2048, "working set back to %u KiB within 2 MiB, not %u KiB",
       (unsigned)before.workingSetKiB, (unsigned)after.workingSetKiB);
    ok(display.send(PROGRESS_OPEN) == 0 && display.progressWindow(), "the display still answers");
}

// Posted as fast as a client can: every request applied, in order. The
// percentages only grow, so a reordering shows as a step back.
void postFloodAndCheck(const Display &display, int count, std::mt19937 &random, RemoteModel &model, LONG *next,
                       const char *context)
{
    std::vector<LONG> seen;
    {
        PhaseProgress posting(std::string(context) + ": posting", count);
        for (int i = 0; i < count; i++) {
            posting.at(i + 1);
            int kind = random() % 100;
            WPARAM code = kind < 5 ? PROGRESS_OPEN : kind < 9 ? PROGRESS_CLOSE : kind < 90 ? PROGRESS_SET : 3 + random() % 1000;
            LPARAM percent = code == PROGRESS_SET ? ++*next : (LPARAM)random();
            model.apply(code, percent);
            display.post(code, percent);
        }
    }
    if (!model.open) {
        display.post(PROGRESS_OPEN);
        model.apply(PROGRESS_OPEN, 0);
    }
    display.post(PROGRESS_SET, ++*next);
    model.apply(PROGRESS_SET, *next);
    PhaseProgress handling(std::string(context) + ": the display handling them", *next);
    std::string text;
    // Every update repaints (about 1.3 ms under Wine, ten times that on a
    // busy machine): the wait lasts while the shown percentage moves on.
    bool handled = waitWhileProgressing([&] {
        HWND w = display.progressWindow();
        text = w ? percentText(w) : "";
        if (!text.empty() && text != "0%") {
            seen.push_back(std::atol(text.c_str()));
            handling.at(seen.back());  // the percentages are the requests' numbers, growing
        }
        return text == model.text;
    }, [&] { return text; }, 30000);
    ok(handled, "%s: all %d posted requests handled; the display stood still at %s, not %s", context, count,
       text.c_str(), model.text.c_str());
    bool ordered = true;
    for (size_t i = 1; i < seen.size(); i++)
        ordered = ordered && seen[i] >= seen[i - 1];
    ok(ordered, "%s: the percentages shown never stepped back (%u samples)", context, (unsigned)seen.size());
    checkAgainstModel(display, model, context);
}

void test_flood_of_posted_requests()
{
    Display display;
    std::mt19937 random(7);
    RemoteModel model;
    LONG next = 0;
    int count = scaled(5000, 100000);
    DWORD start = GetTickCount();
    postFloodAndCheck(display, count, random, model, &next, "flood");
    std::printf("flood: %d posted requests handled in %lu ms\n", count, (unsigned long)(GetTickCount() - start));
}

void test_flood_during_sweep_applied_after_it()
{
    Display display;
    RemoteModel model;
    display.send(PROGRESS_OPEN);
    model.apply(PROGRESS_OPEN, 0);
    HWND remote = display.progressWindow();
    SendInBackground sweep(display.window(), WM_COMMAND, ZIVORIZ_CMD_STATUS, 0);
    ok(waitFor([&] { return display.progressWindows().size() == 2; }), "the sweep started");
    std::mt19937 random(11);
    LONG next = 0;
    int count = scaled(2000, 9000);  // below the 10,000 that Windows queues
    // Only sets and ignored codes: the sweep's window must stay the only new one.
    for (int i = 0; i < count; i++) {
        WPARAM code = random() % 10 ? PROGRESS_SET : 3 + random() % 100;
        LPARAM percent = code == PROGRESS_SET ? ++next : 0;
        model.apply(code, percent);
        display.post(code, percent);
    }
    ok(!sweep.done() && percentText(remote) == "0%", "nothing was applied during the sweep");
    sweep.wait();
    ok(waitWhileProgressing([&] { return percentText(remote) == model.text; }, [&] { return percentText(remote); },
                            10000),
       "after the sweep the last request shows: %s, not %s", model.text.c_str(), percentText(remote).c_str());
    std::printf("flood during the sweep: %d requests posted, applied after it\n", count);
    checkAgainstModel(display, model, "after the sweep");
}

// A post refused by a full queue is retried, then reported.
std::vector<DWORD> g_refusals;
BOOL WINAPI refuseSomePosts(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!g_refusals.empty() && g_refusals.back() > 0) {
        g_refusals.back()--;
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
        return FALSE;
    }
    return PostMessageA(window, message, wParam, lParam);
}
BOOL WINAPI refuseAllPosts(HWND, UINT, WPARAM, LPARAM)
{
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}

void test_refused_posts_are_retried_then_reported()
{
    Display display;
    display.send(PROGRESS_OPEN);
    HWND window = display.progressWindow();
    zivoriz_post_function = refuseSomePosts;
    g_refusals = {25};
    BOOL posted = zivoriz_post(display.window(), PROGRESS_SET, 31, 5000);
    ok(posted && g_refusals.back() == 0, "a post refused 25 times gets through on a retry");
    ok(waitFor([&] { return percentText(window) == " 31%"; }), "and its request arrives once");

    zivoriz_post_function = refuseAllPosts;
    DWORD start = GetTickCount();
    posted = zivoriz_post(display.window(), PROGRESS_SET, 32, 300);
    DWORD waited = GetTickCount() - start;
    ok(!posted && GetLastError() == ERROR_NOT_ENOUGH_QUOTA, "a queue that stays full is reported");
    ok(waited >= 300 && waited < 5000, "after the bounded wait: %lu ms", (unsigned long)waited);
    zivoriz_post_function = PostMessageA;
    ok(display.send(PROGRESS_SET, 33) == 0 && percentText(window) == " 33%", "the display was never harmed");
}

// Random messages in the WM_USER range and unknown commands: answered
// with 0 (the default handling's, or the remote control's), no crash.
void test_fuzz_messages()
{
    Display display;
    RemoteModel model;
    display.send(PROGRESS_OPEN);
    display.send(PROGRESS_SET, 17);
    model.apply(PROGRESS_OPEN, 0);
    model.apply(PROGRESS_SET, 17);
    std::mt19937 random(20261218);
    DWORD budgetMs = scaled(3000, 60000), start = GetTickCount();
    int sent = 0, posted = 0, nonZero = 0;
    PhaseProgress progress("fuzz: random messages", 0);
    while (GetTickCount() - start < budgetMs) {
        progress.at(sent + posted);
        UINT message;
        WPARAM wParam = random();
        LPARAM lParam = (LPARAM)random();
        if (random() % 3 == 0) {
            message = WM_COMMAND;
            WORD command = (WORD)random();
            if (command == ZIVORIZ_CMD_ABOUT || command == ZIVORIZ_CMD_EXIT || command == ZIVORIZ_CMD_STATUS)
                continue;
            wParam = MAKEWPARAM(command, random());
        } else {
            message = WM_USER + random() % (0x8000 - WM_USER);
        }
        if (message == WM_PROGRESS_REMOTE)
            model.apply(wParam, lParam);
        if (random() % 2) {
            LRESULT result = -1;
            ok(zivoriz_send_message(display.window(), message, wParam, lParam, 5000, &result),
               "message 0x%04x answered", message);
            if (result != 0 && nonZero++ < 10)
                ok(false, "message 0x%04x, 0x%08lx, 0x%08lx gets 0, not %ld", message, (unsigned long)wParam,
                   (unsigned long)lParam, (long)result);
            sent++;
        } else {
            zivoriz_post_message(display.window(), message, wParam, lParam, 5000);
            posted++;
        }
    }
    std::printf("fuzz: %d sent and %d posted in %lu ms\n", sent, posted, (unsigned long)budgetMs);
    ok(nonZero == 0, "every message got 0 (%d did not)", nonZero);
    ok(WaitForSingleObject(display.process(), 0) == WAIT_TIMEOUT, "the display is alive");
    ok(postMarkerAndWait(display, model, 777777), "the posted messages were all handled");
    checkAgainstModel(display, model, "after the fuzz");
}

// Killed while a client waits on it: the client reports it and ends.
void test_display_killed_under_clients()
{
    Display display;
    std::string pid = "--pid " + std::to_string(display.pid()) + " ";
    display.send(PROGRESS_OPEN);
    zivoriz_post_command(display.window(), ZIVORIZ_CMD_STATUS, 5000);  // keeps it busy
    ok(waitFor([&] { return display.progressWindows().size() == 2; }), "the sweep started");
    CtlProcess waiting(pid + "--sync --timeout 60000 set 5");
    CtlProcess piping(pid + "--sync pipe");
    piping.write("10\n");
    Sleep(300);
    TerminateProcess(display.process(), 9);
    long waitingCode = waiting.waitForExit(10000), pipingCode = piping.waitForExit(10000);
    ok(waitingCode == 1, "a client waiting in a send reports the display gone: exit 1, not %ld", waitingCode);
    piping.write("20\n");
    piping.closeInput();
    ok(pipingCode == 1 || piping.waitForExit(10000) == 1, "a pipe client reports it: exit 1, not %ld", pipingCode);
}

void test_clients_each_drive_their_own_display()
{
    const int count = scaled(4, 8);
    std::vector<std::unique_ptr<Display>> displays;
    for (int i = 0; i < count; i++)
        displays.push_back(std::make_unique<Display>());
    std::vector<std::unique_ptr<CtlProcess>> clients;
    for (int i = 0; i < count; i++) {
        clients.push_back(std::make_unique<CtlProcess>("--pid " + std::to_string(displays[i]->pid())
                                                       + " --keep-open pipe"));
        std::string input;
        for (int p = 0; p <= 50 + i; p++)
            input += std::to_string(p) + "\n";
        clients.back()->write(input);
        clients.back()->closeInput();
    }
    for (int i = 0; i < count; i++)
        ok(clients[i]->waitForExit() == 0, "client %d ended with 0", i);
    for (int i = 0; i < count; i++) {
        std::string expected = expectedPercentText(50 + i);
        ok(waitFor([&] {
               HWND w = displays[i]->progressWindow();
               return w && percentText(w) == expected;
           }),
           "display %d shows its own client's last value %s", i, expected.c_str());
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"soak_cycles_leave_nothing_behind", test_soak_cycles_leave_nothing_behind},
        {"flood_of_posted_requests", test_flood_of_posted_requests},
        {"flood_during_sweep_applied_after_it", test_flood_during_sweep_applied_after_it},
        {"refused_posts_are_retried_then_reported", test_refused_posts_are_retried_then_reported},
        {"fuzz_messages", test_fuzz_messages},
        {"display_killed_under_clients", test_display_killed_under_clients},
        {"clients_each_drive_their_own_display", test_clients_each_drive_their_own_display},
    });
}
