#include "display_access.h"

#include "exit_codes.h"
#include "message_waits.h"
#include "output.h"
#include "waiting.h"
#include "zivoriz_client.h"

std::wstring processName(DWORD pid) { return L"process " + std::to_wstring(pid); }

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

bool postMessageUntil(HWND window, UINT message, WPARAM wParam, LPARAM lParam, DWORD timeoutMs, HANDLE interrupt)
{
    DWORD begun = GetTickCount();
    while (!zivoriz_post_message(window, message, wParam, lParam, 0)) {
        if (GetLastError() != ERROR_NOT_ENOUGH_QUOTA || !timeLeft(timeoutMs, begun) || interruptedInPause(interrupt))
            return false;
    }
    return true;
}

int findDisplay(DWORD pid, TargetDisplay *display)
{
    std::vector<HWND> displays = runningDisplays(pid);
    if (displays.empty())
        return failNoDisplay(pid);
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

void endDisplay(DWORD timeoutMs, const TargetDisplay &display, HANDLE interrupt)
{
    DWORD begun = GetTickCount();
    if (!postMessageUntil(display.window, WM_CLOSE, 0, 0, timeoutMs, interrupt) && IsWindow(display.window))
        return;
    // Ended before returning, so that the caller's next start finds none.
    awaitDisplayEnd(display, timeLeft(timeoutMs, begun), interrupt);
}

int failDisplayEnded(const TargetDisplay &display)
{
    return fail(kNoDisplay, L"the display running as " + processName(display.pid) + L" ended");
}

int deliveryFailed(const Delivery &how, const TargetDisplay &display, DWORD error)
{
    // Under Wine a send to a display killed meanwhile fails with
    // ERROR_ACCESS_DENIED: an ended display is recognised first.
    if (error == ERROR_INVALID_WINDOW_HANDLE || displayEnded(display))
        return failDisplayEnded(display);
    std::wstring who = L"the display running as " + processName(display.pid);
    std::wstring timeout = std::to_wstring(how.timeoutMs) + L" ms";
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
    if (how.sync)  // a timeout that the platform reports without its error code
        return fail(kTimedOut, who + L" did not answer within " + timeout);
    return fail(kNoDisplay, L"cannot reach " + who + L": " + errorText(error));
}

int deliver(const Delivery &how, const TargetDisplay &display, UINT message, WPARAM wParam, LPARAM lParam)
{
    BOOL delivered = how.sync
        ? zivoriz_send_message(display.window, message, wParam, lParam, how.timeoutMs, nullptr)
        : zivoriz_post_message(display.window, message, wParam, lParam, how.timeoutMs);
    return delivered ? kDone : deliveryFailed(how, display, GetLastError());
}

int deliverRequest(const Delivery &how, const TargetDisplay &display, WPARAM code, LPARAM percent)
{
    return deliver(how, display, WM_PROGRESS_REMOTE, code, percent);
}

AsyncSendFunction asyncSendFunction = nullptr;

int sendRequestAsync(const Delivery &how, const TargetDisplay &display, WPARAM code, LPARAM percent,
                     SENDASYNCPROC onAnswer, ULONG_PTR context)
{
    AsyncSendFunction send = asyncSendFunction ? asyncSendFunction : SendMessageCallbackA;
    if (send(display.window, WM_PROGRESS_REMOTE, code, percent, onAnswer, context))
        return kDone;
    return deliveryFailed(how, display, GetLastError());
}
