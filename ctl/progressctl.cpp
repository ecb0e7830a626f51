// The commands, and progressctl's entry: each command a row, its function
// over the options beside it; pipe and run live with their session.
#include "progressctl.h"

#include "client_windows.h"
#include "display_start.h"
#include "output.h"
#include "utf.h"
#include "waiting.h"
#include "zivoriz_client.h"

namespace {

const char kVersion[] = "progressctl " ZIVORIZ_VERSION "\n";

int runRequest(const Options &options, WPARAM code)
{
    long long percent = 0;
    if (code == PROGRESS_SET && !parseNumber(options.operands[0], -2147483648LL, 2147483647LL, &percent))
        return failNumber(L"set needs a whole number from -2147483648 to 2147483647", options.operands[0]);
    TargetDisplay display;
    int status = findDisplay(options.pid, &display);
    return status != kDone ? status
                           : deliverRequest({options.timeoutMs, options.sync}, display, code, (LPARAM)(LONG)percent);
}

// Sends a command of the display's menu.
int runMenuCommand(const Options &options, WORD command)
{
    TargetDisplay display;
    int status = findDisplay(options.pid, &display);
    return status != kDone ? status : deliver({options.timeoutMs, options.sync}, display, WM_COMMAND, command, 0);
}

// What a window shows, made safe for a terminal.
std::string shownText(const char *text) { return utf8(escaped(fromAnsi(text))); }

std::string drivingClientsText(DWORD displayPid)
{
    std::string clients;
    for (DWORD client : drivingClients(displayPid))
        clients += (clients.empty() ? "" : " ") + std::to_string(client);
    return clients.empty() ? "none" : clients;
}

// key: value lines, a blank line between displays.
int runStatus(const Options &options)
{
    std::vector<HWND> displays = runningDisplays(options.pid);
    if (displays.empty())
        return failNoDisplay(options.pid);
    std::string out;
    for (HWND display : displays) {
        DWORD pid = zivoriz_window_pid(display);
        ZivorizWindowList windows;
        zivoriz_find_progress_windows(pid, &windows);
        out += (out.empty() ? "" : "\n") + std::string("pid: ") + std::to_string(pid) + "\n";
        out += "pipe-clients: " + drivingClientsText(pid) + "\n";
        out += "progress-windows: " + std::to_string(windows.count) + "\n";
        for (int i = 0; i < windows.stored; i++) {
            std::string window = "window-" + std::to_string(i + 1);
            char text[32];
            zivoriz_read_percent_text(windows.windows[i], text, sizeof text);
            out += window + "-text: " + shownText(text) + "\n";
            int position;
            if (zivoriz_read_bar_position(windows.windows[i], 200, &position))
                out += window + "-bar: " + std::to_string(position) + "\n";
            else
                out += window + "-bar: busy\n";
        }
    }
    return writeOut(out) ? kDone : kOutputFailed;
}

int printPid(DWORD pid) { return writeOut(std::to_string(pid) + "\n") ? kDone : kOutputFailed; }

int runStart(const Options &options)
{
    TargetDisplay display;
    bool started;
    int status = acquireDisplay({options.pid, options.timeoutMs, options.exe}, true, &display, &started, nullptr,
                                [](const TargetDisplay &found, bool) { keepDisplay(found.pid); });
    return status != kDone ? status : printPid(display.pid);
}

// Returns once the display has ended, so that no command that comes next
// finds the display that is about to end.
int runExit(const Options &options)
{
    TargetDisplay display;
    int status = findDisplay(options.pid, &display);
    if (status != kDone)
        return status;
    DWORD begun = GetTickCount();
    status = deliver({options.timeoutMs, options.sync}, display, WM_COMMAND, ZIVORIZ_CMD_EXIT, 0);
    if (status == kDone && !awaitDisplayEnd(display, timeLeft(options.timeoutMs, begun)))
        return fail(kTimedOut, L"the display running as " + processName(display.pid) + L" did not end within "
                                   + std::to_wstring(GetTickCount() - begun) + L" ms (of --timeout "
                                   + std::to_wstring(options.timeoutMs) + L" ms)");
    return status;
}

int runWait(const Options &options)
{
    DWORD start = GetTickCount();
    while (runningDisplays(options.pid).empty()) {
        if (GetTickCount() - start >= options.timeoutMs)
            return fail(kNoDisplay, L"no display appeared within " + std::to_wstring(options.timeoutMs) + L" ms");
        Sleep(1);  // nothing signals another process's window; a fine poll loses no time
    }
    return kDone;
}

}  // namespace

extern const CommandRule kCommandRules[] = {
    {L"open", Command::Open, 0, "", "open the progress window",
     [](const Options &options) { return runRequest(options, PROGRESS_OPEN); }},
    {L"set", Command::Set, 1, "PERCENT", "show PERCENT (any 32-bit integer, passed on unchanged)",
     [](const Options &options) { return runRequest(options, PROGRESS_SET); }},
    {L"close", Command::Close, 0, "", "close the progress window",
     [](const Options &options) { return runRequest(options, PROGRESS_CLOSE); }},
    {L"about", Command::About, 0, "", "open the About box",
     [](const Options &options) { return runMenuCommand(options, ZIVORIZ_CMD_ABOUT); }},
    {L"sweep", Command::Sweep, 0, "", "run the ten-second status sweep",
     [](const Options &options) { return runMenuCommand(options, ZIVORIZ_CMD_SWEEP); }},
    {L"exit", Command::Exit, 0, "", "end the display", runExit},
    {L"status", Command::Status, 0, "", "list running displays and what their windows show", runStatus},
    {L"start", Command::Start, 0, "", "start ZivoRiz.exe unless one runs; print its process id", runStart},
    {L"wait", Command::Wait, 0, "", "wait until a display runs", runWait},
    {L"pipe", Command::Pipe, 0, "", "read percentages from standard input, one a line,\nas zenity --progress does",
     runPipe},
    {L"run", Command::Run, kProgramAndArguments, "[options] -- PROGRAM [ARGS...]",
     "run PROGRAM, pass its output through and read it for progress; end with its exit code", runProgram},
};
extern const size_t kCommandRuleCount = sizeof kCommandRules / sizeof kCommandRules[0];

int progressctlMain(int argc, wchar_t **argv)
{
    Options options;
    int status = parseCommandLine(argc, argv, &options);
    if (status != kDone)
        return status;
    if (options.help)
        return writeOut(usageText()) ? kDone : kOutputFailed;
    if (options.version)
        return writeOut(kVersion) ? kDone : kOutputFailed;
    return options.command->run(options);
}
