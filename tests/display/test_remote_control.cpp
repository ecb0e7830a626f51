// The progress window as other programs drive it through WM_PROGRESS_REMOTE.
#include "remote_model.h"

namespace {

enum class Delivery { Sent, Posted };
const char *name(Delivery d) { return d == Delivery::Sent ? "sent" : "posted"; }

LONG g_nextMarker = 500000;

// A percentage no earlier request used: only the last request can show it.
LONG uniqueMarker() { return g_nextMarker++; }

std::string markerText(LONG marker) { return std::to_string(marker) + "%"; }

// Delivers one request. A posted one is followed by posts that end in a
// state nothing earlier produced, and the test waits for that state.
void deliver(const Display &display, Delivery delivery, WPARAM code, LPARAM percent, RemoteModel &model)
{
    HWND before = display.progressWindow();
    model.apply(code, percent);
    if (delivery == Delivery::Sent) {
        LRESULT result = display.send(code, percent);
        ok(result == 0, "request %lu, %ld gets 0, not %ld", (unsigned long)code, (long)percent, (long)result);
        return;
    }
    display.post(code, percent);
    if (model.open)
        return;
    checkClosedAfterPostsHandled(display, model, "after a posted request that leaves no window");
    // Then a probe: open a window and mark it; the marked window must be new.
    LONG marker = uniqueMarker();
    display.post(PROGRESS_OPEN, 0);
    display.post(PROGRESS_SET, marker);
    bool seen = waitFor([&] {
        HWND w = display.progressWindow();
        return w && percentText(w) == markerText(marker);
    });
    ok(!before || display.progressWindow() != before, "posted request %lu closed the window it found",
       (unsigned long)code);
    ok(seen, "posted request %lu, %ld and its probe handled", (unsigned long)code, (long)percent);
    display.post(PROGRESS_CLOSE, 0);
    ok(waitFor([&] { return display.progressWindows().empty(); }), "the probe window closed again");
}

// After posted requests that leave a window open, mark it and wait.
void settle(const Display &display, Delivery delivery, RemoteModel &model)
{
    if (delivery == Delivery::Sent || !model.open)
        return;
    LONG marker = uniqueMarker();
    ok(postMarkerAndWait(display, model, marker), "posted requests handled, up to the marker %ld", (long)marker);
}

// Every row of the state machine, sent and posted.
void test_transition_table()
{
    struct Row {
        bool startOpen;
        WPARAM code;
        LPARAM percent;
        const char *name;
    };
    const Row rows[] = {
        {false, PROGRESS_OPEN, 0, "no window, open"},
        {false, PROGRESS_CLOSE, 0, "no window, close"},
        {false, PROGRESS_SET, 42, "no window, set"},
        {false, 3, 0, "no window, code 3"},
        {true, PROGRESS_OPEN, 0, "window, open"},
        {true, PROGRESS_CLOSE, 0, "window, close"},
        {true, PROGRESS_SET, 42, "window, set"},
        {true, 3, 0, "window, code 3"},
    };
    for (Delivery delivery : {Delivery::Sent, Delivery::Posted}) {
        for (const Row &row : rows) {
            Display display;
            RemoteModel model;
            char context[96];
            std::snprintf(context, sizeof context, "%s, %s", row.name, name(delivery));
            HWND before = nullptr;
            if (row.startOpen) {
                deliver(display, Delivery::Sent, PROGRESS_OPEN, 0, model);
                deliver(display, Delivery::Sent, PROGRESS_SET, 7, model);
                before = display.progressWindow();
            }
            deliver(display, delivery, row.code, row.percent, model);
            settle(display, delivery, model);
            checkAgainstModel(display, model, context);
            if (row.startOpen && model.open)
                ok(display.progressWindow() == before, "%s: still the same window", context);
        }
    }
}

void test_percent_texts()
{
    const struct {
        LONG percent;
        const char *text;
    } cases[] = {
        {0, "  0%"}, {5, "  5%"}, {42, " 42%"}, {99, " 99%"}, {100, "100%"}, {150, "150%"},
        {1000, "1000%"}, {-5, " -5%"}, {-50, "-50%"}, {-100, "-100%"},
        {2147483647, "2147483647%"}, {(LONG)0x80000000, "-2147483648%"},
    };
    for (Delivery delivery : {Delivery::Sent, Delivery::Posted}) {
        Display display;
        RemoteModel model;
        deliver(display, Delivery::Sent, PROGRESS_OPEN, 0, model);
        HWND window = display.progressWindow();
        for (const auto &c : cases) {
            deliver(display, delivery, PROGRESS_SET, c.percent, model);
            if (delivery == Delivery::Posted)
                ok(waitFor([&] { return percentText(window) == c.text; }), "posted %ld handled", (long)c.percent);
            std::string text = percentText(window);
            ok(text == c.text, "%s %ld shows \"%s\", not \"%s\"", name(delivery), (long)c.percent, c.text,
               text.c_str());
            int expectedBar = c.percent < 0 ? 0 : c.percent > 100 ? 100 : (int)c.percent;
            int bar = barPosition(window);
            ok(bar == expectedBar, "%s %ld: the bar stands at %d of 0..100, not %d", name(delivery),
               (long)c.percent, expectedBar, bar);
        }
    }
}

void test_window_appearance_and_place()
{
    Display display;
    ok(display.send(PROGRESS_OPEN) == 0, "open answered 0");
    HWND window = display.progressWindow();
    ok(window != nullptr, "one progress window opened");
    if (!window)
        return;
    ok(IsWindowVisible(window), "it is visible");
    LONG style = GetWindowLongA(window, GWL_STYLE), exStyle = GetWindowLongA(window, GWL_EXSTYLE);
    ok(exStyle & WS_EX_TOPMOST, "it is topmost (extended style 0x%08lx)", exStyle);
    ok(!(style & WS_SYSMENU), "no system menu, no close box (style 0x%08lx)", style);
    ok((style & WS_CAPTION) == WS_CAPTION && (style & WS_POPUP), "a captioned popup (style 0x%08lx)", style);
    ok(GetAncestor(window, GA_PARENT) == GetDesktopWindow() && GetWindow(window, GW_OWNER) == nullptr,
       "top-level and owned by no window");

    char text[64] = "";
    GetWindowTextA(window, text, sizeof text);
    ok(lstrcmpA(text, ZIVORIZ_PROGRESS_CAPTION) == 0, "caption \"%s\", not \"%s\"", ZIVORIZ_PROGRESS_CAPTION, text);
    HWND label = GetWindow(window, GW_CHILD);
    GetWindowTextA(label, text, sizeof text);
    ok(lstrcmpA(text, "Loading AVI...") == 0, "the first control reads \"Loading AVI...\", not \"%s\"", text);
    ok(percentText(window) == "0%", "the percentage reads \"0%%\", not \"%s\"", percentText(window).c_str());
    ok(barPosition(window) == 0, "the bar starts empty");
    LRESULT range = 0;
    HWND bar = GetDlgItem(window, ZIVORIZ_PROGRESS_BAR_ID);
    zivoriz_send_message(bar, PBM_GETRANGE, FALSE, 0, 5000, &range);
    ok(range == 100, "the bar's range ends at 100, not %lu", (unsigned long)range);
    zivoriz_send_message(bar, PBM_GETRANGE, TRUE, 0, 5000, &range);
    ok(range == 0, "the bar's range starts at 0, not %lu", (unsigned long)range);
    ok(GetWindowLongA(bar, GWL_STYLE) & PBS_SMOOTH, "the bar is smooth");

    RECT desktop, placed;
    GetWindowRect(GetDesktopWindow(), &desktop);
    GetWindowRect(window, &placed);
    // Centred: margins equal on each axis, or the right and bottom ones a
    // pixel wider where the space left is odd.
    LONG left = placed.left - desktop.left, right = desktop.right - placed.right;
    LONG top = placed.top - desktop.top, bottom = desktop.bottom - placed.bottom;
    ok(right - left >= 0 && right - left <= 1 && bottom - top >= 0 && bottom - top <= 1,
       "centred: margins left %ld, right %ld, top %ld, bottom %ld", left, right, top, bottom);
}

void test_second_open_changes_nothing()
{
    for (Delivery delivery : {Delivery::Sent, Delivery::Posted}) {
        Display display;
        RemoteModel model;
        deliver(display, Delivery::Sent, PROGRESS_OPEN, 0, model);
        deliver(display, Delivery::Sent, PROGRESS_SET, 42, model);
        HWND window = display.progressWindow();
        // Moved, so a second open that centred it again would show.
        SetWindowPos(window, nullptr, 10, 20, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        ok(waitFor([&] {
               RECT r;
               GetWindowRect(window, &r);
               return r.left == 10 && r.top == 20;
           }),
           "the test moved the window");
        deliver(display, delivery, PROGRESS_OPEN, 0, model);
        settle(display, delivery, model);
        RECT r;
        GetWindowRect(window, &r);
        ok(r.left == 10 && r.top == 20, "%s: a second open leaves the window at 10,20, not %ld,%ld",
           name(delivery), r.left, r.top);
        ok(display.progressWindow() == window, "%s: still the same single window", name(delivery));
        checkAgainstModel(display, model, name(delivery));
    }
}

void test_reopened_window_starts_afresh()
{
    Display display;
    display.send(PROGRESS_OPEN);
    display.send(PROGRESS_SET, 42);
    HWND first = display.progressWindow();
    ok(first && percentText(first) == " 42%", "the first window shows 42%%");
    display.send(PROGRESS_CLOSE);
    ok(display.progressWindows().empty() && !IsWindow(first), "closing destroys it");
    display.send(PROGRESS_OPEN);
    HWND second = display.progressWindow();
    ok(second && second != first, "open gives a new window");
    ok(second && percentText(second) == "0%" && barPosition(second) == 0, "the new window shows 0%% and an empty bar");
}

// Only the whole wParam 0, 1 or 2 counts; lParam only with a set.
void test_other_codes_and_parameters_ignored()
{
    const WPARAM ignored[] = {3, 65536, 65537, 65538, 0xFFFFFFFF, 0x7FFFFFFF};
    for (Delivery delivery : {Delivery::Sent, Delivery::Posted}) {
        Display display;
        RemoteModel model;
        for (WPARAM code : ignored)
            deliver(display, delivery, code, 55, model);
        checkAgainstModel(display, model, "ignored codes without a window");

        deliver(display, delivery, PROGRESS_OPEN, 77, model);
        settle(display, delivery, model);
        checkAgainstModel(display, model, "open with an lParam");
        HWND window = display.progressWindow();
        deliver(display, delivery, PROGRESS_SET, 33, model);
        for (WPARAM code : ignored)
            deliver(display, delivery, code, 66, model);
        settle(display, delivery, model);
        checkAgainstModel(display, model, "ignored codes with a window");
        ok(display.progressWindow() == window, "%s: the same window stays", name(delivery));

        deliver(display, delivery, PROGRESS_CLOSE, 12, model);
        ok(waitFor([&] { return display.progressWindows().empty(); }), "%s: close with an lParam closes",
           name(delivery));
    }
}

// Nothing but a close request through the main window ends it.
void test_close_requests_to_the_window_ignored()
{
    Display display;
    display.send(PROGRESS_OPEN);
    display.send(PROGRESS_SET, 64);
    HWND window = display.progressWindow();
    const struct {
        UINT message;
        WPARAM wParam;
        const char *name;
    } requests[] = {
        {WM_CLOSE, 0, "WM_CLOSE"},
        {WM_COMMAND, IDOK, "IDOK"},
        {WM_COMMAND, IDCANCEL, "IDCANCEL"},
        {WM_SYSCOMMAND, SC_CLOSE, "SC_CLOSE"},
    };
    for (const auto &r : requests) {
        LRESULT result;
        ok(zivoriz_send_message(window, r.message, r.wParam, 0, 5000, &result), "%s answered", r.name);
        ok(IsWindow(window) && IsWindowVisible(window), "%s leaves the window open", r.name);
        ok(percentText(window) == " 64%" && barPosition(window) == 64, "%s leaves it showing 64%%", r.name);
    }
    ok(display.progressWindow() == window, "still one window");
    ok(display.send(PROGRESS_SET, 65) == 0 && percentText(window) == " 65%", "remote control still drives it");
}

// The window is the desktop's child: it stays until the process ends.
void test_window_outlives_main_window()
{
    Display display;
    display.send(PROGRESS_OPEN);
    HWND window = display.progressWindow();
    zivoriz_post_message(display.window(), WM_CLOSE, 0, 0, 5000);
    bool goneEarly = false;
    while (WaitForSingleObject(display.process(), 0) == WAIT_TIMEOUT) {
        bool mainGone = !IsWindow(display.window());
        bool progressThere = IsWindow(window) != FALSE;
        // Sampled in that order: a main window gone while the process runs
        // must leave the progress window in place.
        if (mainGone && !progressThere && WaitForSingleObject(display.process(), 0) == WAIT_TIMEOUT)
            goneEarly = true;
    }
    ok(!goneEarly, "the progress window stayed while the process ran");
    ok(display.waitForExit() == 0, "the program ended with 0");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"transition_table", test_transition_table},
        {"percent_texts", test_percent_texts},
        {"window_appearance_and_place", test_window_appearance_and_place},
        {"second_open_changes_nothing", test_second_open_changes_nothing},
        {"reopened_window_starts_afresh", test_reopened_window_starts_afresh},
        {"other_codes_and_parameters_ignored", test_other_codes_and_parameters_ignored},
        {"close_requests_to_the_window_ignored", test_close_requests_to_the_window_ignored},
        {"window_outlives_main_window", test_window_outlives_main_window},
    });
}
