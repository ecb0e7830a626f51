/* Drives a running ZivoRiz display with nothing but user32: opens the
   progress window, shows 0 to 100 percent, closes it. */
#include <windows.h>

#define WM_PROGRESS_REMOTE (WM_USER + 1)

int main(void)
{
    HWND display = FindWindowA("ZIVORIZ", "ZivoRiz");
    int percent;

    if (!display)
        return 1;
    PostMessageA(display, WM_PROGRESS_REMOTE, 0, 0);            /* open */
    for (percent = 0; percent <= 100; percent += 10) {
        PostMessageA(display, WM_PROGRESS_REMOTE, 2, percent);  /* set */
        Sleep(200);
    }
    PostMessageA(display, WM_PROGRESS_REMOTE, 1, 0);            /* close */
    return 0;
}
