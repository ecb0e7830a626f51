// The greeting, painted when another program shows the main window.
#include "display_fixture.h"

#include <cstdio>

namespace {

struct InkBox {
    int left = INT_MAX, top = INT_MAX, right = -1, bottom = -1;  // client coordinates, inclusive
    bool empty() const { return right < 0; }
};

// Pixels of the client area that differ from the window colour.
InkBox findInk(HWND window)
{
    RECT client;
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    HDC screen = GetDC(nullptr);
    COLORREF background = GetSysColor(COLOR_WINDOW);
    InkBox box;
    for (int y = 0; y < client.bottom; y++)
        for (int x = 0; x < client.right; x++)
            if (GetPixel(screen, origin.x + x, origin.y + y) != background) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
            }
    ReleaseDC(nullptr, screen);
    return box;
}

// The screen is read where the window is; another window there is read
// instead, so the test says so.
void noteWindowsInTheWay(HWND window, const RECT &client)
{
    for (POINT point : {POINT{client.left, client.top}, POINT{client.right - 1, client.top},
                        POINT{client.right / 2, client.bottom / 2}, POINT{client.left, client.bottom - 1},
                        POINT{client.right - 1, client.bottom - 1}}) {
        ClientToScreen(window, &point);
        if (coveredAt(window, point))
            std::printf("  note: another window lies over the main window at (%ld, %ld); this test needs the "
                        "desktop to itself\n",
                        point.x, point.y);
    }
}

void checkCentredAtTop(HWND window, int width)
{
    // Away from the screen's centre, where other tests' progress windows appear.
    SetWindowPos(window, HWND_TOP, 0, 0, width, 160, SWP_SHOWWINDOW);
    RECT client;
    GetClientRect(window, &client);
    noteWindowsInTheWay(window, client);
    InkBox ink;
    bool drawn = waitFor([&] {
        RECT now;
        GetClientRect(window, &now);
        ink = findInk(window);
        return now.right == client.right && !ink.empty();
    });
    ok(drawn, "width %d: the greeting is drawn", width);
    if (!drawn)
        return;
    int leftMargin = ink.left, rightMargin = client.right - 1 - ink.right;
    ok(abs(leftMargin - rightMargin) <= 2, "width %d: centred, margins %d and %d", width, leftMargin, rightMargin);
    ok(ink.top <= 4, "width %d: drawn from the top, first ink at row %d", width, ink.top);
    int textWidth = ink.right - ink.left + 1;
    ok(textWidth > 40 && textWidth < 150, "width %d: one line of text, %d pixels wide", width, textWidth);
    ok(ink.bottom - ink.top < 24, "width %d: a single line, %d pixels high", width, ink.bottom - ink.top + 1);
}

void test_greeting_centred_at_top()
{
    Display display;
    HWND window = display.window();
    ShowWindow(window, SW_SHOWNORMAL);
    ok(waitFor([&] { return IsWindowVisible(window) != FALSE; }), "the window shows when asked to");
    checkCentredAtTop(window, 320);
    checkCentredAtTop(window, 520);  // stays centred after a resize
    checkCentredAtTop(window, 260);
}

void test_shown_window_has_menu_bar()
{
    Display display;
    HWND window = display.window();
    ShowWindow(window, SW_SHOWNORMAL);
    ok(waitFor([&] { return IsWindowVisible(window) != FALSE; }), "the window shows when asked to");
    ok(GetMenu(window) != nullptr, "the shown window carries a menu");
    RECT outer, client;
    GetWindowRect(window, &outer);
    GetClientRect(window, &client);
    POINT origin = {0, 0};
    ClientToScreen(window, &origin);
    ok(origin.y - outer.top >= GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYMENU) - 2,
       "caption and menu bar above the client area (%ld pixels)", origin.y - outer.top);
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"greeting_centred_at_top", test_greeting_centred_at_top},
        {"shown_window_has_menu_bar", test_shown_window_has_menu_bar},
    });
}
