// What a display's remote progress window should show after a run of
// requests: the two states and the last percentage.
#pragma once

#include "display_fixture.h"

#include <cstdio>

struct RemoteModel {
    bool open = false;
    std::string text;
    int bar = 0;

    void apply(WPARAM code, LPARAM percent)
    {
        if (!open && code == PROGRESS_OPEN) {
            open = true;
            text = "0%";
            bar = 0;
        } else if (open && code == PROGRESS_CLOSE) {
            open = false;
        } else if (open && code == PROGRESS_SET) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%3d%%", (int)percent);
            text = buffer;
            // The bar keeps its position within its range 0..100.
            bar = (int)percent < 0 ? 0 : (int)percent > 100 ? 100 : (int)percent;
        }
    }
};

// Posts PROGRESS_SET with marker, a value no earlier request used, to a
// display whose window is open, applies it to the model, and waits until
// the window shows it: a state only this post can bring, so everything
// posted before it has been handled by then.
inline bool postMarkerAndWait(const Display &display, RemoteModel &model, LONG marker, DWORD timeoutMs = 5000)
{
    display.post(PROGRESS_SET, marker);
    model.apply(PROGRESS_SET, marker);
    return waitFor([&] {
        HWND window = display.progressWindow();
        return window && percentText(window) == model.text;
    }, timeoutMs);
}

// Checks the display's windows against the model; context names the step.
inline void checkAgainstModel(const Display &display, const RemoteModel &model, const char *context)
{
    std::vector<HWND> windows = display.progressWindows();
    ok(windows.size() == (model.open ? 1u : 0u), "%s: %u progress windows, not %u", context, model.open ? 1 : 0,
       (unsigned)windows.size());
    if (!model.open || windows.size() != 1)
        return;
    std::string text = percentText(windows[0]);
    ok(text == model.text, "%s: shows \"%s\", not \"%s\"", context, model.text.c_str(), text.c_str());
    int bar = barPosition(windows[0]);
    ok(bar == model.bar, "%s: bar at %d, not %d", context, model.bar, bar);
}
