// The progress window's operations called directly, in a test program
// built from the program's own sources but without its resources.
#include "display_fixture.h"
#include "resource.h"
#include "zivoriz.h"

namespace {

HMODULE programResources()
{
    static HMODULE module =
        LoadLibraryExA(builtProgram("ZivoRiz.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ok(module != nullptr, "ZivoRiz.exe's resources load");
    return module;
}

std::vector<HWND> ownProgressWindows()
{
    ZivorizWindowList list;
    zivoriz_find_progress_windows(GetCurrentProcessId(), &list);
    return std::vector<HWND>(list.windows, list.windows + list.stored);
}

// This module lacks the template, so creation fails for real. A window
// made from the real template stands beside it: what is done with the
// null handle must not reach that window.
void test_failed_creation()
{
    g_instance = programResources();
    HWND bystander = OpenProgressWindow();
    ok(bystander != nullptr, "a window from the real template opened");

    g_instance = GetModuleHandleA(nullptr);
    HWND window = OpenProgressWindow();
    ok(window == nullptr, "OpenProgressWindow gives null without its template, not %p", (void *)window);
    ShowProgressPercent(nullptr, 50);
    CloseProgressWindow(nullptr);
    ok(ownProgressWindows().size() == 1 && percentText(bystander) == "0%",
       "showing and closing a null handle leave the other window alone");

    ok(HandleRemoteRequest(PROGRESS_OPEN, 0) == 0, "a failed open answers 0");
    ok(HandleRemoteRequest(PROGRESS_SET, 5) == 0 && HandleRemoteRequest(PROGRESS_CLOSE, 0) == 0,
       "set and close after the failed open answer 0");
    ok(ownProgressWindows().size() == 1 && percentText(bystander) == "0%",
       "and leave the other window as it was: \"%s\"", percentText(bystander).c_str());
    CloseProgressWindow(bystander);

    g_instance = programResources();
    HandleRemoteRequest(PROGRESS_OPEN, 0);
    std::vector<HWND> windows = ownProgressWindows();
    ok(windows.size() == 1, "a later open tries again and succeeds: %u windows", (unsigned)windows.size());
    HandleRemoteRequest(PROGRESS_SET, 5);
    ok(windows.size() == 1 && percentText(windows[0]) == "  5%", "the state is Window open: a set shows");
    HandleRemoteRequest(PROGRESS_CLOSE, 0);
    ok(ownProgressWindows().empty(), "and a close closes");
}

// Two windows at once, as the sweep opens one over the remote window.
void test_windows_are_independent()
{
    g_instance = programResources();
    HWND first = OpenProgressWindow();
    HWND second = OpenProgressWindow();
    ok(first && second && first != second, "two separate windows");
    RECT a, b;
    GetWindowRect(first, &a);
    GetWindowRect(second, &b);
    ok(EqualRect(&a, &b), "same size and place");
    ShowProgressPercent(second, 80);
    ok(percentText(first) == "0%" && percentText(second) == " 80%", "updating one leaves the other");
    CloseProgressWindow(second);
    ok(IsWindow(first) && !IsWindow(second), "closing one leaves the other");
    CloseProgressWindow(first);
}

void test_remote_window_outlives_main_window()
{
    g_instance = programResources();
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = "ZivoRizInProcessTest";
    RegisterClassExA(&windowClass);
    HWND main = CreateWindowExA(0, windowClass.lpszClassName, "", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
    ok(main != nullptr, "a window with the main window procedure");
    SendMessageA(main, WM_PROGRESS_REMOTE, PROGRESS_OPEN, 0);
    std::vector<HWND> windows = ownProgressWindows();
    ok(windows.size() == 1, "the remote window opened");
    DestroyWindow(main);
    ok(windows.size() == 1 && IsWindow(windows[0]) && IsWindowVisible(windows[0]),
       "the remote window stays on screen after the main window is destroyed");
    MSG message;
    ok(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE) && message.wParam == 0,
       "destroying the main window posted WM_QUIT with 0");
    HandleRemoteRequest(PROGRESS_CLOSE, 0);
}

// Without its window the sweep still takes its ten seconds and answers 0.
void test_sweep_on_null_handle()
{
    g_instance = GetModuleHandleA(nullptr);
    DWORD start = GetTickCount();
    LRESULT result = HandleMenuCommand(nullptr, ID_CMD_STATUS, 0);
    DWORD elapsed = GetTickCount() - start;
    ok(result == 0, "the sweep answers 0, not %ld", (long)result);
    ok(elapsed >= 9500 && elapsed < 14000, "it still makes its hundred pauses: %lu ms", (unsigned long)elapsed);
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"failed_creation", test_failed_creation},
        {"windows_are_independent", test_windows_are_independent},
        {"remote_window_outlives_main_window", test_remote_window_outlives_main_window},
        {"sweep_on_null_handle", test_sweep_on_null_handle},
    });
}
