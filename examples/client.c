/* Drives a running ZivoRiz display through the client header: finds it,
   opens the progress window at 42 percent, and closes it again, waiting
   at most five seconds for the close to be handled. */
#include <stdio.h>

#include "zivoriz_client.h"

int main(void)
{
    HWND display = zivoriz_find_display(0);  /* any display; or its process id */
    LRESULT result;

    if (!display) {
        fprintf(stderr, "no display running\n");
        return 1;
    }
    zivoriz_post(display, PROGRESS_OPEN, 0, 5000);  /* queued; waits only while a full queue refuses it */
    zivoriz_post(display, PROGRESS_SET, 42, 5000);
    Sleep(500);
    return zivoriz_send(display, PROGRESS_CLOSE, 0, 5000, &result) ? 0 : 1;  /* waits at most 5 s */
}
