#include "display_access.h"

#include <sddl.h>
#include <tlhelp32.h>

#include <cwchar>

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

const wchar_t kStartMutexName[] = L"Local\\ZivoRiz.progressctl.start";

// The display that a client started last, as any client can read it while
// that display runs: its process inherits a handle to the mapping when it
// is created, so the record lasts as long as the display from its first
// moment, whatever becomes of the client that started it. Written under
// the start mutex only.
const wchar_t kStartedDisplayName[] = L"Local\\ZivoRiz.progressctl.started";
struct StartedDisplay {
    DWORD pid;  // 0 until its process has been created
    LONG lastClientEnds;  // 0 once a start has kept it
    DWORD threadId;  // its first thread, created suspended
    DWORD starterPid;  // the client that creates it
    FILETIME launchedAfter;  // when that client began to create it
};

// Made with the session's descriptor; the error is kept for the caller.
template <class Make>
HANDLE madeWithSessionAccess(DWORD othersRights, bool inheritable, Make make)
{
    std::wstring access = sessionObjectDescriptor(othersRights);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (access.empty()
        || !ConvertStringSecurityDescriptorToSecurityDescriptorW(access.c_str(), SDDL_REVISION_1, &descriptor,
                                                                 nullptr))
        return nullptr;
    SECURITY_ATTRIBUTES attributes = {sizeof attributes, descriptor, inheritable};
    HANDLE made = make(&attributes);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made;
}

// What every client does with it.
const DWORD kRecordRights = FILE_MAP_READ | FILE_MAP_WRITE;

StartedDisplay *mapRecord(HANDLE mapping)
{
    return mapping ? (StartedDisplay *)MapViewOfFile(mapping, kRecordRights, 0, 0, sizeof(StartedDisplay)) : nullptr;
}

// Calls use with the record, if a display that a client started runs.
template <class Use>
void withRecord(Use use)
{
    HANDLE mapping = OpenFileMappingW(kRecordRights, FALSE, kStartedDisplayName);
    if (StartedDisplay *record = mapRecord(mapping)) {
        use(record);
        UnmapViewOfFile(record);
    }
    if (mapping)
        CloseHandle(mapping);
}

// The record of a display about to be created, marked as being created by
// this process: *mapping is the handle that the display inherits (null,
// with the error set, when there is no record).
StartedDisplay *prepareRecord(HANDLE *mapping)
{
    *mapping = madeWithSessionAccess(kRecordRights, true, [](SECURITY_ATTRIBUTES *attributes) {
        return CreateFileMappingW(INVALID_HANDLE_VALUE, attributes, PAGE_READWRITE, 0, sizeof(StartedDisplay),
                                  kStartedDisplayName);
    });
    StartedDisplay *record = mapRecord(*mapping);
    if (!record) {
        DWORD error = GetLastError();
        if (*mapping)
            CloseHandle(*mapping);
        *mapping = nullptr;
        SetLastError(error);
        return nullptr;
    }
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    *record = {0, 1, 0, GetCurrentProcessId(), now};
    return record;
}

ULONGLONG ticksOf(const FILETIME &time) { return (ULONGLONG)time.dwHighDateTime << 32 | time.dwLowDateTime; }

// The thread, if it is one of that process's (ids are reused).
HANDLE openThreadOf(DWORD threadId, DWORD pid)
{
    HANDLE thread = OpenThread(THREAD_SUSPEND_RESUME | THREAD_QUERY_LIMITED_INFORMATION, FALSE, threadId);
    if (thread && GetProcessIdOfThread(thread) != pid) {
        CloseHandle(thread);
        thread = nullptr;
    }
    return thread;
}

// Whether the thread, of that process, is suspended.
bool suspended(DWORD threadId, DWORD pid)
{
    HANDLE thread = openThreadOf(threadId, pid);
    if (!thread)
        return false;
    DWORD count = SuspendThread(thread);
    if (count != (DWORD)-1)
        ResumeThread(thread);
    CloseHandle(thread);
    return count != (DWORD)-1 && count > 0;
}

// The display that a starter had created, suspended, when it was killed
// before it could record its process: a child of that starter, created
// since it began, whose only thread has not run. False when none is.
bool findUnrecordedDisplay(const StartedDisplay &record, DWORD *pid, DWORD *threadId)
{
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS | TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return false;
    std::vector<DWORD> children;
    PROCESSENTRY32W process = {};
    process.dwSize = sizeof process;
    for (BOOL more = Process32FirstW(snapshot, &process); more; more = Process32NextW(snapshot, &process))
        if (process.th32ParentProcessID == record.starterPid)
            children.push_back(process.th32ProcessID);
    *pid = 0;
    for (DWORD child : children) {
        HANDLE opened = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, child);
        FILETIME created, exited, kernel, user;
        bool since = opened && GetProcessTimes(opened, &created, &exited, &kernel, &user)
            && ticksOf(created) >= ticksOf(record.launchedAfter);
        if (opened)
            CloseHandle(opened);
        if (!since)
            continue;
        int threads = 0;
        DWORD first = 0;
        THREADENTRY32 thread = {};
        thread.dwSize = sizeof thread;
        for (BOOL more = Thread32First(snapshot, &thread); more; more = Thread32Next(snapshot, &thread))
            if (thread.th32OwnerProcessID == child && threads++ == 0)
                first = thread.th32ThreadID;
        if (threads == 1 && suspended(first, child)) {
            *pid = child;
            *threadId = first;
            break;
        }
    }
    CloseHandle(snapshot);
    return *pid != 0;
}

// The display that a client was starting when it was killed, its window
// not up yet (the caller found none); null when there is none. Under the
// start mutex a display still suspended is one whose starter was killed
// before it let it run: it is let run now, and waited for as any other.
HANDLE displayBeingStarted(DWORD *pid)
{
    DWORD threadId = 0;
    *pid = 0;
    withRecord([&](StartedDisplay *record) {
        if (!record->pid && record->starterPid)
            findUnrecordedDisplay(*record, &record->pid, &record->threadId);
        *pid = record->pid;
        threadId = record->threadId;
    });
    // One that an elevated client started is waited for all the same; if
    // it must be ended, that it could not be is said.
    HANDLE process = *pid ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, *pid) : nullptr;
    if (!process && *pid)
        process = OpenProcess(SYNCHRONIZE, FALSE, *pid);
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) {
        CloseHandle(process);
        process = nullptr;
    }
    // ResumeThread leaves a thread that runs already as it is.
    if (HANDLE thread = process ? openThreadOf(threadId, *pid) : nullptr) {
        ResumeThread(thread);
        CloseHandle(thread);
    }
    return process;
}

// A handle waited for at most timeoutMs, unless interrupt comes first.
// The thread's messages are read meanwhile: a thread that owns a window
// (pipe's and run's hidden one) and stops reading them is taken for hung
// by a log-off or a broadcast, and ended without its cleanup.
enum class Woken { kSignalled, kTimedOut, kInterrupted };
Woken waitUnlessInterrupted(HANDLE object, DWORD timeoutMs, HANDLE interrupt)
{
    HANDLE handles[] = {object, interrupt};
    DWORD count = interrupt ? 2 : 1;
    DWORD begun = GetTickCount();
    for (;;) {
        DWORD left = timeoutMs == INFINITE ? INFINITE : timeLeft(timeoutMs, begun);
        DWORD woken = MsgWaitForMultipleObjectsEx(count, handles, left, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        if (woken == WAIT_OBJECT_0 + count) {
            readThreadMessages();
            continue;
        }
        if (woken == WAIT_OBJECT_0 || woken == WAIT_ABANDONED_0)
            return Woken::kSignalled;
        return woken == WAIT_OBJECT_0 + 1 ? Woken::kInterrupted : Woken::kTimedOut;
    }
}

// A millisecond's pause of a poll, shorter when messages come (they are
// read); true when interrupt came meanwhile.
bool interruptedInPause(HANDLE interrupt)
{
    DWORD count = interrupt ? 1 : 0;
    DWORD woken = MsgWaitForMultipleObjectsEx(count, &interrupt, 1, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
    if (woken == WAIT_OBJECT_0 + count)
        readThreadMessages();
    return interrupt && woken == WAIT_OBJECT_0;
}

enum class WindowWait { kShown, kEnded, kTimedOut, kInterrupted };

// The window of a display that a client started. One that does not show
// it in time, or whose wait is interrupted, is ended: nobody else knows
// about it, and a display left running would be found by the next
// caller as if it worked. *waitedMs: from sinceTick to the wait's end;
// *notEnded: why it could not be ended (0 when it was, or showed).
WindowWait awaitWindow(HANDLE process, DWORD pid, DWORD timeoutMs, HANDLE interrupt, TargetDisplay *display,
                       DWORD sinceTick, DWORD *waitedMs, DWORD *notEnded)
{
    *notEnded = 0;
    BOOL stopped = FALSE;
    HWND window = zivoriz_wait_for_window_or_event(process, pid, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE,
                                                   timeoutMs, interrupt, &stopped);
    *waitedMs = GetTickCount() - sinceTick;
    if (window) {
        *display = {window, pid};
        return WindowWait::kShown;
    }
    if (!stopped && WaitForSingleObject(process, 0) == WAIT_OBJECT_0)
        return WindowWait::kEnded;
    // A display started by an elevated client may refuse a standard one.
    if (!TerminateProcess(process, 1))
        *notEnded = GetLastError();
    else if (WaitForSingleObject(process, 5000) != WAIT_OBJECT_0)
        *notEnded = ERROR_TIMEOUT;
    return stopped ? WindowWait::kInterrupted : WindowWait::kTimedOut;
}

// The wait had what was left of the timeout: the message names both.
int failNoWindow(const std::wstring &what, DWORD pid, DWORD waitedMs, DWORD timeoutMs, DWORD notEnded)
{
    std::wstring ended = notEnded ? L"progressctl could not end it: " + errorText(notEnded) : L"progressctl ended it";
    return fail(kTimedOut, what + L" (" + processName(pid) + L") did not show its window within "
                               + std::to_wstring(waitedMs) + L" ms (of --timeout " + std::to_wstring(timeoutMs)
                               + L" ms); " + ended);
}

// A display outlives its starter, also when the starter's job ends all
// its processes (an ssh session, a CI step, a scheduled task): other
// clients may drive it, and the record, not the job, says who ends it. A
// job that does not allow breakaway keeps it. The display inherits the
// record's handle.
BOOL launchProcess(const std::wstring &exe, HANDLE record, PROCESS_INFORMATION *process)
{
    // Suspended until recorded: a starter killed at any moment leaves a
    // display that the next client finds.
    DWORD flags = CREATE_SUSPENDED;
    if (zivoriz_launch_program_inheriting_w(exe.c_str(), L"", -1, flags | CREATE_BREAKAWAY_FROM_JOB, &record, 1,
                                            process))
        return TRUE;
    return zivoriz_launch_program_inheriting_w(exe.c_str(), L"", -1, flags, &record, 1, process);
}

// Why exe could not be started, in words where Windows' own error would
// mislead: a missing folder reads as an invalid directory (the display
// runs in its folder), a folder as an invalid handle.
std::wstring launchFailure(const std::wstring &exe, DWORD error)
{
    DWORD attributes = GetFileAttributesW(exe.c_str());
    DWORD looked = GetLastError();
    if (attributes == INVALID_FILE_ATTRIBUTES && (looked == ERROR_FILE_NOT_FOUND || looked == ERROR_PATH_NOT_FOUND))
        return L"no such file";
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return L"it is a folder, not a program";
    if (error == ERROR_BAD_EXE_FORMAT)
        return L"not a program: " + errorText(error);
    return errorText(error);
}

int launchDisplay(const Options &options, DWORD begun, TargetDisplay *display,
                  const std::function<void()> &whileStarting, HANDLE interrupt)
{
    std::wstring exe = options.exe.empty() ? displayBesideThisProgram() : options.exe;
    HANDLE mapping;
    StartedDisplay *record = prepareRecord(&mapping);
    if (!record)
        return fail(kNoDisplay, L"cannot start " + escaped(exe) + L" where other clients can find it: "
                                    + errorText(GetLastError()));
    PROCESS_INFORMATION process;
    BOOL launched = launchProcess(exe, mapping, &process);
    DWORD error = GetLastError();
    if (launched) {
        record->pid = process.dwProcessId;
        record->threadId = process.dwThreadId;
    } else {
        record->starterPid = 0;  // nothing of this process's to look for
    }
    UnmapViewOfFile(record);
    CloseHandle(mapping);
    if (!launched)
        return fail(kNoDisplay, L"cannot start " + escaped(exe) + L": " + launchFailure(exe, error));
    DWORD launchedTick = GetTickCount();
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    if (whileStarting)
        whileStarting();
    int status = kDone;
    DWORD waited, notEnded;
    switch (awaitWindow(process.hProcess, process.dwProcessId, timeLeft(options.timeoutMs, begun), interrupt,
                        display, launchedTick, &waited, &notEnded)) {
    case WindowWait::kShown:
        break;
    case WindowWait::kEnded:
        status = fail(kNoDisplay, escaped(exe) + L" ended before its window appeared");
        break;
    case WindowWait::kTimedOut:
        status = failNoWindow(escaped(exe), process.dwProcessId, waited, options.timeoutMs, notEnded);
        break;
    case WindowWait::kInterrupted:
        status = kInterrupted;
        break;
    }
    CloseHandle(process.hProcess);
    return status;
}

// A display that another client was starting when it was killed is waited
// for, not started a second time; false when there is none, or it ended
// before its window appeared (the caller starts one then).
bool awaitDisplayBeingStarted(const Options &options, DWORD begun, HANDLE interrupt, TargetDisplay *display,
                              int *status)
{
    DWORD pid;
    HANDLE process = displayBeingStarted(&pid);
    if (!process)
        return false;
    DWORD waitedMs, notEnded;
    WindowWait waited = awaitWindow(process, pid, timeLeft(options.timeoutMs, begun), interrupt, display,
                                    GetTickCount(), &waitedMs, &notEnded);
    CloseHandle(process);
    switch (waited) {
    case WindowWait::kShown:
        *status = kDone;
        return true;
    case WindowWait::kEnded:
        return false;
    case WindowWait::kTimedOut:
        *status = failNoWindow(L"the display that another progressctl started", pid, waitedMs, options.timeoutMs,
                               notEnded);
        return true;
    case WindowWait::kInterrupted:
        break;
    }
    *status = kInterrupted;
    return true;
}

// SYNCHRONIZE and MUTEX_MODIFY_STATE are all a client needs of the mutex.
HANDLE openStartMutex()
{
    return madeWithSessionAccess(SYNCHRONIZE | MUTEX_MODIFY_STATE, false, [](SECURITY_ATTRIBUTES *attributes) {
        return CreateMutexExW(attributes, kStartMutexName, 0, SYNCHRONIZE | MUTEX_MODIFY_STATE);
    });
}

}  // namespace

std::wstring sessionObjectDescriptor(DWORD othersRights)
{
    HANDLE token = nullptr;
    std::wstring user;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        union {
            TOKEN_USER owner;
            BYTE room[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
        } info;
        DWORD size = 0;
        wchar_t *sid = nullptr;
        if (GetTokenInformation(token, TokenUser, &info, sizeof info, &size)
            && ConvertSidToStringSidW(info.owner.User.Sid, &sid)) {
            user = sid;
            LocalFree(sid);
        }
        CloseHandle(token);
    }
    if (user.empty())
        return L"";
    wchar_t rights[16];
    swprintf(rights, 16, L"0x%08lx", (unsigned long)othersRights);
    return L"D:(A;;GA;;;SY)(A;;GA;;;BA)(A;;GA;;;" + user + L")(A;;" + rights + L";;;IU)S:(ML;;NW;;;ME)";
}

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

const char kClientWindowClass[] = "ZivoRizClient";

std::string clientWindowTitle(DWORD displayPid) { return "client of " + std::to_string(displayPid); }

std::vector<DWORD> drivingClients(DWORD displayPid)
{
    std::vector<DWORD> clients;
    for (HWND window : windowsOf(0, kClientWindowClass, clientWindowTitle(displayPid).c_str()))
        if (GetWindowLongPtrA(window, GWLP_USERDATA) == kClientDriving)
            clients.push_back(zivoriz_window_pid(window));
    return clients;
}

DWORD timeLeft(DWORD limitMs, DWORD sinceTick)
{
    DWORD spent = GetTickCount() - sinceTick;
    return spent < limitMs ? limitMs - spent : 0;
}

void readThreadMessages()
{
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE))
        DispatchMessageA(&message);
}

bool postMessageUntil(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, HANDLE interrupt)
{
    DWORD begun = GetTickCount();
    while (!zivoriz_post_message(window, message, wParam, lParam, 0)) {
        if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA || !timeLeft(timeoutMs, begun) || interruptedInPause(interrupt))
            return false;
    }
    return true;
}

DisplayLock::DisplayLock(DWORD timeoutMs, HANDLE interrupt) : mutex_(openStartMutex())
{
    if (!mutex_) {
        error_ = GetLastError();
        return;
    }
    DWORD begun = GetTickCount();
    // Abandoned (a client killed while it held it) is had as any other:
    // what that client left is looked at again under the lock.
    Woken woken = waitUnlessInterrupted(mutex_, timeoutMs, interrupt);
    waitedMs_ = GetTickCount() - begun;
    held_ = woken == Woken::kSignalled;
    interrupted_ = woken == Woken::kInterrupted;
}

DisplayLock::~DisplayLock()
{
    if (held_)
        ReleaseMutex(mutex_);
    if (mutex_)
        CloseHandle(mutex_);
}

int DisplayLock::failNotHeld() const
{
    if (error_)
        return fail(error_ == ERROR_ACCESS_DENIED ? kAccessDenied : kNoDisplay,
                    L"cannot use the start mutex " + std::wstring(kStartMutexName) + L": " + errorText(error_));
    return fail(kTimedOut, L"another progressctl held the start mutex for the " + std::to_wstring(waitedMs_)
                               + L" ms waited");
}

bool lastClientEndsDisplay(DWORD displayPid)
{
    bool ends = false;
    withRecord([&](StartedDisplay *record) { ends = record->pid == displayPid && record->lastClientEnds; });
    return ends;
}

void keepDisplay(DWORD displayPid)
{
    withRecord([&](StartedDisplay *record) {
        if (record->pid == displayPid)
            record->lastClientEnds = 0;
    });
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
        return lock.failNotHeld();
    int status;
    if (!mayLaunch || !runningDisplays(0).empty()) {
        status = findDisplay(options, display);
    } else if (!awaitDisplayBeingStarted(options, begun, interrupt, display, &status)) {
        status = launchDisplay(options, begun, display, whileStarting, interrupt);
        *started = status == kDone;
    }
    if (status == kDone && whileLocked)
        whileLocked(*display, *started);
    return status;
}

// Ended as soon as it can no longer be found: its window gone (its
// process may linger a moment, or be one that goes on, as a stand-in
// display's) or its process ended. Polled: nothing signals the end of
// another process's window.
bool awaitDisplayEnd(const TargetDisplay &display, DWORD timeoutMs, HANDLE interrupt)
{
    DWORD begun = GetTickCount();
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, display.pid);
    Woken woken = Woken::kTimedOut;
    while (woken == Woken::kTimedOut && IsWindow(display.window) && timeLeft(timeoutMs, begun)) {
        if (process)
            woken = waitUnlessInterrupted(process, 1, interrupt);
        else if (interruptedInPause(interrupt))
            woken = Woken::kInterrupted;
    }
    if (process)
        CloseHandle(process);
    return woken == Woken::kSignalled || !IsWindow(display.window);
}

void endDisplay(const Options &options, const TargetDisplay &display, HANDLE interrupt)
{
    DWORD begun = GetTickCount();
    if (!postMessageUntil(display.window, WM_CLOSE, 0, 0, options.timeoutMs, interrupt) && IsWindow(display.window))
        return;
    // Ended before returning, so that the caller's next start finds none.
    awaitDisplayEnd(display, timeLeft(options.timeoutMs, begun), interrupt);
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
