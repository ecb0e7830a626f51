// Keys typed with SendInput, as a user types them: into the progress
// window, the About box and the shown main window.
#include "about_box.h"

namespace {

void test_escape_and_alt_f4_leave_window_open()
{
    Display display;
    display.send(PROGRESS_OPEN);
    display.send(PROGRESS_SET, 37);
    HWND window = display.progressWindow();
    const struct {
        std::vector<WORD> keys;
        const char *name;
    } cases[] = {
        {{VK_ESCAPE}, "Escape"},
        {{VK_MENU, VK_F4}, "Alt+F4"},
        {{VK_RETURN}, "Enter"},
    };
    for (const auto &c : cases) {
        if (!typeKeys(window, c.keys))
            return;
        // Posted after the keys, so handled after them.
        LONG marker = 900 + (LONG)c.keys.size();
        display.post(PROGRESS_SET, marker);
        std::string expected = std::to_string(marker) + "%";
        ok(waitFor([&] { return percentText(window) == expected; }), "%s: the display went on", c.name);
        ok(IsWindow(window) && IsWindowVisible(window), "%s leaves the window open", c.name);
        ok(display.progressWindow() == window, "%s: still one window", c.name);
    }
}

void test_enter_and_escape_end_about_box()
{
    Display display;
    for (WORD key : {VK_RETURN, VK_ESCAPE}) {
        zivoriz_post_command(display.window(), ZIVORIZ_CMD_ABOUT, 5000);
        HWND box = waitForAboutBoxes(display, 1);
        if (!typeKeys(box, {key})) {
            zivoriz_post_command(box, IDOK, 5000);
            return;
        }
        waitForAboutBoxes(display, 0);
        ok(IsWindow(display.window()) && display.send(PROGRESS_SET, 1) == 0, "key 0x%02x: the program goes on", key);
    }
}

// Alt+F opens the File menu: a state that only keys typed after the
// ones before it can bring, so those have been handled by then.
void openFileMenuAndWait(const Display &display, const char *context)
{
    if (!typeKeys(display.window(), {VK_MENU, 'F'}))
        return;
    ZivorizWindowList menus;
    bool opened = waitFor([&] { return zivoriz_find_windows(display.pid(), "#32768", "", &menus) > 0; });
    ok(opened, "%s: Alt+F opened the File menu", context);
    typeKeys(display.window(), {VK_ESCAPE});
    typeKeys(display.window(), {VK_ESCAPE});
    ok(waitFor([&] { return zivoriz_find_windows(display.pid(), "#32768", "", &menus) == 0
                            || !IsWindowVisible(menus.windows[0]); }),
       "%s: Escape closed the menu", context);
}

void test_accelerators_open_about_box()
{
    Display display;
    HWND window = display.window();
    ShowWindow(window, SW_SHOWNORMAL);
    SetWindowPos(window, HWND_TOP, 0, 0, 320, 200, 0);
    // The keys come from the layout: "/?" is VK_OEM_2 on US layouts only.
    const struct {
        std::vector<WORD> keys;
        bool opens;
        const char *name;
    } cases[] = {
        {keysFor('?'), false, "? alone"},
        {keysFor('/'), false, "/ alone"},
        {keysFor('?', {VK_MENU}), true, "Alt+?"},
        {keysFor('/', {VK_MENU}), true, "Alt+/"},
    };
    for (const auto &c : cases) {
        if (c.keys.empty()) {
            skip("%s: this keyboard layout has no key for it", c.name);
            continue;
        }
        if (!typeKeys(window, c.keys))
            return;
        if (c.opens) {
            HWND box = waitForAboutBoxes(display, 1);
            ok(box != nullptr, "%s opens the About box", c.name);
            zivoriz_post_command(box, IDOK, 5000);
            waitForAboutBoxes(display, 0);
        } else {
            openFileMenuAndWait(display, c.name);
            ok(aboutBoxes(display).empty(), "%s opens no About box", c.name);
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"escape_and_alt_f4_leave_window_open", test_escape_and_alt_f4_leave_window_open},
        {"enter_and_escape_end_about_box", test_enter_and_escape_end_about_box},
        {"accelerators_open_about_box", test_accelerators_open_about_box},
    });
}
