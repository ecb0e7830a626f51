// progressctl: drives a running ZivoRiz display from scripts.
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "progress_lines.h"
#include "zivoriz_client.h"

namespace {

enum ExitCode {
    kDone = 0,
    kNoDisplay = 1,
    kBadUsage = 2,
    kTimedOut = 3,
    kAmbiguous = 4,
};

const char kVersion[] = "progressctl 1.0";

const char kUsage[] =
    "usage: progressctl [options] COMMAND\n"
    "\n"
    "Drives a running ZivoRiz progress display.\n"
    "\n"
    "Commands:\n"
    "  open            open the progress window\n"
    "  set PERCENT     show PERCENT (any 32-bit integer, passed on unchanged)\n"
    "  close           close the progress window\n"
    "  about           open the About box\n"
    "  sweep           run the ten-second status sweep\n"
    "  exit            end the display\n"
    "  status          list running displays and what their windows show\n"
    "  start           start ZivoRiz.exe unless one runs; print its process id\n"
    "  wait            wait until a display runs\n"
    "  pipe            read percentages from standard input, one a line,\n"
    "                  as zenity --progress does\n"
    "\n"
    "Options:\n"
    "  --pid PID       address the display of that process\n"
    "  --sync          wait until the display has handled the request\n"
    "  --timeout MS    how long --sync, start and wait wait (default 15000)\n"
    "  --exe PATH      the ZivoRiz.exe that start starts (default: beside this program)\n"
    "  --auto-close    pipe: close the window once 100 is reached\n"
    "  --keep-open     pipe: leave the window open at the end of input\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 done, 1 no display running (or it ended), 2 bad usage,\n"
    "3 no answer within the timeout, 4 several displays and no --pid.\n";

struct Options {
    std::string command;
    std::vector<std::string> operands;
    DWORD pid = 0;
    bool sync = false;
    DWORD timeoutMs = 15000;
    std::string exe;
    bool autoClose = false;
    bool keepOpen = false;
};

int fail(int code, const char *format, ...) __attribute__((format(printf, 2, 3)));
int fail(int code, const char *format, ...)
{
    std::fputs("progressctl: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
    return code;
}

// A whole decimal integer within [minimum, maximum], nothing else.
bool parseInteger(const std::string &text, long long minimum, long long maximum, long long *value)
{
    if (text.empty() || text.size() > 20)
        return false;
    size_t start = (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); i++)
        if (text[i] < '0' || text[i] > '9')
            return false;
    errno = 0;
    long long parsed = std::strtoll(text.c_str(), nullptr, 10);
    if (errno == ERANGE || parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

// Returns kDone, or the exit code for a usage error already reported.
int parseArguments(int argc, char **argv, Options *options)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        if (optionsEnded || arg.compare(0, 2, "--") != 0 || arg == "--") {
            if (arg == "--" && !optionsEnded) {
                optionsEnded = true;
                continue;
            }
            if (options->command.empty())
                options->command = arg;
            else
                options->operands.push_back(arg);
            continue;
        }
        auto value = [&](const char *name) -> const char * {
            if (i + 1 >= argc) {
                fail(kBadUsage, "%s needs a value", name);
                return nullptr;
            }
            return argv[++i];
        };
        long long number;
        if (arg == "--help" || arg == "--version") {
            options->command = arg;
            return kDone;
        } else if (arg == "--sync") {
            options->sync = true;
        } else if (arg == "--auto-close") {
            options->autoClose = true;
        } else if (arg == "--keep-open") {
            options->keepOpen = true;
        } else if (arg == "--pid") {
            const char *text = value("--pid");
            if (!text)
                return kBadUsage;
            if (!parseInteger(text, 1, 0xFFFFFFFFLL, &number))
                return fail(kBadUsage, "--pid needs a process id, not \"%s\"", text);
            options->pid = (DWORD)number;
        } else if (arg == "--timeout") {
            const char *text = value("--timeout");
            if (!text)
                return kBadUsage;
            if (!parseInteger(text, 0, 0x7FFFFFFF, &number))
                return fail(kBadUsage, "--timeout needs milliseconds, not \"%s\"", text);
            options->timeoutMs = (DWORD)number;
        } else if (arg == "--exe") {
            const char *text = value("--exe");
            if (!text)
                return kBadUsage;
            options->exe = text;
        } else {
            return fail(kBadUsage, "unknown option %s (see --help)", arg.c_str());
        }
    }
    if (options->command.empty())
        return fail(kBadUsage, "no command given (see --help)");
    return kDone;
}

int needOperands(const Options &options, size_t count)
{
    if (options.operands.size() == count)
        return kDone;
    if (options.operands.size() < count)
        return fail(kBadUsage, "%s needs %s", options.command.c_str(), count == 1 ? "a value" : "values");
    return fail(kBadUsage, "%s takes no further argument, not \"%s\"", options.command.c_str(),
                options.operands[count].c_str());
}

std::vector<HWND> runningDisplays(DWORD pid)
{
    ZivorizWindowList list;
    zivoriz_find_windows(pid, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &list);
    int stored = list.count < 64 ? list.count : 64;
    return std::vector<HWND>(list.windows, list.windows + stored);
}

// The one display addressed: by --pid, or the only one running.
int findDisplay(const Options &options, HWND *display)
{
    std::vector<HWND> displays = runningDisplays(options.pid);
    if (displays.empty()) {
        if (options.pid)
            return fail(kNoDisplay, "no display running as process %lu", (unsigned long)options.pid);
        return fail(kNoDisplay, "no display running");
    }
    if (displays.size() > 1) {
        std::string ids;
        for (HWND window : displays)
            ids += " " + std::to_string(zivoriz_window_pid(window));
        return fail(kAmbiguous, "several displays running, choose one with --pid:%s", ids.c_str());
    }
    *display = displays[0];
    return kDone;
}

// A refused post: the display is gone, or its queue stayed full.
int postFailure()
{
    if (GetLastError() == ERROR_NOT_ENOUGH_QUOTA)
        return fail(kTimedOut, "the display's message queue stayed full");
    return fail(kNoDisplay, "the display is gone");
}

// Posts, or with --sync sends and waits at most --timeout.
int deliver(const Options &options, HWND display, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!options.sync)
        return zivoriz_post_message(display, message, wParam, lParam, options.timeoutMs) ? kDone : postFailure();
    if (zivoriz_send_message(display, message, wParam, lParam, options.timeoutMs, nullptr))
        return kDone;
    if (!IsWindow(display))
        return fail(kNoDisplay, "the display is gone");
    return fail(kTimedOut, "the display did not answer within %lu ms", (unsigned long)options.timeoutMs);
}

int deliverRequest(const Options &options, HWND display, WPARAM code, LPARAM percent)
{
    return deliver(options, display, WM_PROGRESS_REMOTE, code, percent);
}

int runRequest(const Options &options, WPARAM code)
{
    int status = needOperands(options, code == PROGRESS_SET ? 1 : 0);
    if (status != kDone)
        return status;
    long long percent = 0;
    if (code == PROGRESS_SET && !parseInteger(options.operands[0], -2147483648LL, 2147483647LL, &percent))
        return fail(kBadUsage, "set needs a whole number from -2147483648 to 2147483647, not \"%s\"",
                    options.operands[0].c_str());
    HWND display;
    status = findDisplay(options, &display);
    return status != kDone ? status : deliverRequest(options, display, code, (LPARAM)(LONG)percent);
}

int runCommand(const Options &options, WORD command)
{
    int status = needOperands(options, 0);
    HWND display;
    if (status == kDone)
        status = findDisplay(options, &display);
    return status != kDone ? status : deliver(options, display, WM_COMMAND, command, 0);
}

// key: value lines, a blank line between displays.
int runStatus(const Options &options)
{
    int status = needOperands(options, 0);
    if (status != kDone)
        return status;
    std::vector<HWND> displays = runningDisplays(options.pid);
    if (displays.empty())
        return fail(kNoDisplay, options.pid ? "no display running as that process" : "no display running");
    bool first = true;
    for (HWND display : displays) {
        DWORD pid = zivoriz_window_pid(display);
        ZivorizWindowList windows;
        zivoriz_find_progress_windows(pid, &windows);
        std::printf("%spid: %lu\nprogress-windows: %d\n", first ? "" : "\n", (unsigned long)pid, windows.count);
        for (int i = 0; i < windows.count && i < 64; i++) {
            char text[32];
            zivoriz_read_percent_text(windows.windows[i], text, sizeof text);
            std::printf("window-%d-text: %s\n", i + 1, text);
            int position;
            if (zivoriz_read_bar_position(windows.windows[i], 200, &position))
                std::printf("window-%d-bar: %d\n", i + 1, position);
            else
                std::printf("window-%d-bar: busy\n", i + 1);
        }
        first = false;
    }
    return kDone;
}

std::string displayBesideThisProgram()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
    std::string folder(path, length);
    return folder.substr(0, folder.find_last_of('\\') + 1) + "ZivoRiz.exe";
}

int runStart(const Options &options)
{
    int status = needOperands(options, 0);
    if (status != kDone)
        return status;
    std::vector<HWND> displays = runningDisplays(0);
    if (!displays.empty()) {
        std::printf("%lu\n", (unsigned long)zivoriz_window_pid(displays[0]));
        return kDone;
    }
    std::string exe = options.exe.empty() ? displayBesideThisProgram() : options.exe;
    PROCESS_INFORMATION process;
    HWND display = zivoriz_start(exe.c_str(), "", -1, options.timeoutMs, &process);
    if (!process.hProcess)
        return fail(kNoDisplay, "cannot start %s (error %lu)", exe.c_str(), GetLastError());
    bool ended = WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!display && ended)
        return fail(kNoDisplay, "%s ended before its window appeared", exe.c_str());
    if (!display)
        return fail(kTimedOut, "%s started but its window did not appear within %lu ms", exe.c_str(),
                    (unsigned long)options.timeoutMs);
    std::printf("%lu\n", (unsigned long)process.dwProcessId);
    return kDone;
}

int runWait(const Options &options)
{
    int status = needOperands(options, 0);
    if (status != kDone)
        return status;
    DWORD start = GetTickCount();
    while (runningDisplays(options.pid).empty()) {
        if (GetTickCount() - start >= options.timeoutMs)
            return fail(kNoDisplay, "no display appeared within %lu ms", (unsigned long)options.timeoutMs);
        Sleep(10);
    }
    return kDone;
}

// Opens at once, follows the lines, closes at the end of input.
int runPipe(const Options &options)
{
    int status = needOperands(options, 0);
    HWND display;
    if (status == kDone)
        status = findDisplay(options, &display);
    if (status == kDone)
        status = deliverRequest(options, display, PROGRESS_OPEN, 0);
    if (status != kDone)
        return status;

    _setmode(_fileno(stdin), _O_BINARY);  // a 0x1A byte must not end the input
    ProgressLineParser parser;
    int lastSent = -1;
    bool reachedEnd = false;
    auto onPercent = [&](int percent) {
        if (status != kDone || reachedEnd || percent == lastSent)
            return;
        status = deliverRequest(options, display, PROGRESS_SET, percent);
        lastSent = percent;
        reachedEnd = options.autoClose && percent >= 100;
    };
    // _read returns what the producer has written so far; fread would
    // wait for a full buffer and hold back a slow producer's progress.
    static char buffer[1 << 16];
    int count;
    while (status == kDone && !reachedEnd && (count = _read(_fileno(stdin), buffer, sizeof buffer)) > 0)
        parser.feed(buffer, (size_t)count, onPercent);
    if (status == kDone && !reachedEnd)
        parser.finish(onPercent);
    if (status != kDone)
        return status;
    if (options.keepOpen && !reachedEnd)
        return kDone;
    return deliverRequest(options, display, PROGRESS_CLOSE, 0);
}

}  // namespace

int main(int argc, char **argv)
{
    // Lines end in LF alone, so that scripts read clean values, under Wine too.
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    Options options;
    int status = parseArguments(argc, argv, &options);
    if (status != kDone)
        return status;
    const std::string &command = options.command;
    if (command == "--help") {
        std::fputs(kUsage, stdout);
        return kDone;
    }
    if (command == "--version") {
        std::puts(kVersion);
        return kDone;
    }
    const struct {
        const char *name;
        int (*run)(const Options &);
    } commands[] = {
        {"open", [](const Options &o) { return runRequest(o, PROGRESS_OPEN); }},
        {"set", [](const Options &o) { return runRequest(o, PROGRESS_SET); }},
        {"close", [](const Options &o) { return runRequest(o, PROGRESS_CLOSE); }},
        {"about", [](const Options &o) { return runCommand(o, ZIVORIZ_CMD_ABOUT); }},
        {"sweep", [](const Options &o) { return runCommand(o, ZIVORIZ_CMD_STATUS); }},
        {"exit", [](const Options &o) { return runCommand(o, ZIVORIZ_CMD_EXIT); }},
        {"status", runStatus},
        {"start", runStart},
        {"wait", runWait},
        {"pipe", runPipe},
    };
    for (const auto &entry : commands)
        if (command == entry.name)
            return entry.run(options);
    return fail(kBadUsage, "unknown command \"%s\" (see --help)", command.c_str());
}
