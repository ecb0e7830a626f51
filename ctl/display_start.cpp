#include "display_start.h"

#include <tlhelp32.h>

#include <vector>

#include "exit_codes.h"
#include "output.h"
#include "start_mutex.h"
#include "waiting.h"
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

int launchDisplay(const WantedDisplay &wanted, DWORD begun, TargetDisplay *display,
                  const std::function<void()> &whileStarting, HANDLE interrupt)
{
    std::wstring exe = wanted.exe.empty() ? displayBesideThisProgram() : wanted.exe;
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
    switch (awaitWindow(process.hProcess, process.dwProcessId, timeLeft(wanted.timeoutMs, begun), interrupt,
                        display, launchedTick, &waited, &notEnded)) {
    case WindowWait::kShown:
        break;
    case WindowWait::kEnded:
        status = fail(kNoDisplay, escaped(exe) + L" ended before its window appeared");
        break;
    case WindowWait::kTimedOut:
        status = failNoWindow(escaped(exe), process.dwProcessId, waited, wanted.timeoutMs, notEnded);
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
bool awaitDisplayBeingStarted(const WantedDisplay &wanted, DWORD begun, HANDLE interrupt, TargetDisplay *display,
                              int *status)
{
    DWORD pid;
    HANDLE process = displayBeingStarted(&pid);
    if (!process)
        return false;
    DWORD waitedMs, notEnded;
    WindowWait waited = awaitWindow(process, pid, timeLeft(wanted.timeoutMs, begun), interrupt, display,
                                    GetTickCount(), &waitedMs, &notEnded);
    CloseHandle(process);
    switch (waited) {
    case WindowWait::kShown:
        *status = kDone;
        return true;
    case WindowWait::kEnded:
        return false;
    case WindowWait::kTimedOut:
        *status = failNoWindow(L"the display that another progressctl started", pid, waitedMs, wanted.timeoutMs,
                               notEnded);
        return true;
    case WindowWait::kInterrupted:
        break;
    }
    *status = kInterrupted;
    return true;
}

}  // namespace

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

int acquireDisplay(const WantedDisplay &wanted, bool mayStart, TargetDisplay *display, bool *started,
                   const std::function<void()> &whileStarting,
                   const std::function<void(const TargetDisplay &, bool started)> &whileLocked, HANDLE interrupt)
{
    *started = false;
    bool mayLaunch = mayStart && !wanted.pid;
    if (!mayLaunch && !whileLocked)
        return findDisplay(wanted.pid, display);
    // Callers that start together must end with one display, not one each.
    DWORD begun = GetTickCount();
    DisplayLock lock(wanted.timeoutMs, interrupt);
    if (lock.interrupted())
        return kInterrupted;
    if (!lock.held())
        return lock.failNotHeld();
    int status;
    if (!mayLaunch || !runningDisplays(0).empty()) {
        status = findDisplay(wanted.pid, display);
    } else if (!awaitDisplayBeingStarted(wanted, begun, interrupt, display, &status)) {
        status = launchDisplay(wanted, begun, display, whileStarting, interrupt);
        *started = status == kDone;
    }
    if (status == kDone && whileLocked)
        whileLocked(*display, *started);
    return status;
}
