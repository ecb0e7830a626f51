// The commands, and progressctl's entry: each command a function over
// the options; pipe and run live with their session.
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
    int status = needOperands(options, code == PROGRESS_SET ? 1 : 0);
    if (status != kDone)
        return status;
    long long percent = 0;
    if (code == PROGRESS_SET && !parseNumber(options.operands[0], -2147483648LL, 2147483647LL, &percent))
        return failNumber(L"set needs a whole number from -2147483648 to 2147483647", options.operands[0]);
    TargetDisplay display;
    status = findDisplay(options.pid, &display);
    return status != kDone ? status
                           : deliverRequest({options.timeoutMs, options.sync}, display, code, (LPARAM)(LONG)percent);
}

int runCommand(const Options &options, WORD command)
{
    int status = needOperands(options, 0);
    TargetDisplay display;
    if (status == kDone)
        status = findDisplay(options.pid, &display);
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
    int status = needOperands(options, 0);
    if (status != kDone)
        return status;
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
    int status = needOperands(options, 0);
    TargetDisplay display;
    bool started;
    if (status == kDone)
        status = acquireDisplay({options.pid, options.timeoutMs, options.exe}, true, &display, &started, nullptr,
                                [](const TargetDisplay &found, bool) { keepDisplay(found.pid); });
    return status != kDone ? status : printPid(display.pid);
}

// Returns once the display has ended, so that no command that comes next
// finds the display that is about to end.
int runExit(const Options &options)
{
    int status = needOperands(options, 0);
    TargetDisplay display;
    if (status == kDone)
        status = findDisplay(options.pid, &display);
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
    int status = needOperands(options, 0);
    if (status != kDone)
        return status;
    DWORD start = GetTickCount();
    while (runningDisplays(options.pid).empty()) {
        if (GetTickCount() - start >= options.timeoutMs)
            return fail(kNoDisplay, L"no display appeared within " + std::to_wstring(options.timeoutMs) + L" ms");
        Sleep(1);  // nothing signals another process's window; a fine poll loses no time
    }
    return kDone;
}

}  // namespace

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
    if (options.command.empty())
        return fail(kBadUsage, L"no command given (see --help)");
    if (const Command *command = commandNamed(options.command)) {
        switch (*command) {
        case Command::Open: return runRequest(options, PROGRESS_OPEN);
        case Command::Set: return runRequest(options, PROGRESS_SET);
        case Command::Close: return runRequest(options, PROGRESS_CLOSE);
        case Command::About: return runCommand(options, ZIVORIZ_CMD_ABOUT);
        case Command::Sweep: return runCommand(options, ZIVORIZ_CMD_STATUS);
        case Command::Exit: return runExit(options);
        case Command::Status: return runStatus(options);
        case Command::Start: return runStart(options);
        case Command::Wait: return runWait(options);
        case Command::Pipe: return runPipe(options);
        case Command::Run: return runProgram(options);
        }
    }
    return fail(kBadUsage, L"unknown command \"" + escaped(options.command) + L"\" (see --help)");
}
