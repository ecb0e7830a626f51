// Finding the About boxes that a display has open.
#pragma once

#include "display_fixture.h"

// Shown boxes only: the dialog call creates a box hidden, then shows it.
inline std::vector<HWND> aboutBoxes(const Display &display)
{
    ZivorizWindowList list;
    zivoriz_find_windows(display.pid(), "#32770", "About", &list);
    std::vector<HWND> boxes;
    for (int i = 0; i < list.stored; i++)
        if (IsWindowVisible(list.windows[i]))
            boxes.push_back(list.windows[i]);
    return boxes;
}

inline HWND waitForAboutBoxes(const Display &display, size_t count)
{
    HWND newest = nullptr;
    waitFor([&] {
        std::vector<HWND> boxes = aboutBoxes(display);
        newest = boxes.size() == count && count ? boxes[0] : nullptr;
        return boxes.size() == count;
    });
    ok(aboutBoxes(display).size() == count, "%u About boxes open, not %u", (unsigned)count,
       (unsigned)aboutBoxes(display).size());
    return newest;
}
