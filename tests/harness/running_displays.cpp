#include "running_displays.h"

#include "display_fixture.h"

int runningDisplayCount()
{
    ZivorizWindowList displays;
    return zivoriz_find_windows(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &displays);
}
