// Benchmarks of ZivoRiz against the platform's floor. Prints one line per
// figure with its ratio and goal; asserts nothing.
//
//   bench            the full run (a few minutes)
//   bench --quick    every figure once, with few samples, to keep it working
//   bench --sink     reads standard input to its end (the null sink)
//   bench --cat      copies standard input to standard output (cat's floor)
//   bench --print N  prints N lines of progress (the program that run wraps)
//   bench --client   posts open or close to the display for each such line read

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <psapi.h>

#include <algorithm>
#include <functional>
#include <cstdlib>
#include <memory>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "built_programs.h"
#include "phase_progress.h"
#include "piped_streams.h"
#include "started_program.h"
#include "stand_in_display.h"
#include "waiting.h"
#include "zivoriz_client.h"

namespace {

bool g_quick;

double nowUs()
{
    static LARGE_INTEGER frequency;
    if (!frequency.QuadPart)
        QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return counter.QuadPart * 1e6 / frequency.QuadPart;
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void report(const char *figure, double value, double floor, const char *unit, const char *versus, double goal)
{
    double ratio = floor > 0 ? value / floor : 0;
    std::printf("%-44s %10.1f %-3s vs %-22s %10.1f %-3s  %5.2fx  (goal <= %.2fx)%s\n", figure, value, unit, versus,
                floor, unit, ratio, goal, ratio <= goal ? "" : "  MISSED");
}

// A program under measurement, ended when done.
struct Program {
    PROCESS_INFORMATION process {};
    HWND window = nullptr;
    double startUs = 0;

    Program(const char *exe, const char *className, const char *title)
    {
        double before = nowUs();
        window = zivoriz_start_program(builtProgram(exe).c_str(), "", -1, className, title, 30000, &process);
        startUs = nowUs() - before;
        if (!window)
            std::fprintf(stderr, "bench: %s did not start\n", exe);
    }
    Program(const Program &) = delete;
    Program &operator=(const Program &) = delete;
    ~Program() { endStartedProgram(&process, window); }
    size_t peakWorkingSet() const
    {
        PROCESS_MEMORY_COUNTERS counters = {};
        counters.cb = sizeof counters;
        GetProcessMemoryInfo(process.hProcess, &counters, sizeof counters);
        return counters.PeakWorkingSetSize;
    }
};

Program startDisplay() { return Program("ZivoRiz.exe", ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE); }
Program startFloor() { return Program("floor.exe", "ZIVORIZFLOOR", "ZivoRizFloor"); }

double timeSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    double before = nowUs();
    zivoriz_send_message(window, message, wParam, lParam, 15000, nullptr);
    return nowUs() - before;
}

void benchRequestCost()
{
    Program display = startDisplay();
    int rounds = g_quick ? 200 : 20000;
    std::vector<double> set, ignored, floor;
    PhaseProgress progress("bench: requests", rounds);
    for (int i = 0; i < rounds; i++) {
        progress.at(i);
        set.push_back(timeSend(display.window, WM_PROGRESS_REMOTE, PROGRESS_SET, i));
        floor.push_back(timeSend(display.window, WM_NULL, 0, 0));
        ignored.push_back(timeSend(display.window, WM_PROGRESS_REMOTE, 3, i));
        floor.push_back(timeSend(display.window, WM_NULL, 0, 0));
    }
    report("request, PROGRESS_SET with no window", median(set), median(floor), "us", "WM_NULL, same window", 1.10);
    report("request, ignored code", median(ignored), median(floor), "us", "WM_NULL, same window", 1.10);
}

void benchUpdateCost()
{
    Program display = startDisplay(), floor = startFloor();
    zivoriz_send(display.window, PROGRESS_OPEN, 0, 15000, nullptr);
    zivoriz_send(floor.window, PROGRESS_OPEN, 0, 15000, nullptr);
    int rounds = g_quick ? 50 : 3000;
    std::vector<double> ours, floors;
    PhaseProgress progress("bench: updates", rounds);
    for (int i = 0; i < rounds; i++) {
        progress.at(i);
        ours.push_back(timeSend(display.window, WM_PROGRESS_REMOTE, PROGRESS_SET, i % 101));
        floors.push_back(timeSend(floor.window, WM_PROGRESS_REMOTE, PROGRESS_SET, i % 101));
    }
    report("update, PROGRESS_SET with the window open", median(ours), median(floors), "us", "floor, same 2 calls",
           1.10);
}

void benchStartupAndSize()
{
    int rounds = g_quick ? 2 : 20;
    std::vector<double> ours, floors, ourPeak, floorPeak;
    PhaseProgress progress("bench: start-ups", rounds);
    for (int i = 0; i < rounds; i++) {
        progress.at(i);
        {
            Program display = startDisplay();
            ours.push_back(display.startUs / 1000);
            zivoriz_send(display.window, PROGRESS_OPEN, 0, 15000, nullptr);
            ourPeak.push_back(display.peakWorkingSet() / 1024.0);
        }
        {
            Program floor = startFloor();
            floors.push_back(floor.startUs / 1000);
            zivoriz_send(floor.window, PROGRESS_OPEN, 0, 15000, nullptr);
            floorPeak.push_back(floor.peakWorkingSet() / 1024.0);
        }
    }
    report("start-up, CreateProcess to window found", median(ours), median(floors), "ms", "floor, one window", 1.15);
    report("peak working set after PROGRESS_OPEN", median(ourPeak), median(floorPeak), "KiB", "floor", 1.20);
    WIN32_FILE_ATTRIBUTE_DATA file;
    GetFileAttributesExA(builtProgram("ZivoRiz.exe").c_str(), GetFileExInfoStandard, &file);
    double kib = file.nFileSizeLow / 1024.0;
    std::printf("%-44s %10.1f KiB (goal < 64 KiB, statically linked)%s\n", "size of ZivoRiz.exe", kib,
                kib < 64 ? "" : "  MISSED");
}

// A sweep holds its sender ten seconds: it is sent from a thread of its
// own, so that the phase can report meanwhile. Its time in ms.
double timeSweep(HWND window, PhaseProgress &progress, long done)
{
    struct Send {
        static DWORD WINAPI run(void *window)
        {
            zivoriz_send_command(static_cast<HWND>(window), ZIVORIZ_CMD_STATUS, 60000, nullptr);
            return 0;
        }
    };
    double before = nowUs();
    HANDLE thread = CreateThread(nullptr, 0, Send::run, window, 0, nullptr);
    while (WaitForSingleObject(thread, 1000) == WAIT_TIMEOUT)
        progress.at(done);
    double elapsed = (nowUs() - before) / 1000;
    CloseHandle(thread);
    return elapsed;
}

void benchSweep()
{
    Program display = startDisplay(), floor = startFloor();
    std::vector<double> ours, floors;
    PhaseProgress progress("bench: sweeps (10 s each)", (g_quick ? 1 : 3) * 2);
    for (int i = 0; i < (g_quick ? 1 : 3); i++) {
        for (Program *program : {&display, &floor})
            (program == &display ? ours : floors).push_back(timeSweep(program->window, progress, i * 2 + (program == &floor)));
    }
    report("status sweep, sent", median(ours), median(floors), "ms", "floor, same pauses+calls", 1.02);
}

// Runs a command with the input on its standard input and its output
// read and dropped, as a terminal or a log takes it; its run time in ms.
double timeWithInput(const std::string &commandLine, const std::string &input,
                     const std::function<void()> &whileWaiting = nullptr)
{
    ChildPipe in(true), out(false);
    HANDLE drain = drainOnThread(out.read, nullptr);
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in.read;
    startup.hStdOutput = startup.hStdError = out.write;
    PROCESS_INFORMATION process;
    std::vector<char> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    double before = nowUs();
    BOOL started = CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process);
    CloseHandle(in.read);
    CloseHandle(out.write);
    HANDLE feed = feedOnThread(in.write, input);
    if (!started) {
        std::fprintf(stderr, "bench: cannot run %s\n", commandLine.c_str());
        process.hProcess = process.hThread = nullptr;
    }
    while (process.hProcess && WaitForSingleObject(process.hProcess, 1000) == WAIT_TIMEOUT)
        if (whileWaiting)
            whileWaiting();
    HANDLE streams[2] = {feed, drain};
    WaitForMultipleObjects(2, streams, TRUE, INFINITE);
    double elapsed = started ? (nowUs() - before) / 1000 : 0;
    CloseHandle(feed);
    CloseHandle(drain);
    CloseHandle(out.read);
    if (!started)
        return 0;
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return elapsed;
}

std::string selfCommand(const char *mode)
{
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, sizeof self);
    return "\"" + std::string(self) + "\" " + mode;
}

// progressctl against a program that does the least the same work needs,
// both fed the same input, interleaved.
void comparePipe(const char *figure, const std::string &arguments, const std::string &floorCommand,
                 const char *versus, const std::string &input, double goal, int rounds = 5)
{
    std::string ctl = "\"" + builtProgram("progressctl.exe") + "\" --pid " + std::to_string(GetCurrentProcessId())
                    + " " + arguments;
    std::vector<double> ours, floors;
    PhaseProgress progress(std::string("bench: ") + figure, g_quick ? 1 : rounds);
    for (int i = 0; i < (g_quick ? 1 : rounds); i++) {
        auto report = [&] { progress.at(i); };
        ours.push_back(timeWithInput(ctl, input, report));
        floors.push_back(timeWithInput(floorCommand, input, report));
    }
    report(figure, median(ours), median(floors), "ms", versus, goal);
}

void benchPipe()
{
    int lines = g_quick ? 10000 : 1000000;
    std::string input, rsyncLike, ninjaLike;
    for (int i = 0; i < lines; i++) {
        long long percent = i * 101LL / lines;
        input += std::to_string(percent) + "\n";
        rsyncLike += "    " + std::to_string(1048576LL * i) + "  " + std::to_string(percent) + "%    9.79MB/s    0:00:05\r";
        ninjaLike += "[" + std::to_string(i + 1) + "/" + std::to_string(lines) + "] Building CXX object src/x"
                   + std::to_string(i % 100) + ".cpp.obj\n";
    }
    // The pipe's target: a stand-in display that counts what reaches it.
    volatile LONG requests = 0;
    StandInDisplay display([&](UINT message, WPARAM, LPARAM) {
        if (message != WM_PROGRESS_REMOTE)
            return false;
        InterlockedIncrement(&requests);
        return true;
    });
    timeWithInput("\"" + builtProgram("progressctl.exe") + "\" --pid " + std::to_string(GetCurrentProcessId())
                      + " pipe",
                  input);
    Sleep(100);
    std::printf("%-44s %10ld     for %d lines (goal <= 103: open, 0..100, close)\n",
                "requests that reached the display", (long)requests, lines);
    std::string sink = selfCommand("--sink");
    char figure[64];
    std::snprintf(figure, sizeof figure, "progressctl pipe, %d lines", lines);
    comparePipe(figure, "pipe", sink, "same input, null sink", input, 2.0);
    std::snprintf(figure, sizeof figure, "pipe --find-percent, %d rsync lines", lines);
    comparePipe(figure, "pipe --find-percent", sink, "same input, null sink", rsyncLike, 2.0);
    std::snprintf(figure, sizeof figure, "pipe --tee, %d rsync lines", lines);
    comparePipe(figure, "pipe --tee --find-percent", selfCommand("--cat"), "same input, cat", rsyncLike, 1.5);
    // --find-progress against --find-percent: lines with a percent, and a
    // build's lines without one, where each line's fraction is read.
    std::string ctlPipe = "\"" + builtProgram("progressctl.exe") + "\" --pid " + std::to_string(GetCurrentProcessId())
                        + " pipe";
    std::snprintf(figure, sizeof figure, "pipe --find-progress, %d rsync lines", lines);
    comparePipe(figure, "pipe --find-progress", ctlPipe + " --find-percent", "--find-percent", rsyncLike, 1.2);
    std::snprintf(figure, sizeof figure, "pipe --find-progress, %d ninja lines", lines);
    comparePipe(figure, "pipe --find-progress", ctlPipe + " --find-percent", "--find-percent", ninjaLike, 1.2);
    // A copy meter against a bare copy: 0.8x the throughput is 1.25x the time.
    std::snprintf(figure, sizeof figure, "pipe --bytes --tee, %u MB", (unsigned)(rsyncLike.size() >> 20));
    comparePipe(figure, "pipe --tee --bytes " + std::to_string(rsyncLike.size()), ctlPipe + " --tee", "pipe --tee",
                rsyncLike, 1.25);

    // run around a program that prints, against the program alone
    int printed = g_quick ? 10000 : 100000;
    std::string printer = selfCommand(("--print " + std::to_string(printed)).c_str());
    std::snprintf(figure, sizeof figure, "run, a program printing %d lines", printed);
    comparePipe(figure, "run -- " + printer, printer, "the program alone", "", 1.2, 3);
}

// How long after pipe returns the display is done, for producers far
// faster than the display: its window gone, or showing the last value
// with --keep-open. Goal: within one update's cost and a client's start.
double timeUntilDone(const Program &display, const std::string &arguments, const std::string &input,
                     const char *lastText)
{
    std::string ctl = "\"" + builtProgram("progressctl.exe") + "\" --pid " + std::to_string(display.process.dwProcessId)
                    + " " + arguments;
    timeWithInput(ctl, input);
    double returned = nowUs();
    for (;;) {
        ZivorizWindowList windows;
        zivoriz_find_progress_windows(display.process.dwProcessId, &windows);
        char text[32] = "";
        if (windows.stored)
            zivoriz_read_percent_text(windows.windows[0], text, sizeof text);
        bool done = lastText ? std::strcmp(text, lastText) == 0 : windows.count == 0;
        if (done || nowUs() - returned > 600e6)
            break;
        Sleep(0);
    }
    double after = (nowUs() - returned) / 1000;
    if (lastText)
        zivoriz_send(display.window, PROGRESS_CLOSE, 0, 15000, nullptr);
    return after;
}

void benchPipeCatchUp()
{
    Program display = startDisplay();
    int rounds = g_quick ? 1 : 5;
    std::vector<double> update, clientStart;
    zivoriz_send(display.window, PROGRESS_OPEN, 0, 15000, nullptr);
    for (int i = 0; i < (g_quick ? 50 : 500); i++)
        update.push_back(timeSend(display.window, WM_PROGRESS_REMOTE, PROGRESS_SET, i % 101) / 1000);
    zivoriz_send(display.window, PROGRESS_CLOSE, 0, 15000, nullptr);
    for (int i = 0; i < rounds; i++)
        clientStart.push_back(timeWithInput("\"" + builtProgram("progressctl.exe") + "\" --version", ""));
    double goal = median(update) + median(clientStart);

    std::string changing, rising;
    for (int i = 0; i < 20000; i++)
        changing += i % 2 ? "20\n" : "10\n";
    for (int i = 0; i <= 100; i++)
        rising += std::to_string(i) + "\n";
    std::vector<double> afterChanging, afterRising;
    PhaseProgress progress("bench: the display done after pipe returns", rounds);
    for (int i = 0; i < rounds; i++) {
        progress.at(i);
        afterChanging.push_back(timeUntilDone(display, "pipe", changing, nullptr));
        afterRising.push_back(timeUntilDone(display, "pipe --keep-open", rising, "100%"));
    }
    report("done after pipe returns, 20000 changing lines", median(afterChanging), goal, "ms", "an update + a start",
           1.0);
    report("done after pipe returns, 101 rising values", median(afterRising), goal, "ms", "an update + a start", 1.0);
}

DWORD WINAPI sendUpdates(void *context)
{
    auto *job = static_cast<std::pair<HWND, std::vector<double> *> *>(context);
    for (int i = 0; i < (g_quick ? 20 : 1000); i++)
        job->second->push_back(timeSend(job->first, WM_PROGRESS_REMOTE, PROGRESS_SET, i % 101));
    return 0;
}

void benchScaling()
{
    std::vector<double> single;
    PhaseProgress progress("bench: several displays", 0);
    for (int count : {1, 2, 8}) {
        progress.at(count);
        std::vector<std::unique_ptr<Program>> displays;
        for (int i = 0; i < count; i++) {
            displays.push_back(std::make_unique<Program>("ZivoRiz.exe", ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE));
            zivoriz_send(displays.back()->window, PROGRESS_OPEN, 0, 15000, nullptr);
        }
        std::vector<std::vector<double>> times(count);
        std::vector<std::pair<HWND, std::vector<double> *>> jobs;
        for (int i = 0; i < count; i++)
            jobs.push_back({displays[i]->window, &times[i]});
        std::vector<HANDLE> threads;
        for (auto &job : jobs)
            threads.push_back(CreateThread(nullptr, 0, sendUpdates, &job, 0, nullptr));
        WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, INFINITE);
        std::vector<double> all;
        for (HANDLE thread : threads)
            CloseHandle(thread);
        for (auto &t : times)
            all.insert(all.end(), t.begin(), t.end());
        if (count == 1)
            single = all;
        char figure[64];
        std::snprintf(figure, sizeof figure, "update, %d displays driven at once", count);
        std::printf("%-44s %10.1f us  vs 1 display %17.1f us  %5.2fx\n", figure, median(all), median(single),
                    median(all) / median(single));
    }
    double alone = 0;
    for (int count : {1, 8}) {
        std::vector<double> rounds;
        for (int r = 0; r < (g_quick ? 1 : 5); r++) {
            std::vector<PROCESS_INFORMATION> processes(count);
            double before = nowUs();
            for (auto &p : processes) {
                STARTUPINFOA startup = {};
                startup.cb = sizeof startup;
                std::string exe = builtProgram("ZivoRiz.exe");
                CreateProcessA(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &p);
            }
            for (auto &p : processes)
                while (!zivoriz_find_display(p.dwProcessId))
                    Sleep(1);
            rounds.push_back((nowUs() - before) / 1000);
            for (auto &p : processes) {
                zivoriz_post_message(zivoriz_find_display(p.dwProcessId), WM_CLOSE, 0, 0, 1000);
                WaitForSingleObject(p.hProcess, 5000);
                CloseHandle(p.hProcess);
                CloseHandle(p.hThread);
            }
        }
        if (count == 1)
            alone = median(rounds);
        char figure[64];
        std::snprintf(figure, sizeof figure, "start-up, %d started together", count);
        std::printf("%-44s %10.1f ms  vs 1 alone %19.1f ms  %5.2fx\n", figure, median(rounds), alone,
                    median(rounds) / alone);
    }
}

int runSink()
{
    static char buffer[1 << 16];
    while (_read(0, buffer, sizeof buffer) > 0) {
    }
    return 0;
}

// As --tee does it: what arrives is written on at once, no buffering.
int runCat()
{
    static char buffer[1 << 16];
    DWORD count, written;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) && count)
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, count, &written, nullptr);
    return 0;
}

// Progress as a tool prints it: one rewritten line, each version
// written out at once so that whoever watches sees it.
int runPrint(int lines)
{
    for (int i = 0; i < lines; i++) {
        char line[64];
        DWORD written;
        int length = std::snprintf(line, sizeof line, "item %d of %d  %d%%\r", i, lines, (int)(i * 101LL / lines));
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, length, &written, nullptr);
    }
    return 0;
}

// A program that already runs and already holds the display's window:
// each line "open" or "close" on standard input is posted at once. At the
// end of input it ends the display and waits until its process is gone.
int runClient()
{
    HWND display = nullptr;
    if (!waitFor([&] { return (display = zivoriz_find_display(0)) != nullptr; }, 10000)) {
        std::fprintf(stderr, "bench --client: no display\n");
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        WPARAM code = std::string(line) == "open\n" ? PROGRESS_OPEN : PROGRESS_CLOSE;
        zivoriz_post_message(display, WM_PROGRESS_REMOTE, code, 0, 1000);
    }
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, zivoriz_window_pid(display));
    zivoriz_post_command(display, ZIVORIZ_CMD_EXIT, 1000);
    if (process) {
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--client")
        return runClient();
    if (mode == "--sink")
        return runSink();
    if (mode == "--cat")
        return runCat();
    if (mode == "--print" && argc > 2)
        return runPrint(std::atoi(argv[2]));
    g_quick = mode == "--quick";
    // Figures by name, or all: bench [--quick] [request update startup pipe catchup scaling sweep]
    const struct {
        const char *name;
        void (*run)();
    } groups[] = {
        {"request", benchRequestCost}, {"update", benchUpdateCost}, {"startup", benchStartupAndSize},
        {"pipe", benchPipe},           {"catchup", benchPipeCatchUp}, {"scaling", benchScaling},
        {"sweep", benchSweep},
    };
    int first = g_quick ? 2 : 1;
    std::printf("ZivoRiz benchmarks%s: medians, interleaved with their floor\n", g_quick ? " (quick)" : "");
    for (const auto &group : groups) {
        bool wanted = argc <= first;
        for (int i = first; i < argc; i++)
            wanted = wanted || group.name == std::string(argv[i]);
        if (wanted)
            group.run();
    }
    return 0;
}
