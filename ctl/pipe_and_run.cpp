// The two commands that follow a producer: pipe (standard input) and run
// (a program's two output streams), each a Session.
#include "child_program.h"
#include "exit_codes.h"
#include "output.h"
#include "piped_streams.h"
#include "progressctl.h"
#include "session.h"

namespace {

HANDLE inheritableCopy(HANDLE handle)
{
    HANDLE copy = nullptr;
    if (handle && handle != INVALID_HANDLE_VALUE)
        DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, TRUE, DUPLICATE_SAME_ACCESS);
    return copy;
}

}  // namespace

// Opens at once, follows the lines, closes at the end of input. The input
// is read (and copied) while the display is found or started, so that
// nothing waits for it and the window opens at the values read meanwhile.
int runPipe(const Options &options)
{
    Session session(options, Session::Mode::Pipe);
    session.follow(GetStdHandle(STD_INPUT_HANDLE), options.tee ? GetStdHandle(STD_OUTPUT_HANDLE) : nullptr, false);
    int status = session.join();
    // --tee copies the input to its end even without a display; an
    // interrupt is carried out there.
    if (status != kDone && status != kInterrupted && !options.tee)
        return status;
    return session.driveToEnd();
}

// Runs a program, its two streams copied through and read for progress;
// ends with its exit code. progressctl's own failures have codes of
// their own (125 to 127), as GNU env and timeout give. A display being
// started does not hold the program back: it starts as soon as the
// display's process does, and its output waits for the window.
int runProgram(const Options &options)
{
    if (options.operands.empty() || options.operands[0].empty())
        return fail(kRunFailed, L"run needs a program (progressctl run [options] -- PROGRAM [ARGS...])");
    // Found, and its command made, before a display is started for it: a
    // name that is not there or a command refused costs no window.
    std::wstring program = resolveProgram(options.operands[0]);
    if (program.empty())
        return fail(kNotFound, L"cannot find " + escaped(options.operands[0])
                                   + L" (in the current folder or the PATH, with the extensions of PATHEXT)");
    ProgramCommand command;
    int commandStatus = programCommand(program, {options.operands.begin() + 1, options.operands.end()}, &command);
    if (commandStatus != kDone)
        return commandStatus;
    Session session(options, Session::Mode::Run);
    PROCESS_INFORMATION process = {};
    bool programTried = false;
    int programStatus = kRunFailed;
    auto startProgramAndReaders = [&] {
        programTried = true;
        ChildPipe output(false), error(false);
        HANDLE input = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
        programStatus = startProgram(command, options.operands[0], input, output.write, error.write, &process);
        if (input)
            CloseHandle(input);
        CloseHandle(output.write);  // the program holds the only write ends now
        CloseHandle(error.write);
        if (programStatus != kDone)
            return;
        CloseHandle(process.hThread);
        session.follow(output.read, GetStdHandle(STD_OUTPUT_HANDLE), true);
        session.follow(error.read, GetStdHandle(STD_ERROR_HANDLE), true);
    };
    int displayStatus = session.join(startProgramAndReaders);
    if (!programTried) {  // no display was started: the program starts now, if there is one to drive
        if (displayStatus == kInterrupted)
            return session.interruptCode();
        if (displayStatus != kDone)
            return kRunFailed;  // reported
        startProgramAndReaders();
    }
    if (programStatus != kDone) {
        session.leaveAtOnce();  // leaves the display, ending it if it was started for this
        return programStatus;
    }
    // From here on the program's exit code is the result; a display that
    // cannot be driven is reported and the program goes on.
    if (displayStatus != kDone)
        session.driveWithoutDisplay();
    session.awaitProgram(process.hProcess);
    int status = session.driveToEnd();
    if (status != kDone)
        return status;  // the console closed or the session ended: the process ends now
    DWORD code = kRunFailed;
    GetExitCodeProcess(process.hProcess, &code);
    return (int)code;
}
