// progressctl start, wait and exit on a desktop where no other display
// runs (the suite runs this test alone).
#include "ctl_runner.h"

namespace {

void test_start_wait_exit()
{
    ok(zivoriz_find_display(0) == nullptr, "no display runs before the test");
    CtlResult result = runCtl("wait --timeout 300");
    ok(result.exitCode == 1, "wait with none running: exit 1 after the timeout, not %ld", result.exitCode);

    result = runCtl("start");
    DWORD pid = result.out.empty() ? 0 : std::stoul(result.out);
    ok(result.exitCode == 0 && pid != 0, "start: exit 0 and a process id, not %ld [%s] %s", result.exitCode,
       result.out.c_str(), result.err.c_str());
    ok(result.streamsClosed, "the started display does not hold progressctl's output open");
    HWND display = zivoriz_find_display(pid);
    ok(display != nullptr && !IsWindowVisible(display), "the started display's window is there, hidden");

    result = runCtl("start");
    ok(result.exitCode == 0 && result.out == std::to_string(pid) + "\n",
       "a second start finds the running one: [%s]", result.out.c_str());
    ZivorizWindowList displays;
    ok(zivoriz_find_windows(0, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE, &displays) == 1, "one display runs");

    result = runCtl("wait");
    ok(result.exitCode == 0, "wait with one running: exit 0, not %ld", result.exitCode);
    result = runCtl("exit --sync");
    ok(result.exitCode == 0, "exit: exit 0, not %ld", result.exitCode);
    ok(waitFor([&] { return zivoriz_find_display(0) == nullptr; }), "the display ended");
}

void test_start_failures()
{
    CtlResult result = runCtl("start --exe C:\\no\\such\\ZivoRiz.exe");
    ok(result.exitCode == 1 && result.err.find("cannot start") != std::string::npos,
       "a missing program: exit 1, not %ld: %s", result.exitCode, result.err.c_str());
    result = runCtl("start --exe \"" + builtProgram("icongen.exe") + "\"");
    ok(result.exitCode == 1 && result.err.find("ended before") != std::string::npos,
       "a program that makes no display: exit 1, not %ld: %s", result.exitCode, result.err.c_str());
    ok(zivoriz_find_display(0) == nullptr, "no display was left running");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"start_wait_exit", test_start_wait_exit},
        {"start_failures", test_start_failures},
    });
}
