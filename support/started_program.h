// A program started for one use (a display, the benchmarks' floor) and
// ended after it.
#pragma once

#include <windows.h>

#include "zivoriz_client.h"

// Asks the program to end with WM_CLOSE to its window, kills it when it
// has not ended within five seconds, and closes its handles.
inline void endStartedProgram(PROCESS_INFORMATION *process, HWND window)
{
    if (!process->hProcess)
        return;
    if (WaitForSingleObject(process->hProcess, 0) == WAIT_TIMEOUT) {
        zivoriz_post_message(window, WM_CLOSE, 0, 0, 5000);
        if (WaitForSingleObject(process->hProcess, 5000) == WAIT_TIMEOUT)
            TerminateProcess(process->hProcess, 99);
        WaitForSingleObject(process->hProcess, 5000);
    }
    CloseHandle(process->hThread);
    CloseHandle(process->hProcess);
    process->hProcess = process->hThread = nullptr;
}
