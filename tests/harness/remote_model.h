// What a display's remote progress window should show after a run of
// requests: the two states and the last percentage.
#pragma once

#include "about_box.h"
#include "display_fixture.h"

// The text a window shows for a percentage: right-aligned in three places,
// then a percent sign. Built without printf, so that a wrong format in the
// program cannot be repeated here.
inline std::string expectedPercentText(LONG percent)
{
    std::string digits = std::to_string(percent);
    return std::string(digits.size() < 3 ? 3 - digits.size() : 0, ' ') + digits + "%";
}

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
            text = expectedPercentText((LONG)percent);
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

// Checks the display against a model whose window is closed, once every
// request posted before has been handled: an About command posted now is
// handled after them, so while its box is open none of them is pending.
// Nothing posted can mark a window that should not exist, so this is the
// only way to see a posted request that wrongly opened one.
inline void checkClosedAfterPostsHandled(const Display &display, const RemoteModel &model, const char *context)
{
    zivoriz_post_command(display.window(), ZIVORIZ_CMD_ABOUT, 5000);
    HWND box = waitForAboutBoxes(display, 1);
    checkAgainstModel(display, model, context);
    if (box)
        zivoriz_post_command(box, IDOK, 5000);
    waitForAboutBoxes(display, 0);
}
