/* The modeless progress window: a label, a percentage text and a bar. */
#include <windows.h>
#include <commctrl.h>
#include <stdio.h>

#include "resource.h"
#include "zivoriz.h"

/* Half the size difference, counted from the screen's origin; signed
   division truncates toward zero, so an oversized window gets a
   negative coordinate. */
static void CentreTopmostOnDesktop(HWND window, HWND desktop)
{
    RECT desktopRect;
    RECT windowRect;
    LONG x;
    LONG y;

    GetWindowRect(desktop, &desktopRect);
    GetWindowRect(window, &windowRect);
    x = ((desktopRect.right - desktopRect.left) - (windowRect.right - windowRect.left)) / 2;
    y = ((desktopRect.bottom - desktopRect.top) - (windowRect.bottom - windowRect.top)) / 2;
    SetWindowPos(window, HWND_TOPMOST, x, y, 0, 0, SWP_NOSIZE);
}

/* The desktop is the parent, so the window is top-level and outlives
   the main window. */
HWND OpenProgressWindow(void)
{
    HWND desktop;
    HWND window;

    desktop = GetDesktopWindow();
    window = CreateDialogParamA(g_instance, MAKEINTRESOURCEA(IDD_PROGRESS), desktop,
                                ProgressWindowProc, 0);
    if (!window)
        return NULL;
    CentreTopmostOnDesktop(window, desktop);
    ShowWindow(window, SW_SHOW);
    UpdateWindow(window);
    return window;
}

/* The caller's value goes unchanged into the text and the bar: no
   clamping. "%3d%%" needs at most 13 bytes, for INT_MIN. */
void ShowProgressPercent(HWND window, int percent)
{
    char text[16];

    snprintf(text, sizeof text, "%3d%%", percent);
    SetDlgItemTextA(window, IDC_PERCENT_TEXT, text);
    SendDlgItemMessageA(window, IDC_PROGRESS_BAR, PBM_SETPOS, (WPARAM)percent, 0);
}

void CloseProgressWindow(HWND window)
{
    DestroyWindow(window);
}

/* Acts on no command and no close request: only its opener closes it. */
INT_PTR CALLBACK ProgressWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    (void)wParam;
    (void)lParam;
    if (message != WM_INITDIALOG)
        return FALSE;
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
    SendDlgItemMessageA(dialog, IDC_PROGRESS_BAR, PBM_SETPOS, 0, 0);
    SetDlgItemTextA(dialog, IDC_PERCENT_TEXT, "0%");
    return TRUE;
}
