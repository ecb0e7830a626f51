#include "display_access.h"

#include "exit_codes.h"
#include "output.h"
#include "zivoriz_client.h"

namespace {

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

bool isSet(HANDLE event) { return event && WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }

// In short steps, so that an interrupt is seen within one.
HWND waitForWindow(const PROCESS_INFORMATION &process, DWORD timeoutMs, HANDLE interrupt, bool *interrupted)
{
    const DWORD kStepMs = 50;
    DWORD begun = GetTickCount();
    for (;;) {
        DWORD spent = GetTickCount() - begun;
        DWORD left = spent < timeoutMs ? timeoutMs - spent : 0;
        HWND window = zivoriz_wait_for_window(&process, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE,
                                              left < kStepMs ? left : kStepMs);
        *interrupted = !window && isSet(interrupt);
        if (window || *interrupted || !left || WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0)
            return window;
    }
}

int launchDisplay(const Options &options, DWORD timeoutMs, TargetDisplay *display,
                  const std::function<void()> &whileStarting, HANDLE interrupt)
{
    std::wstring exe = options.exe.empty() ? displayBesideThisProgram() : options.exe;
    PROCESS_INFORMATION process;
    if (!zivoriz_launch_program_w(exe.c_str(), L"", -1, &process))
        return fail(kNoDisplay, L"cannot start " + escaped(exe) + L": " + errorText(GetLastError()));
    DWORD begun = GetTickCount();
    if (whileStarting)
        whileStarting();
    DWORD spent = GetTickCount() - begun;
    bool interrupted = false;
    HWND window = waitForWindow(process, spent < timeoutMs ? timeoutMs - spent : 0, interrupt, &interrupted);
    int status = kDone;
    if (window) {
        *display = {window, process.dwProcessId};
    } else if (interrupted) {
        TerminateProcess(process.hProcess, 1);  // nobody else knows about it
        WaitForSingleObject(process.hProcess, 5000);
        status = kInterrupted;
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

}  // namespace

std::wstring processName(DWORD pid) { return L"process " + std::to_wstring(pid); }

static std::vector<HWND> windowsOf(DWORD pid, const char *className, const char *title)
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

DisplayLock::DisplayLock(DWORD timeoutMs, HANDLE interrupt)
    : mutex_(CreateMutexW(nullptr, FALSE, L"Local\\ZivoRiz.progressctl.start"))
{
    HANDLE handles[2] = {mutex_, interrupt};
    DWORD waited = mutex_ ? WaitForMultipleObjects(interrupt ? 2 : 1, handles, FALSE, timeoutMs) : WAIT_FAILED;
    held_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED_0;
    interrupted_ = waited == WAIT_OBJECT_0 + 1;
}

DisplayLock::~DisplayLock()
{
    if (held_)
        ReleaseMutex(mutex_);
    if (mutex_)
        CloseHandle(mutex_);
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
                   const std::function<void(const TargetDisplay &, bool started)> &whileLocked, HANDLE interrupt)
{
    *started = false;
    bool mayLaunch = mayStart && !options.pid;
    if (!mayLaunch && !whileLocked)
        return findDisplay(options, display);
    // Callers that start together must end with one display, not one each.
    DWORD begun = GetTickCount();
    DisplayLock lock(options.timeoutMs, interrupt);
    if (lock.interrupted())
        return kInterrupted;
    if (!lock.held())
        return fail(kTimedOut, L"another progressctl start did not finish within "
                                   + std::to_wstring(options.timeoutMs) + L" ms");
    int status;
    if (!mayLaunch || !runningDisplays(0).empty()) {
        status = findDisplay(options, display);
    } else {
        DWORD elapsed = GetTickCount() - begun;
        status = launchDisplay(options, elapsed < options.timeoutMs ? options.timeoutMs - elapsed : 1, display,
                               whileStarting, interrupt);
        *started = status == kDone;
    }
    if (status == kDone && whileLocked)
        whileLocked(*display, *started);
    return status;
}

void endDisplay(const Options &options, const TargetDisplay &display, HANDLE interrupt)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, display.pid);
    zivoriz_post_message(display.window, WM_CLOSE, 0, 0, options.timeoutMs);
    // Ended before returning, so that the caller's next start finds none.
    if (process) {
        HANDLE handles[2] = {process, interrupt};
        WaitForMultipleObjects(interrupt ? 2 : 1, handles, FALSE, options.timeoutMs);
        CloseHandle(process);
    }
}

int failDisplayEnded(const TargetDisplay &display)
{
    return fail(kNoDisplay, L"the display running as " + processName(display.pid) + L" ended");
}

int deliveryFailed(const Options &options, const TargetDisplay &display, DWORD error)
{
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

int deliver(const Options &options, const TargetDisplay &display, UINT message, WPARAM wParam, LPARAM lParam)
{
    BOOL delivered = options.sync
        ? zivoriz_send_message(display.window, message, wParam, lParam, options.timeoutMs, nullptr)
        : zivoriz_post_message(display.window, message, wParam, lParam, options.timeoutMs);
    return delivered ? kDone : deliveryFailed(options, display, GetLastError());
}

int deliverRequest(const Options &options, const TargetDisplay &display, WPARAM code, LPARAM percent)
{
    return deliver(options, display, WM_PROGRESS_REMOTE, code, percent);
}

AsyncSendFunction asyncSendFunction = nullptr;

int sendRequestAsync(const Options &options, const TargetDisplay &display, WPARAM code, LPARAM percent,
                     SENDASYNCPROC onAnswer, ULONG_PTR context)
{
    AsyncSendFunction send = asyncSendFunction ? asyncSendFunction : SendMessageCallbackA;
    if (send(display.window, WM_PROGRESS_REMOTE, code, percent, onAnswer, context))
        return kDone;
    return deliveryFailed(options, display, GetLastError());
}
