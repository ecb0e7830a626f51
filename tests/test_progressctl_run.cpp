// progressctl run: a program's output passed through and read for
// progress, the program's exit code kept, progressctl's own failures
// told apart from it.
#include "ctl_runner.h"

namespace {

std::string printer() { return "\"" + builtProgram("progress_printer.exe") + "\""; }

// A file that is no program, named as one.
std::string notAProgram()
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    std::string path = std::string(folder) + "zivoriz-not-a-program.exe";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, "plain text\r\n", 12, &written, nullptr);
    CloseHandle(file);
    return path;
}

std::string pidOption(DWORD pid) { return "--pid " + std::to_string(pid) + " "; }

void test_program_output_and_exit_code()
{
    const std::vector<Request> bare = {openRequest(), setRequest(10), setRequest(20), setRequest(30), closeRequest()};
    const struct {
        const char *name;
        std::string arguments;
        long exitCode;
        std::vector<Request> expected;
        std::string out;         // standard output, exactly
        const char *errHas;      // found in standard error
    } cases[] = {
        {"exit 0", "run -- " + printer() + " bare 0", 0, bare, "10\r20\r30\n", "# on the error stream\n"},
        {"exit 1", "run -- " + printer() + " bare 1", 1, bare, "10\r20\r30\n", "# on the error stream\n"},
        {"exit 255", "run -- " + printer() + " bare 255", 255, bare, "10\r20\r30\n", ""},
        {"--find-percent", "--find-percent run -- " + printer() + " percent 0", 0,
         {openRequest(), setRequest(40), setRequest(80), setRequest(100), closeRequest()},
         "copying  40%  1.2MB/s\rcopying  80%  1.2MB/s\rcopying 100%  1.2MB/s\n", ""},
        {"progress on standard error", "run -- " + printer() + " errors 0", 0,
         {openRequest(), setRequest(25), setRequest(75), closeRequest()}, "", "25\n75\n"},
        {"options after run", "run --percentage=5 " + printer() + " bare 0", 0,
         {openRequest(), setRequest(5), setRequest(10), setRequest(20), setRequest(30), closeRequest()},
         "10\r20\r30\n", ""},
        {"through cmd /c", "run -- cmd /c \"echo 50& exit 7\"", 7, {openRequest(), setRequest(50), closeRequest()},
         "50\r\n", ""},
        {"cmd's loop, as the README shows it",
         "--find-percent run -- cmd /c \"for %i in (10 40 70 100) do @echo copying big.iso %i%%\"", 0,
         {openRequest(), setRequest(10), setRequest(40), setRequest(70), setRequest(100), closeRequest()},
         "copying big.iso 10%%\r\ncopying big.iso 40%%\r\ncopying big.iso 70%%\r\ncopying big.iso 100%%\r\n", ""},
        {"a program that is not there", "run -- no-such-program-anywhere", 127, {}, "",
         "cannot find no-such-program-anywhere"},
        {"a program that cannot run", "run -- \"" + notAProgram() + "\"", 126, {}, "",
         "cannot run"},
        {"progressctl's bad usage", "run --bogus -- " + printer() + " bare 0", 125, {}, "", "unknown option"},
        {"no program", "run --", 125, {}, "", "run needs a program"},
    };
    for (const auto &c : cases) {
        RecordingDisplay display;
        CtlResult result = runCtl(pidOption(display.pid()) + c.arguments);
        ok(result.exitCode == c.exitCode, "%s: exit %ld, not %ld (%s)", c.name, c.exitCode, result.exitCode,
           result.err.c_str());
        std::vector<Request> received = display.requests();
        ok(received == c.expected, "%s: the display received %s, not %s", c.name, describe(c.expected).c_str(),
           describe(received).c_str());
        ok(result.out == c.out, "%s: standard output passed through: [%s], not [%s]", c.name, c.out.c_str(),
           result.out.c_str());
        ok(result.err.find(c.errHas) != std::string::npos, "%s: standard error has [%s]: [%s]", c.name, c.errHas,
           result.err.c_str());
    }

    // Not a display to be had: the program does not run at all.
    CtlResult result = runCtl("--pid 999999 run -- " + printer() + " bare 0");
    ok(result.exitCode == 125 && result.out.empty(), "no display: exit 125 and the program not run, not %ld [%s]",
       result.exitCode, result.out.c_str());
}

// Arguments reach the program exactly as given, by the rules the C
// runtime and CommandLineToArgvW read a command line.
void test_arguments_reach_the_program()
{
    RecordingDisplay display;
    CtlResult result = runCtl(pidOption(display.pid()) + "run -- " + printer()
                              + " args plain \"two words\" \"say \\\"hi\\\"\" \"trail\\\\\" back\\slash \"\" "
                                "\"\xC3\xBCn\xC3\xAF \xE6\x97\xA5\xE6\x9C\xAC\" --pid");
    const char *expected = "[plain]\n[two words]\n[say \"hi\"]\n[trail\\]\n[back\\slash]\n[]\n"
                           "[\xC3\xBCn\xC3\xAF \xE6\x97\xA5\xE6\x9C\xAC]\n[--pid]\n";
    ok(result.exitCode == 0 && result.out == expected, "the program got its arguments unchanged, not %ld:\n%s",
       result.exitCode, result.out.c_str());
}

// Ctrl+C reaches the program and progressctl alike: the window closes and
// run ends with what the program ended with.
void test_ctrl_c_closes_the_window()
{
    TestConsole console;
    if (!console.ready())
        return;
    RecordingDisplay display;
    CtlProcess ctl(pidOption(display.pid()) + "run -- " + printer() + " wait");
    ok(waitFor([&] { return display.requests().size() == 2; }, 15000), "the program's first value arrived");
    if (!console.sendCtrlC())
        return;
    long code = ctl.waitForExit(15000);
    ok(code == 42, "run ends with the exit code the program chose on Ctrl+C, 42, not %ld", code);
    std::vector<Request> expected = {openRequest(), setRequest(10), closeRequest()};
    ok(display.requests() == expected, "the window was closed: %s", describe(display.requests()).c_str());
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"program_output_and_exit_code", test_program_output_and_exit_code},
        {"arguments_reach_the_program", test_arguments_reach_the_program},
        {"ctrl_c_closes_the_window", test_ctrl_c_closes_the_window},
    });
}
