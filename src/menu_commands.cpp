/* File > Exit, File > Status..., Help > About ... */
#include <windows.h>

#include "resource.h"
#include "zivoriz.h"

#define SWEEP_STEPS     100
#define SWEEP_PAUSE_MS  100

/* A ten-second demonstration that holds the thread on purpose: requests
   from other programs wait until it ends. It stops at 99, never 100. */
static void RunStatusSweep(void)
{
    HWND window;
    int percent;

    window = OpenProgressWindow();
    for (percent = 0; percent < SWEEP_STEPS; percent++) {
        Sleep(SWEEP_PAUSE_MS);
        ShowProgressPercent(window, percent);
    }
    CloseProgressWindow(window);
}

/* Only the command number counts; what the program does not know goes
   to the default handling untouched. */
LRESULT HandleMenuCommand(HWND mainWindow, WPARAM wParam, LPARAM lParam)
{
    switch (LOWORD(wParam)) {
    case ID_CMD_ABOUT:
        DialogBoxParamA(g_instance, MAKEINTRESOURCEA(IDD_ABOUT), mainWindow, AboutBoxProc, 0);
        return 0;
    case ID_CMD_EXIT:
        DestroyWindow(mainWindow);
        return 0;
    case ID_CMD_STATUS:
        RunStatusSweep();
        return 0;
    default:
        return DefWindowProcA(mainWindow, WM_COMMAND, wParam, lParam);
    }
}

INT_PTR CALLBACK AboutBoxProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    WORD command;

    (void)lParam;
    switch (message) {
    case WM_INITDIALOG:
        return TRUE;
    case WM_COMMAND:
        command = LOWORD(wParam);
        if (command != IDOK && command != IDCANCEL)
            return FALSE;
        EndDialog(dialog, command);
        return TRUE;
    default:
        return FALSE;
    }
}
