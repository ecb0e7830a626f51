// Start-up, the hidden main window and how the program ends.
#include "display_fixture.h"

namespace {

void test_hidden_whatever_show_command()
{
    const struct {
        int showCommand;
        const char *name;
    } cases[] = {
        {-1, "none given"}, {SW_SHOWNORMAL, "normal"}, {SW_SHOWMAXIMIZED, "maximised"},
        {SW_SHOWMINIMIZED, "minimised"}, {SW_SHOW, "show"},
    };
    for (const auto &c : cases) {
        Display display("", c.showCommand);
        HWND window = display.window();
        // The window can be found before the start-up has shown or hidden it;
        // a sent WM_NULL is answered only once the message loop runs.
        ok(zivoriz_send_message(window, WM_NULL, 0, 0, 5000, nullptr), "show command %s: the loop answers", c.name);
        ok(window && !IsWindowVisible(window), "show command %s: the main window is hidden", c.name);
        ok(window && !IsIconic(window) && !IsZoomed(window), "show command %s: neither minimised nor maximised",
           c.name);
        char text[32] = "";
        GetClassNameA(window, text, sizeof text);
        ok(lstrcmpA(text, "ZIVORIZ") == 0, "show command %s: class \"ZIVORIZ\", not \"%s\"", c.name, text);
        GetWindowTextA(window, text, sizeof text);
        ok(lstrcmpA(text, "ZivoRiz") == 0, "show command %s: title \"ZivoRiz\", not \"%s\"", c.name, text);
        ok(GetParent(window) == nullptr && GetWindow(window, GW_OWNER) == nullptr,
           "show command %s: a top-level window of its own", c.name);
    }
}

void test_main_window_class_and_style()
{
    Display display;
    HWND window = display.window();
    LONG style = GetWindowLongA(window, GWL_STYLE);
    ok((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW, "overlapped-window style, not 0x%08lx", style);
    ok(GetWindowLongA(window, GWL_EXSTYLE) == 0 || GetWindowLongA(window, GWL_EXSTYLE) == WS_EX_WINDOWEDGE,
       "no extended style of its own: 0x%08lx", GetWindowLongA(window, GWL_EXSTYLE));
    ok(GetClassLongA(window, GCL_STYLE) == (CS_HREDRAW | CS_VREDRAW), "class style 3, not 0x%lx",
       GetClassLongA(window, GCL_STYLE));
}

void test_arguments_change_nothing()
{
    for (const char *arguments : {"", "/s", "--help extra words", "\"quoted argument\" 42"}) {
        Display display(arguments);
        ok(zivoriz_send_message(display.window(), WM_NULL, 0, 0, 5000, nullptr), "arguments [%s]: the loop answers",
           arguments);
        ok(display.window() && !IsWindowVisible(display.window()), "arguments [%s]: started, hidden", arguments);
        ok(display.send(PROGRESS_SET, 5) == 0, "arguments [%s]: answers requests", arguments);
        zivoriz_post_message(display.window(), WM_CLOSE, 0, 0, 5000);
        ok(display.waitForExit() == 0, "arguments [%s]: ends with 0 on WM_CLOSE", arguments);
    }
}

void test_close_ends_with_zero()
{
    Display display;
    LRESULT result = -1;
    BOOL answered = zivoriz_send_message(display.window(), WM_CLOSE, 0, 0, 5000, &result);
    ok(answered && result == 0, "WM_CLOSE answered with the default result 0, not %ld", (long)result);
    long code = display.waitForExit();
    ok(code == 0, "exit code 0 after WM_CLOSE, not %ld", code);
}

void test_quit_message_sets_exit_code()
{
    Display display;
    ok(PostThreadMessageA(display.threadId(), WM_QUIT, 3, 0), "WM_QUIT posted to the program's thread");
    long code = display.waitForExit();
    ok(code == 3, "exit code 3 from WM_QUIT's wParam, not %ld", code);
}

void test_copies_run_side_by_side()
{
    Display first, second;
    ok(first.window() && second.window() && first.window() != second.window(),
       "two copies have their own windows (%p, %p)", (void *)first.window(), (void *)second.window());
    ok(zivoriz_find_display(first.pid()) == first.window() && zivoriz_find_display(second.pid()) == second.window(),
       "each window belongs to its own process");
    zivoriz_post_message(first.window(), WM_CLOSE, 0, 0, 5000);
    ok(first.waitForExit() == 0, "the first copy ends");
    ok(IsWindow(second.window()) && second.send(PROGRESS_SET, 1) == 0, "the second copy goes on");
}

// Everything outside the dispatch table gets the default handling's result.
void test_other_messages_get_default_result()
{
    Display display;
    const struct {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT expected;
        const char *name;
    } cases[] = {
        {WM_GETTEXTLENGTH, 0, 0, 7, "WM_GETTEXTLENGTH (the title's length)"},
        {WM_QUERYOPEN, 0, 0, TRUE, "WM_QUERYOPEN"},
        {WM_QUERYENDSESSION, 0, 0, TRUE, "WM_QUERYENDSESSION"},
        {WM_USER, 0, 0, 0, "WM_USER"},
        {WM_USER + 2, 5, 5, 0, "WM_USER + 2"},
        {WM_APP, 1, 1, 0, "WM_APP"},
    };
    for (const auto &c : cases) {
        LRESULT result = 12345;
        BOOL answered = zivoriz_send_message(display.window(), c.message, c.wParam, c.lParam, 5000, &result);
        ok(answered && (LRESULT)result == c.expected, "%s gives %ld, not %ld", c.name, (long)c.expected,
           (long)result);
    }
    ok(IsWindow(display.window()), "the window is still there");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"hidden_whatever_show_command", test_hidden_whatever_show_command},
        {"main_window_class_and_style", test_main_window_class_and_style},
        {"arguments_change_nothing", test_arguments_change_nothing},
        {"close_ends_with_zero", test_close_ends_with_zero},
        {"quit_message_sets_exit_code", test_quit_message_sets_exit_code},
        {"copies_run_side_by_side", test_copies_run_side_by_side},
        {"other_messages_get_default_result", test_other_messages_get_default_result},
    });
}
