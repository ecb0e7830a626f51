// File > Exit, Help > About ... and unknown commands, sent as WM_COMMAND
// by another program.
#include "about_box.h"

namespace {

std::string controlText(HWND control)
{
    char text[128] = "";
    GetWindowTextA(control, text, sizeof text);
    return text;
}

void test_about_command_with_any_high_word()
{
    Display display;
    for (WORD high : {0, 1, 0x1234}) {
        SendInBackground command(display.window(), WM_COMMAND, MAKEWPARAM(ZIVORIZ_CMD_ABOUT, high), 0);
        HWND box = waitForAboutBoxes(display, 1);
        ok(!command.done(), "high word 0x%04x: the sender waits while the box is open", high);
        zivoriz_post_command(box, IDOK, 5000);
        command.wait();
        ok(command.answered() && command.result() == 0, "high word 0x%04x: About answered 0, not %ld", high,
           (long)command.result());
        ok(aboutBoxes(display).empty(), "high word 0x%04x: the box closed", high);
    }
}

void test_about_box_contents()
{
    Display display;
    zivoriz_post_command(display.window(), ZIVORIZ_CMD_ABOUT, 5000);
    HWND box = waitForAboutBoxes(display, 1);
    if (!box)
        return;
    ok(GetWindow(box, GW_OWNER) == display.window(), "the box is owned by the main window");
    ok(IsWindowVisible(box), "the box is visible");
    LONG style = GetWindowLongA(box, GWL_STYLE);
    ok((style & WS_SYSMENU) && (style & WS_CAPTION) == WS_CAPTION, "caption with a close box (0x%08lx)", style);

    HWND icon = GetDlgItem(box, 2);
    LRESULT image = 0;
    zivoriz_send_message(icon, STM_GETICON, 0, 0, 5000, &image);
    ok(icon && (GetWindowLongA(icon, GWL_STYLE) & SS_TYPEMASK) == SS_ICON && image != 0,
       "the icon control shows an icon");
    std::vector<std::string> texts;
    for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        texts.push_back(controlText(child));
    ok(texts.size() == 4, "four controls, not %u", (unsigned)texts.size());
    if (texts.size() == 4) {
        ok(texts[1] == "ZivoRiz Version 1.0", "version line, not \"%s\"", texts[1].c_str());
        ok(!texts[2].empty(), "a notice line");
        ok(texts[3] == "OK", "the button reads \"OK\", not \"%s\"", texts[3].c_str());
    }
    ok(GetDlgItem(box, IDOK) != nullptr, "OK is IDOK");
    zivoriz_post_command(box, IDOK, 5000);
    waitForAboutBoxes(display, 0);
}

void test_about_box_ends_and_program_goes_on()
{
    Display display;
    for (WPARAM ending : {WPARAM(IDOK), WPARAM(IDCANCEL), MAKEWPARAM(IDCANCEL, BN_CLICKED)}) {
        zivoriz_post_command(display.window(), ZIVORIZ_CMD_ABOUT, 5000);
        HWND box = waitForAboutBoxes(display, 1);
        zivoriz_post_command(box, ending, 5000);
        waitForAboutBoxes(display, 0);
        ok(display.send(PROGRESS_OPEN) == 0 && display.progressWindow(), "after ending with 0x%lx: requests served",
           (unsigned long)ending);
        display.send(PROGRESS_CLOSE);
    }
    // Any other command leaves the box open.
    zivoriz_post_command(display.window(), ZIVORIZ_CMD_ABOUT, 5000);
    HWND box = waitForAboutBoxes(display, 1);
    LRESULT result = 99;
    zivoriz_send_message(box, WM_COMMAND, 3, 0, 5000, &result);
    zivoriz_send_message(box, WM_COMMAND, MAKEWPARAM(0, IDOK), 0, 5000, &result);
    ok(aboutBoxes(display).size() == 1, "commands 3 and a high-word IDOK leave the box open");
    zivoriz_post_command(box, MAKEWPARAM(IDOK, 7), 5000);
    waitForAboutBoxes(display, 0);
}

void test_requests_served_while_about_box_open()
{
    Display display;
    zivoriz_post_command(display.window(), ZIVORIZ_CMD_ABOUT, 5000);
    HWND first = waitForAboutBoxes(display, 1);
    ok(display.send(PROGRESS_OPEN) == 0 && display.send(PROGRESS_SET, 61) == 0, "sent requests answered");
    HWND progress = display.progressWindow();
    ok(progress && percentText(progress) == " 61%", "and handled while the box is open");
    display.post(PROGRESS_SET, 62);
    ok(waitFor([&] { return percentText(progress) == " 62%"; }), "posted requests handled too");

    zivoriz_post_command(display.window(), ZIVORIZ_CMD_ABOUT, 5000);
    HWND second = waitForAboutBoxes(display, 2);
    ok(second && second != first, "a second About command opens a second box");
    zivoriz_post_command(second, IDOK, 5000);
    waitForAboutBoxes(display, 1);
    ok(IsWindow(first), "the first box stays");
    zivoriz_post_command(first, IDCANCEL, 5000);
    waitForAboutBoxes(display, 0);
    ok(display.send(PROGRESS_CLOSE) == 0 && display.progressWindows().empty(), "the program goes on");
}

void test_exit_command()
{
    for (WORD high : {0, 1, 0x1234}) {
        Display display;
        display.send(PROGRESS_OPEN);
        LRESULT result = -1;
        ok(zivoriz_send_command(display.window(), MAKEWPARAM(ZIVORIZ_CMD_EXIT, high), 5000, &result) && result == 0,
           "high word 0x%04x: Exit answered 0, not %ld", high, (long)result);
        long code = display.waitForExit();
        ok(code == 0, "high word 0x%04x: the program ended with 0, not %ld", high, code);
    }
}

// Commands the program does not know get the default handling's 0 and do nothing.
void test_unknown_commands()
{
    Display display;
    for (WPARAM wParam : {WPARAM(0), WPARAM(106), WPARAM(103), MAKEWPARAM(0, ZIVORIZ_CMD_ABOUT), WPARAM(0xFFFF), WPARAM(32770)}) {
        LRESULT result = -1;
        ok(zivoriz_send_command(display.window(), wParam, 5000, &result) && result == 0,
           "command 0x%08lx answered with the default 0, not %ld", (unsigned long)wParam, (long)result);
        ok(aboutBoxes(display).empty() && display.progressWindows().empty() && IsWindow(display.window()),
           "command 0x%08lx does nothing", (unsigned long)wParam);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"about_command_with_any_high_word", test_about_command_with_any_high_word},
        {"about_box_contents", test_about_box_contents},
        {"about_box_ends_and_program_goes_on", test_about_box_ends_and_program_goes_on},
        {"requests_served_while_about_box_open", test_requests_served_while_about_box_open},
        {"exit_command", test_exit_command},
        {"unknown_commands", test_unknown_commands},
    });
}
