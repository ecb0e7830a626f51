// progressctl run: a program's output passed through and read for
// progress, the program's exit code kept, progressctl's own failures
// told apart from it.
#include "ctl_runner.h"

namespace {

std::string printer() { return "\"" + builtProgram("progress_printer.exe") + "\""; }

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
        {"bad usage before run", "--bogus run -- " + printer() + " bare 0", 125, {}, "", "unknown option"},
        {"a bad value before run", "--timeout 0 run -- " + printer() + " bare 0", 125, {}, "", "--timeout"},
        {"an empty program name", "run -- \"\"", 125, {}, "", "run needs a program"},
        {"no program", "run --", 125, {}, "", "run needs a program"},
    };
    for (const auto &c : cases) {
        RecordingDisplay display;
        // --sync: every value arrives, not only the newest at each answer.
        CtlResult result = runCtl(pidOption(display.pid()) + "--sync " + c.arguments);
        ok(result.exitCode == c.exitCode, "%s: exit %ld, not %ld (%s)", c.name, c.exitCode, result.exitCode,
           result.err.c_str());
        std::vector<Request> received = display.requests();
        ok(received == c.expected, "%s: the display received %s, not %s", c.name, describe(c.expected).c_str(),
           describe(received).c_str());
        ok(result.out == c.out, "%s: standard output passed through: [%s], not [%s]", c.name, c.out.c_str(),
           result.out.c_str());
        ok(result.err.find(c.errHas) != std::string::npos && result.err.find("%1") == std::string::npos,
           "%s: standard error has [%s], and no insert left unfilled: [%s]", c.name, c.errHas, result.err.c_str());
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

// What scripts meet at the edges: exit codes beyond a byte, a program
// that reads the input, and run without "--", where everything after
// PROGRAM's name is PROGRAM's, "--" included.
void test_program_edges()
{
    const struct {
        const char *name;
        std::string arguments;
        std::string input;
        DWORD exitCode;
        std::string out;
        std::vector<Request> expected;
    } cases[] = {
        {"exit 256", "run -- " + printer() + " bare 256", "", 256, "10\r20\r30\n",
         {openRequest(), setRequest(10), setRequest(20), setRequest(30), closeRequest()}},
        {"exit 65536", "run -- " + printer() + " bare 65536", "", 65536, "10\r20\r30\n",
         {openRequest(), setRequest(10), setRequest(20), setRequest(30), closeRequest()}},
        {"exit 2147483648", "run -- " + printer() + " bare 2147483648", "", 2147483648u, "10\r20\r30\n",
         {openRequest(), setRequest(10), setRequest(20), setRequest(30), closeRequest()}},
        {"exit 4294967294", "run -- " + printer() + " bare 4294967294", "", 4294967294u, "10\r20\r30\n",
         {openRequest(), setRequest(10), setRequest(20), setRequest(30), closeRequest()}},
        {"a program reading the input", "run -- " + printer() + " relay", "35\n# note\n", 0, "35\n# note\n",
         {openRequest(), setRequest(35), closeRequest()}},
        {"no \"--\": options after PROGRAM are its own", "run " + printer() + " args --sync --pid 5 -- --tee", "", 0,
         "[--sync]\n[--pid]\n[5]\n[--]\n[--tee]\n", {openRequest(), closeRequest()}},
    };
    for (const auto &c : cases) {
        RecordingDisplay display;
        CtlResult result = runCtl(pidOption(display.pid()) + "--sync " + c.arguments, c.input);
        ok((DWORD)result.exitCode == c.exitCode, "%s: exit %lu, not %lu (%s)", c.name, (unsigned long)c.exitCode,
           (unsigned long)(DWORD)result.exitCode, result.err.c_str());
        ok(result.out == c.out, "%s: the program's output [%s], not [%s]", c.name, c.out.c_str(), result.out.c_str());
        std::vector<Request> received = display.requests();
        ok(received == c.expected, "%s: the display received %s, not %s", c.name, describe(c.expected).c_str(),
           describe(received).c_str());
    }
}

DWORD WINAPI endDisplayOnceDriven(void *context)
{
    RecordingDisplay *display = static_cast<RecordingDisplay *>(context);
    waitFor([&] { return display->handledSoFar().size() == 2; });
    display->destroy();
    return 0;
}

// The display ends while the program runs: said once, on one line, and
// the program goes on to its end and its code.
void test_display_ending_under_run()
{
    RecordingDisplay display;
    HANDLE ender = CreateThread(nullptr, 0, endDisplayOnceDriven, &display, 0, nullptr);
    CtlResult result = runCtl(pidOption(display.pid()) + "run -- " + printer() + " pause 4");
    WaitForSingleObject(ender, 10000);
    CloseHandle(ender);
    ok(result.exitCode == 4 && result.out == "10\n20\n", "the program's output and code 4, not %ld: [%s]",
       result.exitCode, result.out.c_str());
    ok(result.err.find("ended; the program goes on") != std::string::npos
           && result.err.find('\n') == result.err.size() - 1,
       "one line says the display ended: [%s]", result.err.c_str());
}

// An argument as CommandLineToArgvW reads it back, for progressctl's own
// command line.
std::string argvQuoted(const std::string &argument)
{
    std::string quoted = "\"";
    size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            backslashes++;
            continue;
        }
        quoted.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    return quoted.append(backslashes * 2, '\\') + "\"";
}

// A folder whose name cmd would read as two commands, with batch files
// that echo their arguments and end with 3.
struct BatchFolder {
    std::string folder, echoArgs, marker;
    BatchFolder()
    {
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "zivoriz R&D (" + std::to_string(GetCurrentProcessId()) + ")";
        CreateDirectoryA(folder.c_str(), nullptr);
        echoArgs = folder + "\\echo args.bat";
        writeFile(echoArgs, "@echo off\r\necho [%*]\r\nexit /b 3\r\n");
        writeFile(folder + "\\zivoriz-shim.cmd", "@echo 50\r\n@exit /b 4\r\n");
        marker = std::string(temp) + "zivoriz-injected-" + std::to_string(GetCurrentProcessId());
        DeleteFileA(marker.c_str());
    }
    ~BatchFolder()
    {
        DeleteFileA(echoArgs.c_str());
        DeleteFileA((folder + "\\zivoriz-shim.cmd").c_str());
        RemoveDirectoryA(folder.c_str());
        DeleteFileA(marker.c_str());
    }
    bool injected() const { return GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }
};

// cmd.exe re-reads a batch file's command line by its own rules: no
// argument may end the command, start another, redirect or expand.
void test_batch_arguments_never_become_commands()
{
    BatchFolder batch;
    std::string inject = "echo INJECTED>" + batch.marker;
    // Expanded, this variable would close the quotes and run the marker's command.
    SetEnvironmentVariableA("ZIVORIZ_INJECTION", ("\"&" + inject + "&\"").c_str());
    const std::string arguments[] = {
        "x&" + inject, "x|" + inject, "x\"&" + inject, "x^&" + inject, "x\"^&" + inject, "\"\"&" + inject,
        "x\\\"&" + inject, "x\\", "(x)&" + inject, "x>" + batch.marker, "<" + batch.marker,
        "!ZIVORIZ_INJECTION!", "", " ", "x\t&" + inject,
    };
    for (const std::string &argument : arguments) {
        RecordingDisplay display;
        CtlResult result = runCtl(pidOption(display.pid()) + "run -- " + argvQuoted(batch.echoArgs) + " "
                                  + argvQuoted(argument));
        ok(result.exitCode == 3, "[%s]: the batch file's own exit code, 3, not %ld (%s)", argument.c_str(),
           result.exitCode, result.err.c_str());
        ok(!batch.injected(), "[%s]: nothing but the batch file ran (%s)", argument.c_str(), result.out.c_str());
        ok(result.out.find("[") == 0, "[%s]: the batch file echoed its arguments: %s", argument.c_str(),
           result.out.c_str());
        DeleteFileA(batch.marker.c_str());
    }
    SetEnvironmentVariableA("ZIVORIZ_INJECTION", nullptr);
}

// A line break ends cmd's command line wherever it stands, and a '%'
// expands a variable in one cmd or the other: refused, named on one line,
// and the batch file never run.
void test_batch_argument_that_cmd_would_reread_refused()
{
    BatchFolder batch;
    SetEnvironmentVariableA("ZIVORIZ_INJECTION", ("\"&echo INJECTED>" + batch.marker + "&\"").c_str());
    const char *arguments[] = {"two\nlines", "a\rb", "%ZIVORIZ_INJECTION%", "%%ZIVORIZ_INJECTION%%", "50%"};
    for (const char *argument : arguments) {
        RecordingDisplay display;
        CtlResult result = runCtl(pidOption(display.pid()) + "run -- " + argvQuoted(batch.echoArgs) + " ok "
                                  + argvQuoted(argument));
        ok(result.exitCode == 125, "[%s]: refused with 125, not %ld", argument, result.exitCode);
        ok(result.out.empty(), "[%s]: the batch file did not run: %s", argument, result.out.c_str());
        ok(result.err.find('\n') == result.err.size() - 1 && result.err.find("\\") != std::string::npos,
           "[%s]: one line naming the argument escaped: %s", argument, result.err.c_str());
        ok(display.requests().empty(), "[%s]: no window for it: %s", argument, describe(display.requests()).c_str());
        ok(!batch.injected(), "[%s]: nothing ran", argument);
    }

    // cmd expands a variable's name in the batch file's own path too.
    std::string folder = batch.folder + "\\p%ZIVORIZ_PATH_PART%q";
    CreateDirectoryA(folder.c_str(), nullptr);
    writeFile(folder + "\\b.bat", "@echo ran\r\n");
    SetEnvironmentVariableA("ZIVORIZ_PATH_PART", "elsewhere");
    RecordingDisplay display;
    CtlResult result = runCtl(pidOption(display.pid()) + "run -- " + argvQuoted(folder + "\\b.bat"));
    ok(result.exitCode == 125 && result.out.empty() && result.err.find("expand the '%' in its path") != std::string::npos,
       "a batch file with a '%%' in its path: refused with 125, not %ld [%s]: %s", result.exitCode, result.out.c_str(),
       result.err.c_str());
    DeleteFileA((folder + "\\b.bat").c_str());
    RemoveDirectoryA(folder.c_str());
    SetEnvironmentVariableA("ZIVORIZ_PATH_PART", nullptr);
    SetEnvironmentVariableA("ZIVORIZ_INJECTION", nullptr);
}

// A name is found as cmd finds it: the PATH, then each extension of
// PATHEXT, so that .cmd shims (npm, mvn) run.
void test_program_found_as_cmd_finds_it()
{
    BatchFolder batch;
    char path[32767];
    GetEnvironmentVariableA("PATH", path, sizeof path);
    std::string before = path;
    SetEnvironmentVariableA("PATH", (before + ";" + batch.folder).c_str());
    const struct {
        const char *name;
        std::string program;
        long exitCode;
    } cases[] = {
        {"a .cmd shim on the PATH, by its bare name", "zivoriz-shim", 4},
        {"the same in other case", "ZIVORIZ-SHIM", 4},
        {"a .bat by its path without the extension", argvQuoted(batch.folder + "\\echo args"), 3},
        {"an .exe on the PATH", "cmd /c exit 6", 6},
        {"a name on no folder", "zivoriz-no-such-shim", 127},
    };
    for (const auto &c : cases) {
        RecordingDisplay display;
        CtlResult result = runCtl(pidOption(display.pid()) + "run -- " + c.program);
        ok(result.exitCode == c.exitCode, "%s: exit %ld, not %ld (%s)", c.name, c.exitCode, result.exitCode,
           result.err.c_str());
    }
    SetEnvironmentVariableA("PATH", before.c_str());
}

// The program inherits its three standard handles and nothing else: a
// process it leaves behind cannot hold progressctl's own output open.
void test_program_inherits_only_its_standard_handles()
{
    RecordingDisplay display;
    CtlResult result = runCtl(pidOption(display.pid()) + "run -- " + printer() + " leave-behind");
    ok(result.exitCode == 0 && result.out == "10\n", "run ended with its program: %ld [%s] %s", result.exitCode,
       result.out.c_str(), result.err.c_str());
    ok(result.streamsClosed, "progressctl's output reached its end when it ended, though a process its program "
                             "started still runs");
}

// run copies all its program wrote however slowly its own output is
// read, and stops copying once nobody reads it, so that the program is
// told (its writes fail) as it would be without run.
void test_output_copied_whole_and_a_reader_gone_told()
{
    RecordingDisplay display;
    CtlRun slow;
    slow.outputReadAfterMs = 2000;
    CtlResult result = runCtlWith(pidOption(display.pid()) + "run -- " + printer() + " bulk", slow);
    ok(result.exitCode == 0 && result.out.size() == 100000, "a reader that starts late gets all 100000 bytes, "
       "not %u (exit %ld)", (unsigned)result.out.size(), result.exitCode);

    CtlRun gone;
    gone.output = CtlOutput::ClosedPipe;
    gone.timeoutMs = 20000;
    result = runCtlWith(pidOption(display.pid()) + "run -- " + printer() + " until-broken", gone);
    ok(result.exitCode == 9, "a program whose reader has gone sees its writes fail and ends with 9, not %ld (%s)",
       result.exitCode, result.err.c_str());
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
        {"program_edges", test_program_edges},
        {"display_ending_under_run", test_display_ending_under_run},
        {"batch_arguments_never_become_commands", test_batch_arguments_never_become_commands},
        {"batch_argument_that_cmd_would_reread_refused", test_batch_argument_that_cmd_would_reread_refused},
        {"program_found_as_cmd_finds_it", test_program_found_as_cmd_finds_it},
        {"program_inherits_only_its_standard_handles", test_program_inherits_only_its_standard_handles},
        {"output_copied_whole_and_a_reader_gone_told", test_output_copied_whole_and_a_reader_gone_told},
        // Last: it gives this process a console, after which Wine hands
        // a program's children handles of the console's own.
        {"ctrl_c_closes_the_window", test_ctrl_c_closes_the_window},
    });
}
