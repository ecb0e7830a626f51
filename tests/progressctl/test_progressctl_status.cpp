// What progressctl reports: status of the displays running, wait for one,
// and output that cannot be written.
#include "ctl_runner.h"
#include "recording_display.h"

#include <algorithm>

namespace {

std::string pidOption(const Display &display) { return "--pid " + std::to_string(display.pid()) + " "; }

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
    RecordingDisplay display;  // for status and start to find
    std::string pid = "--pid " + std::to_string(display.pid()) + " ";
    for (const UnwritableOutput &output : unwritableOutputs()) {
        for (std::string arguments : {pid + "status", pid + "start", std::string("--help"), std::string("--version")}) {
            CtlRun run;
            run.output = output.output;
            CtlResult result = runCtlWith(arguments, run);
            ok(result.exitCode == 6 && result.err.find("cannot write to standard output") != std::string::npos
                   && result.err.find('\n') == result.err.size() - 1,
               "%s into %s: exit 6 with one line, not %ld: %s", arguments.c_str(), output.name, result.exitCode,
               result.err.c_str());
        }
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"status_lists_displays", test_status_lists_displays},
        {"status_shows_a_stranded_window", test_status_shows_a_stranded_window},
        {"wait_for_a_display", test_wait_for_a_display},
        {"unwritable_output_fails", test_unwritable_output_fails},
    });
}
