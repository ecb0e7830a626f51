// Keys typed into the progress window, as a user would.
#include "harness.h"

namespace {

void test_escape_and_alt_f4_leave_window_open()
{
    Display display;
    display.send(PROGRESS_OPEN);
    display.send(PROGRESS_SET, 37);
    HWND window = display.progressWindow();
    bringToForeground(window);
    const struct {
        std::vector<WORD> keys;
        const char *name;
    } cases[] = {
        {{VK_ESCAPE}, "Escape"},
        {{VK_MENU, VK_F4}, "Alt+F4"},
        {{VK_RETURN}, "Enter"},
    };
    for (const auto &c : cases) {
        pressKeys(c.keys);
        // Posted after the keys, so handled after them.
        LONG marker = 900 + (LONG)c.keys.size();
        display.post(PROGRESS_SET, marker);
        std::string expected = std::to_string(marker) + "%";
        ok(waitFor([&] { return percentText(window) == expected; }), "%s: the display went on", c.name);
        ok(IsWindow(window) && IsWindowVisible(window), "%s leaves the window open", c.name);
        ok(display.progressWindow() == window, "%s: still one window", c.name);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {{"escape_and_alt_f4_leave_window_open", test_escape_and_alt_f4_leave_window_open}});
}
