// progressctl against real displays: requests, commands, status, start,
// the choice of display, missing or unwritable output.
#include "ctl_runner.h"

#include <algorithm>

namespace {

std::string pidOption(const Display &display) { return "--pid " + std::to_string(display.pid()) + " "; }

void test_requests_change_the_display()
{
    Display display;
    std::string pid = pidOption(display);
    const struct {
        const char *arguments;
        int windows;
        const char *text;
    } steps[] = {
        {"open --sync", 1, "0%"},
        {"set 42 --sync", 1, " 42%"},
        {"--sync set -5", 1, " -5%"},
        {"set --sync -- -2147483648", 1, "-2147483648%"},
        {"set 2147483647 --sync", 1, "2147483647%"},
        {"set 000000000000000000000000000042 --sync", 1, " 42%"},
        {"open --sync", 1, " 42%"},
        {"close --sync", 0, ""},
        {"set 7 --sync", 0, ""},
        {"open", 1, "0%"},
        {"set 61", 1, " 61%"},
        {"close", 0, ""},
    };
    for (const auto &step : steps) {
        CtlResult result = runCtl(pid + step.arguments);
        ok(result.exitCode == 0 && result.err.empty(), "%s: exit 0, not %ld (%s)", step.arguments, result.exitCode,
           result.err.c_str());
        ok(waitFor([&] {
               std::vector<HWND> windows = display.progressWindows();
               return (int)windows.size() == step.windows && (!step.windows || percentText(windows[0]) == step.text);
           }),
           "%s: %d windows showing \"%s\"", step.arguments, step.windows, step.text);
    }
}

void test_menu_commands()
{
    Display display;
    std::string pid = pidOption(display);
    CtlResult result = runCtl(pid + "about");
    ok(result.exitCode == 0, "about: exit 0, not %ld", result.exitCode);
    ZivorizWindowList boxes;
    ok(waitFor([&] { return zivoriz_find_windows(display.pid(), "#32770", "About", &boxes) == 1; }),
       "about opened the About box");
    result = runCtl(pid + "about --sync --timeout 300");
    ok(result.exitCode == 3, "about --sync waits for the box: exit 3 after its timeout, not %ld", result.exitCode);
    waitFor([&] { return zivoriz_find_windows(display.pid(), "#32770", "About", &boxes) == 2; });
    for (int i = 0; i < boxes.stored; i++)
        zivoriz_post_command(boxes.windows[i], IDOK, 5000);
    ok(waitFor([&] { return zivoriz_find_windows(display.pid(), "#32770", "About", &boxes) == 0; }),
       "the boxes closed");

    result = runCtl(pid + "sweep");
    ok(result.exitCode == 0, "sweep: exit 0 at once, not %ld", result.exitCode);
    ok(waitFor([&] { return display.progressWindows().size() == 1; }), "sweep started the sweep");
    result = runCtl(pid + "status");
    ok(result.exitCode == 0 && result.out.find("window-1-bar: busy\n") != std::string::npos
           && result.out.find("window-1-text: ") != std::string::npos,
       "status during the sweep: the text read, the bar busy:\n%s", result.out.c_str());
    result = runCtl(pid + "set 5 --sync --timeout 200");
    ok(result.exitCode == 3 && result.err.find("did not answer") != std::string::npos,
       "a --sync request during the sweep times out with 3, not %ld (%s)", result.exitCode, result.err.c_str());
    result = runCtl(pid + "pipe --sync --timeout 200", "5\n");
    ok(result.exitCode == 3 && result.err.find("did not answer") != std::string::npos,
       "pipe --sync during the sweep times out with 3, not %ld (%s)", result.exitCode, result.err.c_str());
    result = runCtl(pid + "open");
    ok(result.exitCode == 0, "a posted open during the sweep: exit 0 at once");
    result = runCtl(pid + "set 77");
    ok(result.exitCode == 0, "a posted set during the sweep: exit 0 at once");
    ok(waitFor([&] {
           std::vector<HWND> windows = display.progressWindows();
           return windows.size() == 1 && percentText(windows[0]) == " 77%";
       }, 20000),
       "after the sweep the posted requests were applied in order");

    result = runCtl(pid + "exit --sync");
    ok(result.exitCode == 0, "exit --sync: exit 0, not %ld", result.exitCode);
    ok(display.waitForExit() == 0, "the display ended with 0");
}

struct StatusDisplay {
    DWORD pid;
    std::vector<std::string> lines;
};

std::vector<StatusDisplay> parseStatus(const std::string &out)
{
    std::vector<StatusDisplay> displays;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        std::string line = out.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? out.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.compare(0, 5, "pid: ") == 0)
            displays.push_back({(DWORD)std::stoul(line.substr(5)), {}});
        else if (!line.empty() && !displays.empty())
            displays.back().lines.push_back(line);
    }
    return displays;
}

void test_status_lists_displays()
{
    Display first, second;
    first.send(PROGRESS_OPEN);
    first.send(PROGRESS_SET, 42);
    CtlResult result = runCtl("status");
    ok(result.exitCode == 0, "status: exit 0, not %ld", result.exitCode);
    std::vector<StatusDisplay> displays = parseStatus(result.out);
    for (const Display *display : {&first, &second}) {
        auto found = std::find_if(displays.begin(), displays.end(),
                                  [&](const StatusDisplay &d) { return d.pid == display->pid(); });
        ok(found != displays.end(), "status lists process %lu:\n%s", (unsigned long)display->pid(), result.out.c_str());
        if (found == displays.end())
            continue;
        std::vector<std::string> expected = display == &first
            ? std::vector<std::string>{"pipe-clients: none", "progress-windows: 1", "window-1-text:  42%",
                                       "window-1-bar: 42"}
            : std::vector<std::string>{"pipe-clients: none", "progress-windows: 0"};
        ok(found->lines == expected, "status of process %lu:\n%s", (unsigned long)display->pid(), result.out.c_str());
    }
    result = runCtl(pidOption(second) + "status");
    displays = parseStatus(result.out);
    ok(displays.size() == 1 && displays[0].pid == second.pid(), "status --pid lists that display alone:\n%s",
       result.out.c_str());
}

// Every command that acts on one display refuses to guess; status lists
// them all, and wait asks only whether one runs.
void test_several_displays_need_a_pid()
{
    Display first, second;
    const struct {
        const char *arguments;
        long exitCode;
    } cases[] = {
        {"open", 4}, {"set 5", 4}, {"close", 4}, {"about", 4}, {"sweep", 4}, {"exit", 4},
        {"start", 4}, {"pipe", 4}, {"run -- cmd /c exit 0", 125}, {"wait", 0}, {"status", 0},
    };
    for (const auto &c : cases) {
        CtlResult result = runCtl(c.arguments);
        ok(result.exitCode == c.exitCode, "%s with two displays and no --pid: exit %ld, not %ld", c.arguments,
           c.exitCode, result.exitCode);
        if (c.exitCode == 0)
            continue;
        for (const Display *display : {&first, &second})
            ok(result.err.find(std::to_string(display->pid())) != std::string::npos, "the message names %lu: %s",
               (unsigned long)display->pid(), result.err.c_str());
    }
    ok(first.progressWindows().empty() && second.progressWindows().empty() && IsWindow(first.window())
           && IsWindow(second.window()),
       "and nothing was sent");

    CtlResult result = runCtl(pidOption(second) + "open --sync");
    ok(result.exitCode == 0, "open --pid: exit 0");
    ok(first.progressWindows().empty() && second.progressWindows().size() == 1, "only the addressed display opened");
}

void test_wait_for_a_display()
{
    CtlResult result = runCtl("wait --pid 999999 --timeout 300");
    ok(result.exitCode == 1, "wait for a display that never comes: exit 1, not %ld", result.exitCode);
    Display display;
    result = runCtl(pidOption(display) + "wait");
    ok(result.exitCode == 0, "wait with the display running: exit 0, not %ld", result.exitCode);
}

// Output that cannot be written is an error, as in coreutils: a script
// must not take a pid or a status that never arrived for success.
void test_unwritable_output_fails()
{
    // Slow over each request, slower over a close, as a real display is.
    RecordingDisplay display(200, 1000);
    std::string pid = "--pid " + std::to_string(display.pid()) + " ";
    const struct {
        const char *name;
        CtlOutput output;
    } outputs[] = {
        {"a closed pipe", CtlOutput::ClosedPipe},
        {"a full disk", CtlOutput::FullDisk},
    };
    for (const auto &output : outputs) {
        if (output.output == CtlOutput::FullDisk && !haveFullDisk()) {
            skip("no device that refuses writes here (Z:\\dev\\full is Wine's)");
            continue;
        }
        for (std::string arguments : {pid + "status", pid + "start", std::string("--help"), std::string("--version")}) {
            CtlRun run;
            run.output = output.output;
            CtlResult result = runCtlWith(arguments, run);
            ok(result.exitCode == 6 && result.err.find("cannot write to standard output") != std::string::npos
                   && result.err.find('\n') == result.err.size() - 1,
               "%s into %s: exit 6 with one line, not %ld: %s", arguments.c_str(), output.name, result.exitCode,
               result.err.c_str());
        }
        // pipe --tee stops at the failed copy, and returns once the window
        // it opened has closed, as at the input's end.
        CtlRun run;
        run.output = output.output;
        run.input = "30\n";
        size_t before = display.requests().size();
        CtlResult result = runCtlWith(pid + "--tee pipe", run);
        std::vector<Request> handled = display.handledSoFar();
        handled.erase(handled.begin(), handled.begin() + before);
        ok(result.exitCode == 6 && result.err.find("cannot write to standard output") != std::string::npos
               && result.err.find('\n') == result.err.size() - 1,
           "pipe --tee into %s: exit 6 with one line, not %ld: %s", output.name, result.exitCode, result.err.c_str());
        ok(!handled.empty() && handled.back() == closeRequest() && !display.sentWhileBusy(),
           "pipe --tee into %s: the window had closed when it returned, the close sent after the request before it "
           "was answered: %s", output.name, describe(handled).c_str());
    }
}

// A pipe client that was killed leaves its window behind; status shows
// that no pipe drives it any more, and close takes it away.
void test_status_shows_a_stranded_window()
{
    Display display;
    std::string pid = pidOption(display);
    CtlProcess pipe(pid + "pipe");
    pipe.write("30\n");
    ok(waitFor([&] {
           HWND window = display.progressWindow();
           return window && percentText(window) == " 30%";
       }),
       "the pipe drove the display to 30");
    CtlResult result = runCtl(pid + "status");
    std::vector<StatusDisplay> status = parseStatus(result.out);
    std::string driving = "pipe-clients: " + std::to_string(pipe.pid());
    ok(status.size() == 1 && !status[0].lines.empty() && status[0].lines[0] == driving,
       "status names the pipe that drives the display (%s):\n%s", driving.c_str(), result.out.c_str());

    pipe.kill();
    result = runCtl(pid + "status");
    status = parseStatus(result.out);
    ok(status.size() == 1 && status[0].lines.size() >= 3 && status[0].lines[0] == "pipe-clients: none"
           && status[0].lines[1] == "progress-windows: 1" && status[0].lines[2] == "window-1-text:  30%",
       "status shows the window left behind with no pipe driving it:\n%s", result.out.c_str());
    result = runCtl(pid + "close --sync");
    ok(result.exitCode == 0 && display.progressWindows().empty(), "close takes the stranded window away");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"requests_change_the_display", test_requests_change_the_display},
        {"menu_commands", test_menu_commands},
        {"status_lists_displays", test_status_lists_displays},
        {"several_displays_need_a_pid", test_several_displays_need_a_pid},
        {"wait_for_a_display", test_wait_for_a_display},
        {"unwritable_output_fails", test_unwritable_output_fails},
        {"status_shows_a_stranded_window", test_status_shows_a_stranded_window},
    });
}
