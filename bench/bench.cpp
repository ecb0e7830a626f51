// Benchmarks of ZivoRiz against the platform's floor. Prints one line per
// figure, its median and spread (min-max) over rounds interleaved with
// the floor's, with its ratio and goal; asserts nothing.
//
//   bench            the full run (several minutes)
//   bench --quick    every figure briefly, with few samples, to keep it working
//   bench --compare NAME FOLDER   also another build's programs, in the same rounds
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

// A figure's samples, one a round.
struct Samples {
    std::vector<double> values;

    void add(double value) { values.push_back(value); }
    double median() const
    {
        if (values.empty())
            return 0;
        std::vector<double> sorted = values;
        std::sort(sorted.begin(), sorted.end());
        size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    double least() const { return values.empty() ? 0 : *std::min_element(values.begin(), values.end()); }
    double most() const { return values.empty() ? 0 : *std::max_element(values.begin(), values.end()); }
    // "(min-max)"
    std::string spread() const
    {
        char text[64];
        std::snprintf(text, sizeof text, "(%.1f-%.1f)", least(), most());
        return text;
    }
};

// The programs measured: this build's, and with --compare another
// revision's beside them.
struct Build {
    std::string name, display, progressctl;
};
std::vector<Build> g_builds;

bool comparing() { return g_builds.size() > 1; }

// Each measure once a round, in an order that turns round by round, so
// that none always runs right after another; the machine's moods fall on
// all alike. Samples in the measures' order.
std::vector<Samples> interleaved(int rounds, const std::vector<std::function<double()>> &measures,
                                 PhaseProgress *progress = nullptr)
{
    std::vector<Samples> samples(measures.size());
    for (int round = 0; round < rounds; round++) {
        if (progress)
            progress->at(round);
        for (size_t i = 0; i < measures.size(); i++) {
            size_t which = (i + round) % measures.size();
            samples[which].add(measures[which]());
        }
    }
    return samples;
}

// Round by round: each sample of value over the floor's of its round,
// taken moments apart, so that the machine's load changes them alike.
Samples ratios(const Samples &value, const Samples &floor)
{
    Samples ratio;
    for (size_t i = 0; i < value.values.size() && i < floor.values.size(); i++)
        ratio.add(floor.values[i] > 0 ? value.values[i] / floor.values[i] : 0);
    if (floor.values.size() != value.values.size())  // not taken round by round: the medians' ratio
        ratio.values.assign(1, floor.median() > 0 ? value.median() / floor.median() : 0);
    return ratio;
}

// "1.23x (1.10-1.41)": the median ratio of the rounds and its spread.
std::string ratioText(const Samples &ratio)
{
    char text[48];
    std::snprintf(text, sizeof text, "%5.2fx (%.2f-%.2f)", ratio.median(), ratio.least(), ratio.most());
    return text;
}

void report(const char *figure, const Samples &value, const Samples &floor, const char *unit, const char *versus,
            double goal)
{
    Samples ratio = ratios(value, floor);
    std::printf("%-44s %9.1f %-3s %-17s vs %-22s %9.1f %-3s %-17s %-20s (goal <= %.2fx)%s\n", figure, value.median(),
                unit, value.spread().c_str(), versus, floor.median(), unit, floor.spread().c_str(),
                ratioText(ratio).c_str(), goal, ratio.median() <= goal ? "" : "  MISSED");
}

// With --compare, under each figure: the other revision's, against the
// same floor, and this build's over it, round by round.
void reportOther(const Samples &theirs, const Samples &floor, const Samples &ours, const char *unit)
{
    std::string name = "  at " + g_builds[1].name;
    std::printf("%-44s %9.1f %-3s %-17s vs %-22s %9.1f %-3s %-17s %-20s this build: %s of it\n", name.c_str(),
                theirs.median(), unit, theirs.spread().c_str(), "the same", floor.median(), unit,
                floor.spread().c_str(), ratioText(ratios(theirs, floor)).c_str(),
                ratioText(ratios(ours, theirs)).c_str());
}

// A program under measurement, ended when done.
struct Program {
    PROCESS_INFORMATION process {};
    HWND window = nullptr;
    double startUs = 0;

    Program(const std::string &exe, const char *className, const char *title)
    {
        double before = nowUs();
        window = zivoriz_start_program(exe.c_str(), "", -1, className, title, 30000, &process);
        startUs = nowUs() - before;
        if (!window)
            std::fprintf(stderr, "bench: %s did not start\n", exe.c_str());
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

std::unique_ptr<Program> startDisplay(const Build &build)
{
    return std::make_unique<Program>(build.display, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE);
}
std::unique_ptr<Program> startFloor()
{
    return std::make_unique<Program>(builtProgram("floor.exe"), "ZIVORIZFLOOR", "ZivoRizFloor");
}

double timeSend(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    double before = nowUs();
    zivoriz_send_message(window, message, wParam, lParam, 15000, nullptr);
    return nowUs() - before;
}

// A request's cost is a median of many sends: each sample is one send,
// and the rounds interleave the builds' displays.
void benchRequestCost()
{
    std::vector<std::unique_ptr<Program>> displays;
    std::vector<std::function<double()>> measures;
    int value = 0;
    for (const Build &build : g_builds) {
        displays.push_back(startDisplay(build));
        HWND window = displays.back()->window;
        measures.push_back([&, window] { return timeSend(window, WM_PROGRESS_REMOTE, PROGRESS_SET, value++); });
        measures.push_back([&, window] { return timeSend(window, WM_PROGRESS_REMOTE, 3, value); });
        measures.push_back([window] { return timeSend(window, WM_NULL, 0, 0); });
    }
    int rounds = g_quick ? 200 : 20000;
    PhaseProgress progress("bench: requests", rounds);
    std::vector<Samples> samples = interleaved(rounds, measures, &progress);
    report("request, PROGRESS_SET with no window", samples[0], samples[2], "us", "WM_NULL, same window", 1.10);
    if (comparing())
        reportOther(samples[3], samples[5], samples[0], "us");
    report("request, ignored code", samples[1], samples[2], "us", "WM_NULL, same window", 1.10);
    if (comparing())
        reportOther(samples[4], samples[5], samples[1], "us");
}

void benchUpdateCost()
{
    std::vector<std::unique_ptr<Program>> programs;
    std::vector<std::function<double()>> measures;
    for (const Build &build : g_builds)
        programs.push_back(startDisplay(build));
    programs.push_back(startFloor());
    int value = 0;
    for (auto &program : programs) {
        HWND window = program->window;
        zivoriz_send(window, PROGRESS_OPEN, 0, 15000, nullptr);
        measures.push_back([&, window] { return timeSend(window, WM_PROGRESS_REMOTE, PROGRESS_SET, value++ % 101); });
    }
    int rounds = g_quick ? 50 : 3000;
    PhaseProgress progress("bench: updates", rounds);
    std::vector<Samples> samples = interleaved(rounds, measures, &progress);
    report("update, PROGRESS_SET with the window open", samples[0], samples.back(), "us", "floor, same 2 calls", 1.10);
    if (comparing())
        reportOther(samples[1], samples.back(), samples[0], "us");
}

void benchStartupAndSize()
{
    std::vector<Samples> peaks(g_builds.size() + 1);
    std::vector<std::function<double()>> measures;
    for (size_t i = 0; i <= g_builds.size(); i++) {
        measures.push_back([&, i] {
            std::unique_ptr<Program> program = i < g_builds.size() ? startDisplay(g_builds[i]) : startFloor();
            zivoriz_send(program->window, PROGRESS_OPEN, 0, 15000, nullptr);
            peaks[i].add(program->peakWorkingSet() / 1024.0);
            return program->startUs / 1000;
        });
    }
    int rounds = g_quick ? 2 : 20;
    PhaseProgress progress("bench: start-ups", rounds);
    std::vector<Samples> starts = interleaved(rounds, measures, &progress);
    report("start-up, CreateProcess to window found", starts[0], starts.back(), "ms", "floor, one window", 1.15);
    if (comparing())
        reportOther(starts[1], starts.back(), starts[0], "ms");
    report("peak working set after PROGRESS_OPEN", peaks[0], peaks.back(), "KiB", "floor", 1.20);
    if (comparing())
        reportOther(peaks[1], peaks.back(), peaks[0], "KiB");
    for (const Build &build : g_builds) {
        WIN32_FILE_ATTRIBUTE_DATA file;
        GetFileAttributesExA(build.display.c_str(), GetFileExInfoStandard, &file);
        double kib = file.nFileSizeLow / 1024.0;
        std::string figure = &build == &g_builds[0] ? "size of ZivoRiz.exe" : "  at " + build.name;
        std::printf("%-44s %9.1f KiB (goal < 64 KiB, statically linked)%s\n", figure.c_str(), kib,
                    kib < 64 ? "" : "  MISSED");
    }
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
    std::vector<std::unique_ptr<Program>> programs;
    for (const Build &build : g_builds)
        programs.push_back(startDisplay(build));
    programs.push_back(startFloor());
    int rounds = g_quick ? 1 : 3;
    PhaseProgress progress("bench: sweeps (10 s each)", rounds * (long)programs.size());
    long done = 0;
    std::vector<std::function<double()>> measures;
    for (auto &program : programs) {
        HWND window = program->window;
        measures.push_back([&, window] { return timeSweep(window, progress, done++); });
    }
    std::vector<Samples> samples = interleaved(rounds, measures);
    report("status sweep, sent", samples[0], samples.back(), "ms", "floor, same pauses+calls", 1.02);
    if (comparing())
        reportOther(samples[1], samples.back(), samples[0], "ms");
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

// A build's progressctl driving the display with this pid.
std::string ctlCommand(const Build &build, DWORD displayPid, const std::string &arguments)
{
    return "\"" + build.progressctl + "\" --pid " + std::to_string(displayPid) + " " + arguments;
}

// progressctl against a program that does the least the same work needs,
// all fed the same input, round by round.
void comparePipe(const char *figure, const std::string &arguments, const std::string &floorCommand,
                 const char *versus, const std::string &input, double goal, int rounds)
{
    std::vector<std::string> commands;
    for (const Build &build : g_builds)
        commands.push_back(ctlCommand(build, GetCurrentProcessId(), arguments));
    commands.push_back(floorCommand);
    rounds = g_quick ? 2 : rounds;
    PhaseProgress progress(std::string("bench: ") + figure, rounds);
    int round = 0;
    auto onWait = [&] { progress.at(round); };
    std::vector<std::function<double()>> measures;
    for (size_t i = 0; i < commands.size(); i++)
        measures.push_back([&, i] {
            round += i == commands.size() - 1;
            return timeWithInput(commands[i], input, onWait);
        });
    std::vector<Samples> samples = interleaved(rounds, measures);
    report(figure, samples[0], samples.back(), "ms", versus, goal);
    if (comparing())
        reportOther(samples[1], samples.back(), samples[0], "ms");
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
    timeWithInput(ctlCommand(g_builds[0], GetCurrentProcessId(), "pipe"), input);
    Sleep(100);
    std::printf("%-44s %9ld     for %d lines (goal <= 103: open, 0..100, close)\n",
                "requests that reached the display", (long)requests, lines);
    std::string sink = selfCommand("--sink");
    char figure[64];
    std::snprintf(figure, sizeof figure, "progressctl pipe, %d lines", lines);
    comparePipe(figure, "pipe", sink, "same input, null sink", input, 2.0, 41);
    std::snprintf(figure, sizeof figure, "pipe --find-percent, %d rsync lines", lines);
    comparePipe(figure, "pipe --find-percent", sink, "same input, null sink", rsyncLike, 2.0, 41);
    std::snprintf(figure, sizeof figure, "pipe --tee, %d rsync lines", lines);
    comparePipe(figure, "pipe --tee --find-percent", selfCommand("--cat"), "same input, cat", rsyncLike, 1.5, 41);
    // What the figure above holds that no input changes: the start, the
    // display joined, the open and the close, the end.
    comparePipe("pipe --tee of no input", "pipe --tee --find-percent", selfCommand("--cat"), "cat of no input", "",
                2.0, 41);
    // --find-progress against --find-percent: lines with a percent, and a
    // build's lines without one, where each line's fraction is read.
    std::string findPercent = ctlCommand(g_builds[0], GetCurrentProcessId(), "pipe --find-percent");
    std::snprintf(figure, sizeof figure, "pipe --find-progress, %d rsync lines", lines);
    comparePipe(figure, "pipe --find-progress", findPercent, "--find-percent", rsyncLike, 1.2, 41);
    std::snprintf(figure, sizeof figure, "pipe --find-progress, %d ninja lines", lines);
    comparePipe(figure, "pipe --find-progress", findPercent, "--find-percent", ninjaLike, 1.2, 41);
    // A copy meter against a bare copy: 0.8x the throughput is 1.25x the time.
    std::snprintf(figure, sizeof figure, "pipe --bytes --tee, %u MB", (unsigned)(rsyncLike.size() >> 20));
    comparePipe(figure, "pipe --tee --bytes " + std::to_string(rsyncLike.size()),
                ctlCommand(g_builds[0], GetCurrentProcessId(), "pipe --tee"), "pipe --tee", rsyncLike, 1.25, 41);
}

// run around a program that prints, against the program alone
void benchRun()
{
    StandInDisplay display([](UINT message, WPARAM, LPARAM) { return message == WM_PROGRESS_REMOTE; });
    char figure[64];
    int printed = g_quick ? 10000 : 20000;
    std::string printer = selfCommand(("--print " + std::to_string(printed)).c_str());
    std::snprintf(figure, sizeof figure, "run, a program printing %d lines", printed);
    comparePipe(figure, "run -- " + printer, printer, "the program alone", "", 1.2, 11);
}

// How long after pipe returns the display is done, for producers far
// faster than the display: its window gone, or showing the last value
// with --keep-open. Goal: within one update's cost and a client's start.
double timeUntilDone(const Build &build, const Program &display, const std::string &arguments,
                     const std::string &input, const char *lastText)
{
    timeWithInput(ctlCommand(build, display.process.dwProcessId, arguments), input);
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
    std::unique_ptr<Program> display = startDisplay(g_builds[0]);
    int rounds = g_quick ? 1 : 5;
    Samples update, clientStart;
    zivoriz_send(display->window, PROGRESS_OPEN, 0, 15000, nullptr);
    for (int i = 0; i < (g_quick ? 50 : 500); i++)
        update.add(timeSend(display->window, WM_PROGRESS_REMOTE, PROGRESS_SET, i % 101) / 1000);
    zivoriz_send(display->window, PROGRESS_CLOSE, 0, 15000, nullptr);
    for (int i = 0; i < rounds; i++)
        clientStart.add(timeWithInput("\"" + g_builds[0].progressctl + "\" --version", ""));
    Samples goal;
    goal.add(update.median() + clientStart.median());

    std::string changing, rising;
    for (int i = 0; i < 20000; i++)
        changing += i % 2 ? "20\n" : "10\n";
    for (int i = 0; i <= 100; i++)
        rising += std::to_string(i) + "\n";
    std::vector<std::function<double()>> measures;
    for (const Build &build : g_builds) {
        measures.push_back([&] { return timeUntilDone(build, *display, "pipe", changing, nullptr); });
        measures.push_back([&] { return timeUntilDone(build, *display, "pipe --keep-open", rising, "100%"); });
    }
    PhaseProgress progress("bench: the display done after pipe returns", rounds);
    std::vector<Samples> samples = interleaved(rounds, measures, &progress);
    report("done after pipe returns, 20000 changing lines", samples[0], goal, "ms", "an update + a start", 1.0);
    if (comparing())
        reportOther(samples[2], goal, samples[0], "ms");
    report("done after pipe returns, 101 rising values", samples[1], goal, "ms", "an update + a start", 1.0);
    if (comparing())
        reportOther(samples[3], goal, samples[1], "ms");
}

DWORD WINAPI sendUpdates(void *context)
{
    auto *job = static_cast<std::pair<HWND, Samples *> *>(context);
    for (int i = 0; i < (g_quick ? 20 : 1000); i++)
        job->second->add(timeSend(job->first, WM_PROGRESS_REMOTE, PROGRESS_SET, i % 101));
    return 0;
}

// This build's display alone: what is measured is the platform's share.
void benchScaling()
{
    Samples single;
    PhaseProgress progress("bench: several displays", 0);
    for (int count : {1, 2, 8}) {
        progress.at(count);
        std::vector<std::unique_ptr<Program>> displays;
        for (int i = 0; i < count; i++) {
            displays.push_back(startDisplay(g_builds[0]));
            zivoriz_send(displays.back()->window, PROGRESS_OPEN, 0, 15000, nullptr);
        }
        std::vector<Samples> times(count);
        std::vector<std::pair<HWND, Samples *>> jobs;
        for (int i = 0; i < count; i++)
            jobs.push_back({displays[i]->window, &times[i]});
        std::vector<HANDLE> threads;
        for (auto &job : jobs)
            threads.push_back(CreateThread(nullptr, 0, sendUpdates, &job, 0, nullptr));
        WaitForMultipleObjects((DWORD)threads.size(), threads.data(), TRUE, INFINITE);
        Samples all;
        for (HANDLE thread : threads)
            CloseHandle(thread);
        for (auto &t : times)
            all.values.insert(all.values.end(), t.values.begin(), t.values.end());
        if (count == 1)
            single = all;
        char figure[64];
        std::snprintf(figure, sizeof figure, "update, %d displays driven at once", count);
        std::printf("%-44s %9.1f us  %-17s vs 1 display %9.1f us  %5.2fx\n", figure, all.median(),
                    all.spread().c_str(), single.median(), all.median() / single.median());
    }
    double alone = 0;
    for (int count : {1, 8}) {
        Samples rounds;
        for (int r = 0; r < (g_quick ? 1 : 5); r++) {
            std::vector<PROCESS_INFORMATION> processes(count);
            double before = nowUs();
            for (auto &p : processes) {
                STARTUPINFOA startup = {};
                startup.cb = sizeof startup;
                CreateProcessA(g_builds[0].display.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &p);
            }
            for (auto &p : processes)
                while (!zivoriz_find_display(p.dwProcessId))
                    Sleep(1);
            rounds.add((nowUs() - before) / 1000);
            for (auto &p : processes) {
                zivoriz_post_message(zivoriz_find_display(p.dwProcessId), WM_CLOSE, 0, 0, 1000);
                WaitForSingleObject(p.hProcess, 5000);
                CloseHandle(p.hProcess);
                CloseHandle(p.hThread);
            }
        }
        if (count == 1)
            alone = rounds.median();
        char figure[64];
        std::snprintf(figure, sizeof figure, "start-up, %d started together", count);
        std::printf("%-44s %9.1f ms  %-17s vs 1 alone %11.1f ms  %5.2fx\n", figure, rounds.median(),
                    rounds.spread().c_str(), alone, rounds.median() / alone);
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
    // bench [--quick] [--compare NAME FOLDER] [GROUP...]: figures by
    // group, or all; FOLDER holds another build's ZivoRiz.exe and
    // progressctl.exe, measured beside this build's.
    g_builds.push_back({"this build", builtProgram("ZivoRiz.exe"), builtProgram("progressctl.exe")});
    std::vector<std::string> wanted;
    for (int i = 1; i < argc; i++) {
        std::string argument = argv[i];
        if (argument == "--quick") {
            g_quick = true;
        } else if (argument == "--compare" && i + 2 < argc) {
            std::string folder = argv[i + 2];
            g_builds.push_back({argv[i + 1], folder + "\\ZivoRiz.exe", folder + "\\progressctl.exe"});
            i += 2;
        } else {
            wanted.push_back(argument);
        }
    }
    const struct {
        const char *name;
        void (*run)();
    } groups[] = {
        {"request", benchRequestCost}, {"update", benchUpdateCost}, {"startup", benchStartupAndSize},
        {"pipe", benchPipe},           {"run", benchRun},           {"catchup", benchPipeCatchUp},
        {"scaling", benchScaling},     {"sweep", benchSweep},
    };
    std::printf("ZivoRiz benchmarks%s: medians (min-max) of rounds interleaved with their floor%s\n",
                g_quick ? " (quick)" : "", comparing() ? (" and " + g_builds[1].name).c_str() : "");
    for (const auto &group : groups)
        if (wanted.empty() || std::find(wanted.begin(), wanted.end(), group.name) != wanted.end())
            group.run();
    return 0;
}
