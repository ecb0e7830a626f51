// A display that takes its time to come up: it waits for the milliseconds
// in ZIVORIZ_LATE_DISPLAY_MS before its window can be found, then writes
// each request it gets to the file named by ZIVORIZ_LATE_DISPLAY_LOG, a
// line each ("open", "set 10", "close"). It ends on WM_CLOSE.
#include <windows.h>

#include <cstdio>
#include <cstdlib>

#include "zivoriz_client.h"

namespace {

void logRequest(WPARAM code, LPARAM percent)
{
    const char *path = std::getenv("ZIVORIZ_LATE_DISPLAY_LOG");
    FILE *log = path ? std::fopen(path, "a") : nullptr;
    if (!log)
        return;
    if (code == PROGRESS_SET)
        std::fprintf(log, "set %ld\n", (long)percent);
    else
        std::fprintf(log, "%s\n", code == PROGRESS_OPEN ? "open" : code == PROGRESS_CLOSE ? "close" : "other");
    std::fclose(log);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_PROGRESS_REMOTE:
        logRequest(wParam, lParam);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    const char *delay = std::getenv("ZIVORIZ_LATE_DISPLAY_MS");
    Sleep(delay ? std::atoi(delay) : 1000);
    WNDCLASSA windowClass = {};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = ZIVORIZ_WINDOW_CLASS;
    RegisterClassA(&windowClass);
    CreateWindowExA(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                    nullptr, instance, nullptr);
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
