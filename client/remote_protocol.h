/* What other programs send to the hidden main window. Plain integers
   only, so the message works across processes. */
#ifndef ZIVORIZ_REMOTE_PROTOCOL_H
#define ZIVORIZ_REMOTE_PROTOCOL_H

#include <windows.h>

#define ZIVORIZ_WINDOW_CLASS    "ZIVORIZ"
#define ZIVORIZ_WINDOW_TITLE    "ZivoRiz"

#define WM_PROGRESS_REMOTE      (WM_USER + 1)

/* wParam of WM_PROGRESS_REMOTE, compared as a whole */
#define PROGRESS_OPEN           0
#define PROGRESS_CLOSE          1
#define PROGRESS_SET            2   /* lParam: the percentage */

/* WM_COMMAND to the main window: the command in wParam's low word */
#define ZIVORIZ_CMD_ABOUT       104
#define ZIVORIZ_CMD_EXIT        105
#define ZIVORIZ_CMD_STATUS      32771   /* the menu's Status: the ten-second sweep */
#define ZIVORIZ_CMD_SWEEP       ZIVORIZ_CMD_STATUS

/* A progress window: its caption and the numbers of its controls */
#define ZIVORIZ_PROGRESS_CAPTION    "VizeZur"
#define ZIVORIZ_PROGRESS_BAR_ID     1001
#define ZIVORIZ_PERCENT_TEXT_ID     1003

#endif
