// A process that holds progressctl's start mutex until it is killed
// (tests/helpers/start_mutex_holder.cpp).
#pragma once

#include <windows.h>

#include <string>

#include "built_programs.h"

class StartMutexHolder {
public:
    // Returns once the mutex is held; held() false if it never was.
    StartMutexHolder()
    {
        STARTUPINFOA startup = {};
        startup.cb = sizeof startup;
        std::string command = "\"" + builtProgram("start_mutex_holder.exe") + "\"";
        if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr,
                            &startup, &process_))
            return;
        std::string name = "Local\\ZivoRiz.test.start-mutex-held." + std::to_string(process_.dwProcessId);
        HANDLE event = CreateEventA(nullptr, TRUE, FALSE, name.c_str());
        ResumeThread(process_.hThread);
        HANDLE either[] = {event, process_.hProcess};
        held_ = WaitForMultipleObjects(2, either, FALSE, 30000) == WAIT_OBJECT_0;
        CloseHandle(event);
    }
    ~StartMutexHolder()
    {
        kill();
        if (process_.hProcess) {
            CloseHandle(process_.hThread);
            CloseHandle(process_.hProcess);
        }
    }
    bool held() const { return held_; }
    // Ends it holding the mutex: the mutex is left abandoned.
    void kill()
    {
        if (process_.hProcess && TerminateProcess(process_.hProcess, 9))
            WaitForSingleObject(process_.hProcess, 10000);
    }

private:
    PROCESS_INFORMATION process_ {};
    bool held_ = false;
};
