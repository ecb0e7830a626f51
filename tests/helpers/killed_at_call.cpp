// Runs a program and kills it the first time it calls a function of
// kernel32, as a user's kill can land at any moment:
//   killed_at_call FUNCTION PROGRAM [ARGUMENTS]
// It runs as this program's debuggee, with a breakpoint on the function,
// so the program itself holds nothing for the test. Exits 0 once it
// killed the program there, 1 when the program ended without the call,
// 2 when it could not be run so.
#include <windows.h>

#include <cstdio>

namespace {

// The command line after this program's name and the function's.
wchar_t *programCommandLine()
{
    wchar_t *rest = GetCommandLineW();
    for (int token = 0; token < 2; token++) {
        bool quoted = false;
        while (*rest && (quoted || (*rest != L' ' && *rest != L'\t'))) {
            if (*rest == L'"')
                quoted = !quoted;
            rest++;
        }
        while (*rest == L' ' || *rest == L'\t')
            rest++;
    }
    return rest;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: killed_at_call FUNCTION PROGRAM [ARGUMENTS]\n");
        return 2;
    }
    // System libraries lie at one address in every process of a session.
    void *function = (void *)GetProcAddress(GetModuleHandleA("kernel32.dll"), argv[1]);
    if (!function) {
        std::fprintf(stderr, "killed_at_call: no function %s in kernel32\n", argv[1]);
        return 2;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION program = {};
    if (!CreateProcessW(nullptr, programCommandLine(), nullptr, nullptr, TRUE, DEBUG_ONLY_THIS_PROCESS, nullptr,
                        nullptr, &startup, &program)) {
        std::fprintf(stderr, "killed_at_call: cannot run the program (error %lu)\n", GetLastError());
        return 2;
    }
    bool planted = false, killed = false;
    for (;;) {
        DEBUG_EVENT event;
        if (!WaitForDebugEvent(&event, 60000)) {
            TerminateProcess(program.hProcess, 2);
            std::fprintf(stderr, "killed_at_call: the program neither called %s nor ended in a minute\n", argv[1]);
            return 2;
        }
        // Planted once the library is in the program's memory.
        const BYTE breakpoint = 0xCC;
        if (!planted && WriteProcessMemory(program.hProcess, function, &breakpoint, 1, nullptr)) {
            FlushInstructionCache(program.hProcess, function, 1);
            planted = true;
        }
        DWORD answer = DBG_CONTINUE;
        switch (event.dwDebugEventCode) {
        case CREATE_PROCESS_DEBUG_EVENT:
            CloseHandle(event.u.CreateProcessInfo.hFile);
            break;
        case LOAD_DLL_DEBUG_EVENT:
            CloseHandle(event.u.LoadDll.hFile);
            break;
        case EXCEPTION_DEBUG_EVENT:
            if (event.u.Exception.ExceptionRecord.ExceptionCode == EXCEPTION_BREAKPOINT
                && event.u.Exception.ExceptionRecord.ExceptionAddress == function && !killed) {
                killed = TerminateProcess(program.hProcess, 9);
            } else if (event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT) {
                answer = DBG_EXCEPTION_NOT_HANDLED;
            }
            break;
        case EXIT_PROCESS_DEBUG_EVENT:
            ContinueDebugEvent(event.dwProcessId, event.dwThreadId, DBG_CONTINUE);
            if (!killed)
                std::fprintf(stderr, "killed_at_call: the program ended (exit %lu) without calling %s\n",
                             event.u.ExitProcess.dwExitCode, argv[1]);
            return killed ? 0 : 1;
        }
        ContinueDebugEvent(event.dwProcessId, event.dwThreadId, answer);
    }
}
