// The platform's floor for the benchmarks: a program that only registers
// a class and creates one hidden window, and on request makes the same
// platform calls as the display on the same progress template, and no more.
#include <windows.h>
#include <commctrl.h>

#include "resource.h"
#include "remote_protocol.h"

#define FLOOR_CLASS "ZIVORIZFLOOR"
#define FLOOR_TITLE "ZivoRizFloor"

static HINSTANCE g_instance;
static HWND g_dialog;

static INT_PTR CALLBACK FloorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)dialog;
    (void)wParam;
    (void)lParam;
    return message == WM_INITDIALOG;
}

/* The status sweep's floor: the same 100 pauses and the same two
   control calls on the same template, and nothing else. */
static void FloorSweep(void)
{
    HWND dialog = CreateDialogParamA(g_instance, MAKEINTRESOURCEA(IDD_PROGRESS), GetDesktopWindow(), FloorDialogProc, 0);
    int percent;

    ShowWindow(dialog, SW_SHOW);
    for (percent = 0; percent < 100; percent++) {
        Sleep(100);
        SetDlgItemTextA(dialog, IDC_PERCENT_TEXT, " 42%");
        SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, (WPARAM)percent, 0);
    }
    DestroyWindow(dialog);
}

static LRESULT CALLBACK FloorWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == ID_CMD_STATUS) {
        FloorSweep();
        return 0;
    }
    if (message == WM_PROGRESS_REMOTE && wParam == PROGRESS_OPEN && !g_dialog) {
        g_dialog = CreateDialogParamA(g_instance, MAKEINTRESOURCEA(IDD_PROGRESS), GetDesktopWindow(),
                                      FloorDialogProc, 0);
        ShowWindow(g_dialog, SW_SHOW);
        return 0;
    }
    if (message == WM_PROGRESS_REMOTE && wParam == PROGRESS_SET) {
        SetDlgItemTextA(g_dialog, IDC_PERCENT_TEXT, " 42%");
        SendDlgItemMessageA(g_dialog, IDC_PROGRESS_BAR, PBM_SETPOS, (WPARAM)lParam, 0);
        return 0;
    }
    if (message == WM_DESTROY)
        PostQuitMessage(0);
    return DefWindowProcA(window, message, wParam, lParam);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand)
{
    WNDCLASSA windowClass = {};
    MSG message;

    (void)previous;
    (void)commandLine;
    (void)showCommand;
    g_instance = instance;
    InitCommonControls();
    windowClass.lpfnWndProc = FloorWindowProc;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = FLOOR_CLASS;
    RegisterClassA(&windowClass);
    CreateWindowExA(0, FLOOR_CLASS, FLOOR_TITLE, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 0, CW_USEDEFAULT, 0, NULL, NULL,
                    instance, NULL);
    while (GetMessageA(&message, NULL, 0, 0) > 0)
        DispatchMessageA(&message);
    return 0;
}
