/* Other programs drive one progress window through WM_PROGRESS_REMOTE. */
#include <windows.h>

#include "remote_protocol.h"
#include "zivoriz.h"

/* Null: no window. Only the PROGRESS_CLOSE below destroys the window it
   names; no other thread can, and the window ignores close requests. */
static HWND g_remoteProgressWindow;

LRESULT HandleRemoteRequest(WPARAM code, LPARAM percent)
{
    if (!g_remoteProgressWindow) {
        if (code == PROGRESS_OPEN)
            g_remoteProgressWindow = OpenProgressWindow();
        return 0;
    }
    switch (code) {
    case PROGRESS_CLOSE:
        CloseProgressWindow(g_remoteProgressWindow);
        g_remoteProgressWindow = NULL;
        break;
    case PROGRESS_SET:
        ShowProgressPercent(g_remoteProgressWindow, (int)percent);
        break;
    default:
        break;
    }
    return 0;
}
