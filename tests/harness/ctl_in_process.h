// progressctl's main run in the test's own process, where a test can
// replace what it calls (the client's post and send, the process's end):
// for paths that nothing under Wine reaches from outside. Only for tests
// linked with progressctl_core.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "progressctl.h"

struct Outcome {
    int exitCode;
    std::string err;
};

// Runs progressctl's main with the arguments, its standard error caught.
inline Outcome runInProcess(const std::vector<std::wstring> &arguments)
{
    std::vector<wchar_t *> argv = {const_cast<wchar_t *>(L"progressctl")};
    std::vector<std::wstring> copies = arguments;
    for (std::wstring &argument : copies)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"ctl", 0, path);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    Outcome outcome;
    outcome.exitCode = progressctlMain((int)argv.size() - 1, argv.data());
    SetStdHandle(STD_ERROR_HANDLE, standardError);

    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD count = 0;
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    outcome.err.assign(buffer, count);
    CloseHandle(file);
    return outcome;
}
