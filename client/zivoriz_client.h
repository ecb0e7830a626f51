/* zivoriz_client.h: find a running ZivoRiz display and drive it.
   Header-only and C-compatible; link with user32.

   The display is a hidden top-level window of class "ZIVORIZ" titled
   "ZivoRiz"; several copies may run, so callers that started one should
   address it by process id. */
#ifndef ZIVORIZ_CLIENT_H
#define ZIVORIZ_CLIENT_H

#include <windows.h>
#include <commctrl.h>

#include "remote_protocol.h"

/* inline came with C99 and C++; C89 compilers have their own spelling, and
   a static function that is not inline would be warned about where unused. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#define ZIVORIZ_INLINE inline
#elif defined(__GNUC__)
#define ZIVORIZ_INLINE __inline__
#elif defined(_MSC_VER)
#define ZIVORIZ_INLINE __inline
#else
#define ZIVORIZ_INLINE
#endif

typedef struct ZivorizWindowList {
    HWND windows[64];
    int stored;                     /* the windows[] entries filled: index below this */
    int count;                      /* all windows found; beyond 64 they are counted, not stored */
    DWORD pid;                      /* 0: any process */
    const char *className;
    const char *title;
} ZivorizWindowList;

static ZIVORIZ_INLINE BOOL CALLBACK zivoriz_collect_window(HWND window, LPARAM context)
{
    ZivorizWindowList *list = (ZivorizWindowList *)context;
    char text[64];
    DWORD pid = 0;

    GetWindowThreadProcessId(window, &pid);
    if (list->pid && pid != list->pid)
        return TRUE;
    if (!GetClassNameA(window, text, sizeof text) || lstrcmpA(text, list->className) != 0)
        return TRUE;
    if (pid == GetCurrentProcessId()) {
        /* GetWindowText would send WM_GETTEXT to a window of this process
           and wait for its thread, which may itself be waiting for the
           caller: the stored text is read without a message instead. */
        WCHAR wide[64];
        if (!InternalGetWindowText(window, wide, 64)
            || !WideCharToMultiByte(CP_ACP, 0, wide, -1, text, sizeof text, NULL, NULL))
            text[0] = 0;
    } else {
        GetWindowTextA(window, text, sizeof text);
    }
    if (lstrcmpA(text, list->title) != 0)
        return TRUE;
    if (list->stored < (int)(sizeof list->windows / sizeof list->windows[0]))
        list->windows[list->stored++] = window;
    list->count++;
    return TRUE;
}

/* Top-level windows of a class and title, of one process (pid) or all
   (pid 0), in z-order, topmost first. */
static ZIVORIZ_INLINE int zivoriz_find_windows(DWORD pid, const char *className, const char *title,
                                ZivorizWindowList *list)
{
    list->stored = list->count = 0;
    list->pid = pid;
    list->className = className;
    list->title = title;
    EnumWindows(zivoriz_collect_window, (LPARAM)list);
    return list->count;
}

/* The display of process pid, or of any process for pid 0; NULL if none. */
static ZIVORIZ_INLINE HWND zivoriz_find_display(DWORD pid)
{
    ZivorizWindowList list;
    zivoriz_find_windows(pid, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &list);
    return list.stored ? list.windows[0] : (HWND)0;
}

/* Progress windows that a display process has open, topmost first. */
static ZIVORIZ_INLINE int zivoriz_find_progress_windows(DWORD pid, ZivorizWindowList *list)
{
    return zivoriz_find_windows(pid, "#32770", ZIVORIZ_PROGRESS_CAPTION, list);
}

static ZIVORIZ_INLINE DWORD zivoriz_window_pid(HWND window)
{
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    return pid;
}

/* Posts and sends go through these pointers so that tests can make them
   fail as Windows can (a full queue, a window gone, a refusal by the
   integrity levels). NULL means the platform's own. selectany keeps one
   copy for the whole program, so a test that replaces one replaces it
   for every caller. */
typedef BOOL (WINAPI *ZivorizPostFunction)(HWND, UINT, WPARAM, LPARAM);
typedef LRESULT (WINAPI *ZivorizSendFunction)(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR);
__declspec(selectany) ZivorizPostFunction zivoriz_post_function = NULL;
__declspec(selectany) ZivorizSendFunction zivoriz_send_function = NULL;

/* Posts a message. Windows caps a thread's posted queue (10,000 by
   default) and then refuses posts with ERROR_NOT_ENOUGH_QUOTA; such a
   refusal is retried for at most retryMs while the display drains its
   queue. FALSE, with the last error set, if the post did not get through:
   ERROR_NOT_ENOUGH_QUOTA (the queue stayed full), ERROR_INVALID_WINDOW_HANDLE
   (the window is gone) or ERROR_ACCESS_DENIED (the display runs at a higher
   integrity level). */
static ZIVORIZ_INLINE BOOL zivoriz_post_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD retryMs)
{
    ZivorizPostFunction post = zivoriz_post_function ? zivoriz_post_function : PostMessageA;
    DWORD start = GetTickCount();
    for (;;) {
        if (post(window, message, wParam, lParam))
            return TRUE;
        if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA || GetTickCount() - start >= retryMs)
            return FALSE;
        Sleep(1);
        SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    }
}

/* Queues a request; waits only while a full queue refuses it. */
static ZIVORIZ_INLINE BOOL zivoriz_post(HWND display, WPARAM code, LPARAM percent, DWORD retryMs)
{
    return zivoriz_post_message(display, WM_PROGRESS_REMOTE, code, percent, retryMs);
}

/* Sends any message and waits at most timeoutMs (at least 1) for the
   answer. FALSE, with the last error set, if it did not get through:
   ERROR_TIMEOUT (no answer in time), ERROR_INVALID_WINDOW_HANDLE (the
   window is gone) or ERROR_ACCESS_DENIED (a higher integrity level). */
static ZIVORIZ_INLINE BOOL zivoriz_send_message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT timeoutMs,
                                        LRESULT *result)
{
    ZivorizSendFunction send = zivoriz_send_function ? zivoriz_send_function : SendMessageTimeoutA;
    DWORD_PTR answer = 0;
    /* ERRORONEXIT: a display that ends mid-request fails the call at once. */
    if (!send(window, message, wParam, lParam, SMTO_NORMAL | SMTO_ERRORONEXIT, timeoutMs ? timeoutMs : 1, &answer))
        return FALSE;
    if (result)
        *result = (LRESULT)answer;
    return TRUE;
}

/* Sends a request and waits until the display has handled it. */
static ZIVORIZ_INLINE BOOL zivoriz_send(HWND display, WPARAM code, LPARAM percent, UINT timeoutMs, LRESULT *result)
{
    return zivoriz_send_message(display, WM_PROGRESS_REMOTE, code, percent, timeoutMs, result);
}

/* Sends one of the menu commands as WM_COMMAND. */
static ZIVORIZ_INLINE BOOL zivoriz_send_command(HWND display, WPARAM wParam, UINT timeoutMs, LRESULT *result)
{
    return zivoriz_send_message(display, WM_COMMAND, wParam, 0, timeoutMs, result);
}

/* Posts one of the menu commands. */
static ZIVORIZ_INLINE BOOL zivoriz_post_command(HWND display, WPARAM wParam, DWORD retryMs)
{
    return zivoriz_post_message(display, WM_COMMAND, wParam, 0, retryMs);
}

/* The percentage text of a progress window, read without a message to
   the display's thread where the system keeps the text of a static
   control, so it works while the display is busy. The documentation does
   not promise that for a control of another process: when it gives
   nothing, the control is asked with WM_GETTEXT, waiting at most 200 ms. */
static ZIVORIZ_INLINE BOOL zivoriz_read_percent_text(HWND progress, char *text, int size)
{
    HWND control = GetDlgItem(progress, ZIVORIZ_PERCENT_TEXT_ID);
    text[0] = 0;
    if (!control)
        return FALSE;
    if (!GetWindowTextA(control, text, size) && !zivoriz_send_message(control, WM_GETTEXT, (WPARAM)size,
                                                                       (LPARAM)text, 200, NULL))
        text[0] = 0;
    return TRUE;
}

/* The bar's position. The bar keeps it in the display's memory, so this
   asks the bar and waits at most timeoutMs: FALSE while the display is
   busy (in its status sweep, say). */
static ZIVORIZ_INLINE BOOL zivoriz_read_bar_position(HWND progress, UINT timeoutMs, int *position)
{
    LRESULT answer = 0;
    HWND bar = GetDlgItem(progress, ZIVORIZ_PROGRESS_BAR_ID);
    if (!bar || !zivoriz_send_message(bar, PBM_GETPOS, 0, 0, timeoutMs, &answer))
        return FALSE;
    *position = (int)answer;
    return TRUE;
}

/* Makes the list of one attribute at storage (room bytes, aligned as
   ULONGLONG) say that a process created with it inherits, of its
   creator's inheritable handles, those count in handles and no other.
   Returns the list, to be passed in STARTUPINFOEX and deleted with
   DeleteProcThreadAttributeList after CreateProcess; NULL, the error set,
   when it could not be made. */
static ZIVORIZ_INLINE LPPROC_THREAD_ATTRIBUTE_LIST zivoriz_inherit_only(void *storage, SIZE_T room, HANDLE *handles,
                                                                int count)
{
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = (LPPROC_THREAD_ATTRIBUTE_LIST)storage;
    SIZE_T size = room;

    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
        return NULL;
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles,
                                   count * sizeof(HANDLE), NULL, NULL)) {
        DeleteProcThreadAttributeList(attributes);
        return NULL;
    }
    return attributes;
}

/* Starts a program with an optional command-line tail and show command
   (-1: none given), without waiting for it; FALSE if it did not start.
   Paths are UTF-16, so any folder works. The program gets no standard
   streams: under Wine it would otherwise hold on to its starter's, and a
   pipe such as "progressctl start | cat" would stay open until the
   display ends. It runs in its own folder: a process holds its current
   folder open, and the caller's could not be removed or renamed while it
   runs. And in a process group of its own: under Wine a terminal's Ctrl+C
   reaches the whole group it was started in (on Windows it has no
   console, so nothing changes there). creationFlags are added to
   CreateProcess's own (CREATE_SUSPENDED, CREATE_BREAKAWAY_FROM_JOB). Of
   the caller's handles, the program inherits the inheritable ones listed
   in inherited (at most ZIVORIZ_MAX_INHERITED) and no other. */
#define ZIVORIZ_MAX_INHERITED 7
static ZIVORIZ_INLINE BOOL zivoriz_launch_program_inheriting_w(const wchar_t *exePath, const wchar_t *arguments,
                                                       int showCommand, DWORD creationFlags,
                                                       const HANDLE *inherited, int inheritedCount,
                                                       PROCESS_INFORMATION *process)
{
    wchar_t commandLine[32768];  /* CreateProcess's own limit */
    STARTUPINFOEXW startup;
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, NULL, TRUE};
    ULONGLONG attributeStorage[16];  /* room for a list of one attribute, aligned */
    LPPROC_THREAD_ATTRIBUTE_LIST attributes = NULL;
    HANDLE handleList[1 + ZIVORIZ_MAX_INHERITED];
    wchar_t folder[MAX_PATH];  /* a current folder cannot be longer */
    wchar_t *fileName = NULL;
    DWORD folderLength;
    DWORD error;
    HANDLE nothing;
    BOOL started;
    int i;

    ZeroMemory(process, sizeof *process);
    if (!arguments)
        arguments = L"";
    if (inheritedCount < 0 || inheritedCount > ZIVORIZ_MAX_INHERITED || (inheritedCount && !inherited)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lstrlenW(exePath) + lstrlenW(arguments) + 4 > (int)(sizeof commandLine / sizeof commandLine[0])) {
        SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return FALSE;
    }
    lstrcpyW(commandLine, L"\"");
    lstrcatW(commandLine, exePath);
    lstrcatW(commandLine, *arguments ? L"\" " : L"\"");
    lstrcatW(commandLine, arguments);

    ZeroMemory(&startup, sizeof startup);
    startup.StartupInfo.cb = sizeof startup;
    if (showCommand >= 0) {
        startup.StartupInfo.dwFlags = STARTF_USESHOWWINDOW;
        startup.StartupInfo.wShowWindow = (WORD)showCommand;
    }
    /* Standard handles must be inheritable; the attribute list lets the
       program inherit the NUL handle and the listed ones, nothing else of
       its starter's. */
    nothing = CreateFileA("NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                          OPEN_EXISTING, 0, NULL);
    handleList[0] = nothing;
    for (i = 0; i < inheritedCount; i++)
        handleList[1 + i] = inherited[i];
    if (nothing != INVALID_HANDLE_VALUE)
        attributes = zivoriz_inherit_only(attributeStorage, sizeof attributeStorage, handleList, 1 + inheritedCount);
    if (attributes) {
        startup.lpAttributeList = attributes;
        startup.StartupInfo.dwFlags |= STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = startup.StartupInfo.hStdOutput = startup.StartupInfo.hStdError = nothing;
    }
    if (inheritedCount && !startup.lpAttributeList) {
        /* Without the list the listed handles would not reach the program,
           or every inheritable handle would. */
        error = GetLastError();
        if (nothing != INVALID_HANDLE_VALUE)
            CloseHandle(nothing);
        SetLastError(error ? error : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    folderLength = GetFullPathNameW(exePath, MAX_PATH, folder, &fileName);
    if (folderLength && folderLength < MAX_PATH && fileName)
        *fileName = 0;
    started = CreateProcessW(exePath, commandLine, NULL, NULL, startup.lpAttributeList != NULL,
                             EXTENDED_STARTUPINFO_PRESENT | CREATE_NEW_PROCESS_GROUP | creationFlags, NULL,
                             folderLength && folderLength < MAX_PATH && fileName ? folder : NULL,
                             &startup.StartupInfo, process);
    error = GetLastError();
    if (startup.lpAttributeList)
        DeleteProcThreadAttributeList(attributes);
    if (nothing != INVALID_HANDLE_VALUE)
        CloseHandle(nothing);
    SetLastError(error);
    return started;
}

static ZIVORIZ_INLINE BOOL zivoriz_launch_program_ex_w(const wchar_t *exePath, const wchar_t *arguments, int showCommand,
                                               DWORD creationFlags, PROCESS_INFORMATION *process)
{
    return zivoriz_launch_program_inheriting_w(exePath, arguments, showCommand, creationFlags, NULL, 0, process);
}

static ZIVORIZ_INLINE BOOL zivoriz_launch_program_w(const wchar_t *exePath, const wchar_t *arguments, int showCommand,
                                            PROCESS_INFORMATION *process)
{
    return zivoriz_launch_program_ex_w(exePath, arguments, showCommand, 0, process);
}

/* Waits, at most timeoutMs, until a program's top-level window of that
   class and title can be found; NULL if the program ends first, the time
   runs out, or stopEvent (if not NULL) is signalled, which sets *stopped
   (if not NULL). Polled every millisecond: nothing signals a window's
   creation to another process. */
static ZIVORIZ_INLINE HWND zivoriz_wait_for_window_or_event(HANDLE process, DWORD pid, const char *className,
                                                    const char *title, DWORD timeoutMs, HANDLE stopEvent,
                                                    BOOL *stopped)
{
    ZivorizWindowList found;
    HANDLE handles[2];
    DWORD count = 0;
    DWORD start = GetTickCount();
    DWORD woken;

    handles[count++] = process;
    if (stopEvent)
        handles[count++] = stopEvent;
    if (stopped)
        *stopped = FALSE;
    for (;;) {
        if (zivoriz_find_windows(pid, className, title, &found))
            return found.windows[0];
        woken = WaitForMultipleObjects(count, handles, FALSE, 1);
        if (woken == WAIT_OBJECT_0)
            return (HWND)0;
        if (woken == WAIT_OBJECT_0 + 1) {
            if (stopped)
                *stopped = TRUE;
            return (HWND)0;
        }
        if (GetTickCount() - start > timeoutMs)
            return (HWND)0;
    }
}

/* Waits, at most timeoutMs, until a started program's top-level window of
   that class and title can be found; NULL if the program ends first or
   the time runs out. */
static ZIVORIZ_INLINE HWND zivoriz_wait_for_window(const PROCESS_INFORMATION *process, const char *className,
                                           const char *title, DWORD timeoutMs)
{
    return zivoriz_wait_for_window_or_event(process->hProcess, process->dwProcessId, className, title, timeoutMs,
                                            NULL, NULL);
}

/* Both: starts a program and waits for its window. Returns the window, or
   NULL if it failed to start or appear; the process is in *process either
   way when it started. */
static ZIVORIZ_INLINE HWND zivoriz_start_program_w(const wchar_t *exePath, const wchar_t *arguments, int showCommand,
                                           const char *className, const char *title, DWORD timeoutMs,
                                           PROCESS_INFORMATION *process)
{
    if (!zivoriz_launch_program_w(exePath, arguments, showCommand, process))
        return (HWND)0;
    return zivoriz_wait_for_window(process, className, title, timeoutMs);
}

/* The same for paths in the ANSI code page. */
static ZIVORIZ_INLINE HWND zivoriz_start_program(const char *exePath, const char *arguments, int showCommand,
                                         const char *className, const char *title, DWORD timeoutMs,
                                         PROCESS_INFORMATION *process)
{
    wchar_t exeW[4096], argumentsW[4096];

    ZeroMemory(process, sizeof *process);
    if (!MultiByteToWideChar(CP_ACP, 0, exePath, -1, exeW, 4096)
        || !MultiByteToWideChar(CP_ACP, 0, arguments ? arguments : "", -1, argumentsW, 4096))
        return (HWND)0;
    return zivoriz_start_program_w(exeW, argumentsW, showCommand, className, title, timeoutMs, process);
}

/* Starts a display and waits until its window can be found. */
static ZIVORIZ_INLINE HWND zivoriz_start_w(const wchar_t *exePath, const wchar_t *arguments, int showCommand,
                                   DWORD timeoutMs, PROCESS_INFORMATION *process)
{
    return zivoriz_start_program_w(exePath, arguments, showCommand, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE,
                                   timeoutMs, process);
}

static ZIVORIZ_INLINE HWND zivoriz_start(const char *exePath, const char *arguments, int showCommand, DWORD timeoutMs,
                                 PROCESS_INFORMATION *process)
{
    return zivoriz_start_program(exePath, arguments, showCommand, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE,
                                 timeoutMs, process);
}

#endif
