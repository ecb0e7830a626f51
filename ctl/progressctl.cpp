#include "progressctl.h"

#include "output.h"
#include "zivoriz_client.h"

namespace {

const char kVersion[] = "progressctl " ZIVORIZ_VERSION "\n";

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
    "  run [options] -- PROGRAM [ARGS...]\n"
    "                  run PROGRAM, pass its output through and read it for\n"
    "                  progress; end with its exit code\n"
    "\n"
    "Options (\"--\" ends them):\n"
    "  --pid PID       address the display of that process\n"
    "  --sync          wait until the display has handled the request\n"
    "  --timeout MS    the longest that --sync, start, wait and a full queue\n"
    "                  wait, 1 to 2147483647 (default 15000)\n"
    "  --exe PATH      the ZivoRiz.exe that start starts (default: beside this program)\n"
    "  --auto-close    close the window once 100 is reached\n"
    "  --keep-open     leave the window open at the end of input\n"
    "  --find-percent  take each line's last number followed by '%' (\"45%\")\n"
    "  --tee           pipe: copy the input to standard output as it comes\n"
    "  --no-start      pipe, run: never start a display (exit 1 if none runs;\n"
    "                  run: 125)\n"
    "  --percentage=N  the value to show at first\n"
    "  --progress      zenity's: pipe, when no other command is given\n"
    "  --text, --title, --width, --height, --no-cancel, --auto-kill, --pulsate,\n"
    "  --time-remaining, --window-icon, --modal, --ok-label, --cancel-label,\n"
    "  --extra-button, --attach\n"
    "                  zenity's, accepted and ignored: this window cannot show them\n"
    "Options take their value as --name VALUE or --name=VALUE.\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 done, 1 no display running (or it ended), 2 bad usage,\n"
    "3 no answer within the timeout, 4 several displays and no --pid,\n"
    "5 the display runs at a higher integrity level, 6 standard output\n"
    "could not be written, 130 pipe interrupted by Ctrl+C or Ctrl+Break,\n"
    "129 its console closed, 143 the session ended. run ends with its\n"
    "program's code, or 125 (progressctl failed), 126 (PROGRAM cannot be\n"
    "run) or 127 (PROGRAM not found).\n";

std::wstring processName(DWORD pid) { return L"process " + std::to_wstring(pid); }

// A whole decimal number within [minimum, maximum]: an optional sign,
// then ASCII digits only (no look-alikes), any count of leading zeros.
bool parseNumber(const std::wstring &text, long long minimum, long long maximum, long long *value)
{
    bool negative = !text.empty() && text[0] == L'-';
    size_t i = !text.empty() && (negative || text[0] == L'+') ? 1 : 0;
    if (i == text.size())
        return false;
    long long magnitude = 0;
    for (; i < text.size(); i++) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        if (magnitude < 1LL << 40)  // beyond every range here: stop before it could overflow
            magnitude = magnitude * 10 + (text[i] - L'0');
    }
    long long parsed = negative ? -magnitude : magnitude;
    if (parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

int failNumber(const wchar_t *what, const std::wstring &text)
{
    return fail(kBadUsage, std::wstring(what) + L", not \"" + escaped(text) + L"\"");
}

int ignoreValue(Options *, const std::wstring &) { return kDone; }

int ignoreSize(Options *, const std::wstring &text)
{
    long long size;
    return parseNumber(text, 0, 0x7FFFFFFF, &size) ? kDone : failNumber(L"a size needs a whole number", text);
}

struct OptionSpec {
    const wchar_t *name;
    bool Options::*flag;                            // set by an option without a value
    int (*apply)(Options *, const std::wstring &);  // for one with a value
};

// zenity's progress options are taken too, so that a script switches by
// one word. This window's caption, label and size are fixed and it has no
// cancel button, so those it cannot show are read and ignored.
const OptionSpec kOptions[] = {
    {L"--sync", &Options::sync, nullptr},
    {L"--auto-close", &Options::autoClose, nullptr},
    {L"--keep-open", &Options::keepOpen, nullptr},
    {L"--no-start", &Options::noStart, nullptr},
    {L"--find-percent", &Options::findPercent, nullptr},
    {L"--tee", &Options::tee, nullptr},
    {L"--pid", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, 1, 0xFFFFFFFFLL, &number))
             return failNumber(L"--pid needs a process id", text);
         options->pid = (DWORD)number;
         return (int)kDone;
     }},
    {L"--timeout", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, 1, 0x7FFFFFFF, &number))
             return failNumber(L"--timeout needs milliseconds from 1 to 2147483647", text);
         options->timeoutMs = (DWORD)number;
         return (int)kDone;
     }},
    {L"--exe", nullptr,
     [](Options *options, const std::wstring &text) {
         options->exe = text;
         return (int)kDone;
     }},
    {L"--percentage", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, -2147483648LL, 2147483647LL, &number))
             return failNumber(L"--percentage needs a whole number", text);
         options->haveStartPercent = true;
         options->startPercent = number < 0 ? 0 : number > 100 ? 100 : (int)number;
         return (int)kDone;
     }},
    {L"--progress", &Options::progress, nullptr},
    {L"--no-cancel", nullptr, nullptr},
    {L"--auto-kill", nullptr, nullptr},
    {L"--pulsate", nullptr, nullptr},
    {L"--time-remaining", nullptr, nullptr},
    {L"--text", nullptr, ignoreValue},
    {L"--title", nullptr, ignoreValue},
    {L"--window-icon", nullptr, ignoreValue},
    // zenity's general options, which scripts pass along with --progress
    {L"--modal", nullptr, nullptr},
    {L"--ok-label", nullptr, ignoreValue},
    {L"--cancel-label", nullptr, ignoreValue},
    {L"--extra-button", nullptr, ignoreValue},
    {L"--attach", nullptr, ignoreValue},
    {L"--width", nullptr, ignoreSize},
    {L"--height", nullptr, ignoreSize},
};

// Returns kDone, or the exit code for a usage error already reported.
int parseArguments(int argc, wchar_t **argv, Options *options)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        std::wstring arg = argv[i];
        if (!optionsEnded && arg == L"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.compare(0, 2, L"--") != 0) {
            if (options->command.empty()) {
                options->command = arg;
            } else {
                options->operands.push_back(arg);
                // run's program takes every argument after it as its own
                optionsEnded = optionsEnded || options->command == L"run";
            }
            continue;
        }
        if (arg == L"--help" || arg == L"--version") {
            (arg == L"--help" ? options->help : options->version) = true;
            return kDone;
        }
        size_t equals = arg.find(L'=');
        std::wstring name = arg.substr(0, equals);
        const OptionSpec *known = nullptr;
        for (const OptionSpec &candidate : kOptions)
            if (name == candidate.name)
                known = &candidate;
        if (!known)
            return fail(kBadUsage, L"unknown option \"" + escaped(name) + L"\" (see --help)");
        if (!known->apply) {
            if (equals != std::wstring::npos)
                return fail(kBadUsage, name + L" takes no value");
            if (known->flag)
                options->*known->flag = true;
            continue;
        }
        // Every option that takes a value refuses an empty one, but for
        // zenity's texts, which zenity takes empty ("--text=").
        std::wstring text;
        bool given = equals != std::wstring::npos || i + 1 < argc;
        if (equals != std::wstring::npos)
            text = arg.substr(equals + 1);
        else if (i + 1 < argc)
            text = argv[++i];
        if (!given || (text.empty() && known->apply != ignoreValue))
            return fail(kBadUsage, name + L" needs a value");
        int status = known->apply(options, text);
        if (status != kDone)
            return status;
    }
    return kDone;
}

// The command word, found without parsing: options and their values
// skipped. A usage error before "run" must not read as the program's 2.
std::wstring commandWordOf(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; i++) {
        std::wstring arg = argv[i];
        if (arg == L"--")
            return i + 1 < argc ? argv[i + 1] : L"";
        if (arg.compare(0, 2, L"--") != 0)
            return arg;
        for (const OptionSpec &option : kOptions)
            if (option.apply && arg == option.name)
                i++;  // its value follows
    }
    return L"";
}

std::vector<HWND> windowsOf(DWORD pid, const char *className, const char *title)
{
    ZivorizWindowList list;
    zivoriz_find_windows(pid, className, title, &list);
    return std::vector<HWND>(list.windows, list.windows + list.stored);
}

std::vector<HWND> runningDisplays(DWORD pid)
{
    return windowsOf(pid, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE);
}

int failNoDisplay(DWORD pid)
{
    return fail(kNoDisplay, pid ? L"no display running as " + processName(pid) : L"no display running");
}

int runRequest(const Options &options, WPARAM code)
{
    int status = needOperands(options, code == PROGRESS_SET ? 1 : 0);
    if (status != kDone)
        return status;
    long long percent = 0;
    if (code == PROGRESS_SET && !parseNumber(options.operands[0], -2147483648LL, 2147483647LL, &percent))
        return failNumber(L"set needs a whole number from -2147483648 to 2147483647", options.operands[0]);
    TargetDisplay display;
    status = findDisplay(options, &display);
    return status != kDone ? status : deliverRequest(options, display, code, (LPARAM)(LONG)percent);
}

int runCommand(const Options &options, WORD command)
{
    int status = needOperands(options, 0);
    TargetDisplay display;
    if (status == kDone)
        status = findDisplay(options, &display);
    return status != kDone ? status : deliver(options, display, WM_COMMAND, command, 0);
}

// What a window shows, made safe for a terminal.
std::string shownText(const char *text)
{
    std::wstring wide;
    for (const char *c = text; *c; c++)
        wide += (wchar_t)(unsigned char)*c;
    return toUtf8(escaped(wide));
}

std::string pipeClientsOf(DWORD displayPid)
{
    std::string clients;
    for (DWORD client : pipeClients(displayPid))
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
        out += "pipe-clients: " + pipeClientsOf(pid) + "\n";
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

// The file itself, through any link to it: winget's portable install
// runs progressctl through a link on the PATH, and ZivoRiz.exe lies
// beside the file, not beside the link.
std::wstring realPathOf(const std::wstring &path)
{
    HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return path;
    std::wstring real(32768, L'\0');
    DWORD length = GetFinalPathNameByHandleW(file, &real[0], (DWORD)real.size(), FILE_NAME_NORMALIZED);
    CloseHandle(file);
    if (!length || length >= real.size())
        return path;
    real.resize(length);
    // "\\?\C:\..." and "\\?\UNC\server\..." back to their usual forms.
    if (real.compare(0, 8, L"\\\\?\\UNC\\") == 0)
        return L"\\\\" + real.substr(8);
    if (real.compare(0, 4, L"\\\\?\\") == 0)
        return real.substr(4);
    return real;
}

std::wstring displayBesideThisProgram()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        DWORD length = GetModuleFileNameW(nullptr, &path[0], (DWORD)path.size());
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    path = realPathOf(path);
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"ZivoRiz.exe";
}

int printPid(DWORD pid) { return writeOut(std::to_string(pid) + "\n") ? kDone : kOutputFailed; }

int launchDisplay(const Options &options, DWORD timeoutMs, TargetDisplay *display,
                  const std::function<void()> &whileStarting)
{
    std::wstring exe = options.exe.empty() ? displayBesideThisProgram() : options.exe;
    PROCESS_INFORMATION process;
    if (!zivoriz_launch_program_w(exe.c_str(), L"", -1, &process))
        return fail(kNoDisplay, L"cannot start " + escaped(exe) + L": " + errorText(GetLastError()));
    DWORD begun = GetTickCount();
    if (whileStarting)
        whileStarting();
    DWORD spent = GetTickCount() - begun;
    HWND window = zivoriz_wait_for_window(&process, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE,
                                          spent < timeoutMs ? timeoutMs - spent : 0);
    int status = kDone;
    if (window) {
        *display = {window, process.dwProcessId};
    } else if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
        status = fail(kNoDisplay, escaped(exe) + L" ended before its window appeared");
    } else {
        // Nobody else knows about it: a display left running here would
        // be found by the next caller as if it worked.
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, 5000);
        status = fail(kTimedOut, escaped(exe) + L" (" + processName(process.dwProcessId)
                                     + L") did not show its window within " + std::to_wstring(options.timeoutMs)
                                     + L" ms; progressctl ended it");
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

int runStart(const Options &options)
{
    int status = needOperands(options, 0);
    TargetDisplay display;
    bool started;
    if (status == kDone)
        status = acquireDisplay(options, true, &display, &started);
    return status != kDone ? status : printPid(display.pid);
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

const char kPipeClientClass[] = "ZivoRizPipeClient";

std::string pipeClientTitle(DWORD displayPid) { return "pipe to " + std::to_string(displayPid); }

std::vector<DWORD> pipeClients(DWORD displayPid, ClientState atLeast)
{
    std::vector<DWORD> clients;
    for (HWND window : windowsOf(0, kPipeClientClass, pipeClientTitle(displayPid).c_str()))
        if (GetWindowLongPtrA(window, GWLP_USERDATA) >= atLeast)
            clients.push_back(zivoriz_window_pid(window));
    return clients;
}

DisplayLock::DisplayLock(DWORD timeoutMs) : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\ZivoRiz.progressctl.start"))
{
    DWORD waited = mutex_ ? WaitForSingleObject(mutex_, timeoutMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
}

DisplayLock::~DisplayLock()
{
    if (held_)
        ReleaseMutex(mutex_);
    if (mutex_)
        CloseHandle(mutex_);
}

int needOperands(const Options &options, size_t count)
{
    if (options.operands.size() == count)
        return kDone;
    if (options.operands.size() < count)
        return fail(kBadUsage, options.command + L" needs a value");
    return fail(kBadUsage, options.command + L" takes no further argument, not \"" + escaped(options.operands[count])
                               + L"\"");
}

int findDisplay(const Options &options, TargetDisplay *display)
{
    std::vector<HWND> displays = runningDisplays(options.pid);
    if (displays.empty())
        return failNoDisplay(options.pid);
    if (displays.size() > 1) {
        std::wstring ids;
        for (HWND window : displays)
            ids += L" " + std::to_wstring(zivoriz_window_pid(window));
        return fail(kAmbiguous, L"several displays running, choose one with --pid:" + ids);
    }
    *display = {displays[0], zivoriz_window_pid(displays[0])};
    return kDone;
}

bool displayEnded(const TargetDisplay &display)
{
    if (!IsWindow(display.window))
        return true;
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, display.pid);
    if (!process)
        return false;
    // A process being ended may still own its window for a moment.
    bool ended = WaitForSingleObject(process, 100) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

int acquireDisplay(const Options &options, bool mayStart, TargetDisplay *display, bool *started,
                   const std::function<void()> &whileStarting,
                   const std::function<void(const TargetDisplay &, bool started)> &whileLocked)
{
    *started = false;
    bool mayLaunch = mayStart && !options.pid;
    if (!mayLaunch && !whileLocked)
        return findDisplay(options, display);
    // Callers that start together must end with one display, not one each.
    DWORD begun = GetTickCount();
    DisplayLock lock(options.timeoutMs);
    if (!lock.held())
        return fail(kTimedOut, L"another progressctl start did not finish within "
                                   + std::to_wstring(options.timeoutMs) + L" ms");
    int status;
    if (!mayLaunch || !runningDisplays(0).empty()) {
        status = findDisplay(options, display);
    } else {
        DWORD elapsed = GetTickCount() - begun;
        status = launchDisplay(options, elapsed < options.timeoutMs ? options.timeoutMs - elapsed : 1, display,
                               whileStarting);
        *started = status == kDone;
    }
    if (status == kDone && whileLocked)
        whileLocked(*display, *started);
    return status;
}

void endDisplay(const Options &options, const TargetDisplay &display)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, display.pid);
    zivoriz_post_message(display.window, WM_CLOSE, 0, 0, options.timeoutMs);
    // Ended before returning, so that the caller's next start finds none.
    if (process) {
        WaitForSingleObject(process, options.timeoutMs);
        CloseHandle(process);
    }
}

int failDisplayEnded(const TargetDisplay &display)
{
    return fail(kNoDisplay, L"the display running as " + processName(display.pid) + L" ended");
}

int deliver(const Options &options, const TargetDisplay &display, UINT message, WPARAM wParam, LPARAM lParam)
{
    BOOL delivered = options.sync
        ? zivoriz_send_message(display.window, message, wParam, lParam, options.timeoutMs, nullptr)
        : zivoriz_post_message(display.window, message, wParam, lParam, options.timeoutMs);
    if (delivered)
        return kDone;
    DWORD error = GetLastError();
    // Under Wine a send to a display killed meanwhile fails with
    // ERROR_ACCESS_DENIED: an ended display is recognised first.
    if (error == ERROR_INVALID_WINDOW_HANDLE || displayEnded(display))
        return failDisplayEnded(display);
    std::wstring who = L"the display running as " + processName(display.pid);
    std::wstring timeout = std::to_wstring(options.timeoutMs) + L" ms";
    switch (error) {
    case ERROR_ACCESS_DENIED:
        // What UIPI answers a client below the display's integrity level.
        return fail(kAccessDenied,
                    L"the display runs at a higher integrity level (elevated); run progressctl at the same level");
    case ERROR_NOT_ENOUGH_QUOTA:
        return fail(kTimedOut, L"the message queue of " + who + L" stayed full for " + timeout);
    case ERROR_TIMEOUT:
        return fail(kTimedOut, who + L" did not answer within " + timeout);
    }
    if (options.sync)  // a timeout that the platform reports without its error code
        return fail(kTimedOut, who + L" did not answer within " + timeout);
    return fail(kNoDisplay, L"cannot reach " + who + L": " + errorText(error));
}

int deliverRequest(const Options &options, const TargetDisplay &display, WPARAM code, LPARAM percent)
{
    return deliver(options, display, WM_PROGRESS_REMOTE, code, percent);
}

int progressctlMain(int argc, wchar_t **argv)
{
    Options options;
    int status = parseArguments(argc, argv, &options);
    if (status != kDone)
        return commandWordOf(argc, argv) == L"run" ? kRunFailed : status;  // not to be taken for the program's own
    if (options.help)
        return writeOut(kUsage) ? kDone : kOutputFailed;
    if (options.version)
        return writeOut(kVersion) ? kDone : kOutputFailed;
    if (options.command.empty() && options.progress)
        options.command = L"pipe";  // "zenity --progress ..." becomes "progressctl --progress ..."
    if (options.command.empty())
        return fail(kBadUsage, L"no command given (see --help)");
    const struct {
        const wchar_t *name;
        int (*run)(const Options &);
    } commands[] = {
        {L"open", [](const Options &o) { return runRequest(o, PROGRESS_OPEN); }},
        {L"set", [](const Options &o) { return runRequest(o, PROGRESS_SET); }},
        {L"close", [](const Options &o) { return runRequest(o, PROGRESS_CLOSE); }},
        {L"about", [](const Options &o) { return runCommand(o, ZIVORIZ_CMD_ABOUT); }},
        {L"sweep", [](const Options &o) { return runCommand(o, ZIVORIZ_CMD_STATUS); }},
        {L"exit", [](const Options &o) { return runCommand(o, ZIVORIZ_CMD_EXIT); }},
        {L"status", runStatus},
        {L"start", runStart},
        {L"wait", runWait},
        {L"pipe", runPipe},
        {L"run", runProgram},
    };
    for (const auto &entry : commands)
        if (options.command == entry.name)
            return entry.run(options);
    return fail(kBadUsage, L"unknown command \"" + escaped(options.command) + L"\" (see --help)");
}
