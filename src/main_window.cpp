/* Start-up, the hidden main window and the message loop. */
#include <windows.h>
#include <commctrl.h>

#include "resource.h"
#include "remote_protocol.h"
#include "zivoriz.h"

#define MAX_LOADSTRING 100

HINSTANCE g_instance;
static char g_windowTitle[MAX_LOADSTRING];
static char g_windowClassName[MAX_LOADSTRING];

static void RegisterMainWindowClass(HINSTANCE instance)
{
    WNDCLASSEXA windowClass;

    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = MainWindowProc;
    windowClass.cbClsExtra = 0;
    windowClass.cbWndExtra = 0;
    windowClass.hInstance = instance;
    windowClass.hIcon = LoadIconA(instance, MAKEINTRESOURCEA(IDI_MAIN_ICON));
    windowClass.hCursor = LoadCursorA(NULL, IDC_ARROW);
    windowClass.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
    windowClass.lpszMenuName = MAKEINTRESOURCEA(IDR_MAIN_MENU);
    windowClass.lpszClassName = g_windowClassName;
    windowClass.hIconSm = LoadIconA(instance, MAKEINTRESOURCEA(IDI_SMALL_ICON));
    RegisterClassExA(&windowClass);
}

/* The window exists only to be found by other programs, so it stays
   hidden whatever show command the process was started with. */
static BOOL CreateMainWindow(HINSTANCE instance, int showCommand)
{
    HWND window;

    (void)showCommand;
    g_instance = instance;
    InitCommonControls();
    window = CreateWindowExA(0, g_windowClassName, g_windowTitle, WS_OVERLAPPEDWINDOW,
                             CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, NULL, NULL, instance, NULL);
    if (!window)
        return FALSE;
    ShowWindow(window, SW_HIDE);
    UpdateWindow(window);
    return TRUE;
}

/* The greeting sits centred at the top of the client area. */
static void PaintGreeting(HWND window, const char *greeting)
{
    PAINTSTRUCT paint;
    RECT client;
    HDC dc;

    dc = BeginPaint(window, &paint);
    GetClientRect(window, &client);
    DrawTextA(dc, greeting, lstrlenA(greeting), &client, DT_CENTER);
    EndPaint(window, &paint);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    char greeting[MAX_LOADSTRING];

    LoadStringA(g_instance, IDS_GREETING, greeting, MAX_LOADSTRING);
    switch (message) {
    case WM_COMMAND:
        return HandleMenuCommand(window, wParam, lParam);
    case WM_PROGRESS_REMOTE:
        return HandleRemoteRequest(wParam, lParam);
    case WM_PAINT:
        PaintGreeting(window, greeting);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcA(window, message, wParam, lParam);
    }
}

/* Accelerators go to the window the key was meant for, so a key
   pressed in a progress window never reaches the main window. */
static int RunMessageLoop(HACCEL accelerators)
{
    MSG message;

    while (GetMessageA(&message, NULL, 0, 0)) {
        if (TranslateAcceleratorA(message.hwnd, accelerators, &message))
            continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return (int)message.wParam;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previousInstance, LPSTR commandLine, int showCommand)
{
    HACCEL accelerators;

    (void)previousInstance;
    (void)commandLine;
    LoadStringA(instance, IDS_WINDOW_TITLE, g_windowTitle, MAX_LOADSTRING);
    LoadStringA(instance, IDS_WINDOW_CLASS, g_windowClassName, MAX_LOADSTRING);
    RegisterMainWindowClass(instance);
    if (!CreateMainWindow(instance, showCommand))
        return 0;
    accelerators = LoadAcceleratorsA(instance, MAKEINTRESOURCEA(IDR_MAIN_ACCELERATORS));
    return RunMessageLoop(accelerators);
}
