// progressctl pipe: what a producer's lines turn into, as received by a
// recording stand-in display, and by the real one.
#include "ctl_runner.h"

namespace {

std::string pidOption(DWORD pid) { return "--pid " + std::to_string(pid) + " "; }

void test_lines_become_requests()
{
    const std::string longDigits(200000, '7');
    const std::string longJunk(300000, 'x');
    std::string garbage = std::string("\x00\x1a\xff\xfe", 4) + "\n" + std::string("5\x00\x1a", 3) + "\n60\n";
    const struct {
        const char *name;
        std::string input;
        const char *options;
        std::vector<Request> expected;
    } cases[] = {
        {"integers", "0\n25\n50\n100\n", "", {openRequest(), setRequest(0), setRequest(25), setRequest(50),
                                               setRequest(100), closeRequest()}},
        {"decimals with . and ,", "33.7\n75,2\n0.99\n", "", {openRequest(), setRequest(33), setRequest(75),
                                                             setRequest(0), closeRequest()}},
        {"held to 0..100", "150\n-5\n100000000000000000000\n-0.5\n", "",
         {openRequest(), setRequest(100), setRequest(0), setRequest(100), setRequest(0), closeRequest()}},
        {"labels and junk ignored", "# Copying files\n10\nhello\n\n  20 %\n#30\npulsate\n", "",
         {openRequest(), setRequest(10), setRequest(20), closeRequest()}},
        {"empty input", "", "", {openRequest(), closeRequest()}},
        {"no final newline", "10\n45", "", {openRequest(), setRequest(10), setRequest(45), closeRequest()}},
        {"CRLF lines", "10\r\n20\r\n", "", {openRequest(), setRequest(10), setRequest(20), closeRequest()}},
        {"repeats sent once", "5\n5\n5.5\n6\n6\n5\n", "",
         {openRequest(), setRequest(5), setRequest(6), setRequest(5), closeRequest()}},
        {"very long lines", longDigits + "\n" + longJunk + "\n42\n", "",
         {openRequest(), setRequest(100), setRequest(42), closeRequest()}},
        {"binary garbage", garbage, "", {openRequest(), setRequest(5), setRequest(60), closeRequest()}},
        {"--keep-open", "10\n20\n", "--keep-open ", {openRequest(), setRequest(10), setRequest(20)}},
        {"--auto-close", "50\n100\n70\n", "--auto-close ", {openRequest(), setRequest(50), setRequest(100),
                                                             closeRequest()}},
        {"--auto-close, never 100", "50\n", "--auto-close ", {openRequest(), setRequest(50), closeRequest()}},
        {"--sync", "50\n", "--sync ", {openRequest(), setRequest(50), closeRequest()}},
    };
    for (const auto &c : cases) {
        RecordingDisplay display;
        CtlResult result = runCtl(pidOption(display.pid()) + c.options + "pipe", c.input);
        ok(result.exitCode == 0, "%s: exit 0, not %ld (%s)", c.name, result.exitCode, result.err.c_str());
        std::vector<Request> received = display.requests();
        ok(received == c.expected, "%s: the display received %s, not %s", c.name, describe(c.expected).c_str(),
           describe(received).c_str());
    }
}

// A million lines of a steady producer cost the display 101 updates.
void test_million_lines_send_only_changes()
{
    std::string input;
    for (int i = 0; i < 1000000; i++)
        input += std::to_string(i / 9901) + "\n";  // 0 to 100, a long run of each
    RecordingDisplay display;
    CtlResult result = runCtl(pidOption(display.pid()) + "pipe", input, 120000);
    ok(result.exitCode == 0, "exit 0, not %ld (%s)", result.exitCode, result.err.c_str());
    std::vector<Request> received = display.requests();
    std::vector<Request> expected = {openRequest()};
    for (int percent = 0; percent <= 100; percent++)
        expected.push_back(setRequest(percent));
    expected.push_back(closeRequest());
    ok(received == expected, "open, 0 to 100 once each, close: %u requests reached the display, not %u",
       (unsigned)received.size(), (unsigned)expected.size());
}

void test_display_ending_during_pipe()
{
    RecordingDisplay display;
    CtlProcess ctl(pidOption(display.pid()) + "pipe");
    ctl.write("10\n");
    ok(waitFor([&] { return display.requests().size() == 2; }), "the first line arrived");
    display.destroy();
    ctl.write("20\n30\n");
    ctl.closeInput();
    long code = ctl.waitForExit();
    ok(code == 1, "the display ended: exit 1, not %ld", code);
}

void test_killed_client_leaves_display_usable()
{
    Display display;
    {
        CtlProcess ctl(pidOption(display.pid()) + "pipe");
        ctl.write("10\n20\n3");
        ok(waitFor([&] {
               HWND w = display.progressWindow();
               return w && percentText(w) == " 20%";
           }),
           "the pipe drove the real display to 20");
        ctl.kill();
    }
    HWND window = display.progressWindow();
    ok(window && percentText(window) == " 20%", "after the client was killed the window stays at 20");
    CtlResult result = runCtl(pidOption(display.pid()) + "pipe", "55\n", 30000);
    ok(result.exitCode == 0, "a new pipe runs");
    ok(waitFor([&] { return display.progressWindows().empty(); }), "and closes the window at its end");
    ok(display.send(PROGRESS_OPEN) == 0 && display.progressWindow(), "the display can be driven again");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"lines_become_requests", test_lines_become_requests},
        {"million_lines_send_only_changes", test_million_lines_send_only_changes},
        {"display_ending_during_pipe", test_display_ending_during_pipe},
        {"killed_client_leaves_display_usable", test_killed_client_leaves_display_usable},
    });
}
