#include "running_displays.h"

#include "display_fixture.h"

int runningDisplayCount()
{
    ZivorizWindowList displays;
    return zivoriz_find_windows(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &displays);
}

void endEveryDisplay()
{
    ZivorizWindowList displays;
    zivoriz_find_windows(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &displays);
    for (int i = 0; i < displays.stored; i++)
        zivoriz_post_message(displays.windows[i], WM_CLOSE, 0, 0, 5000);
    ok(waitFor([] { return runningDisplayCount() == 0; }), "every display ended");
}

std::string shownText()
{
    HWND display = zivoriz_find_display(0);
    ZivorizWindowList windows;
    char text[32] = "";
    if (display && zivoriz_find_progress_windows(zivoriz_window_pid(display), &windows))
        zivoriz_read_percent_text(windows.windows[0], text, sizeof text);
    return text;
}
