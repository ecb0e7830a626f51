// A program for progressctl run's tests: prints progress the way real
// tools do (one line rewritten with carriage returns) and ends with the
// exit code it is given.
//   progress_printer bare CODE      10, 20, 30 on standard output; a note on standard error
//   progress_printer percent CODE   "copying  40%  1.2MB/s" and on, as a copying tool shows it
//   progress_printer errors CODE    25 and 75 on standard error only
//   progress_printer args ARGS...   each argument in brackets, a line each, in UTF-8
//   progress_printer wait           10, then waits a minute; Ctrl+C ends it with 42
//   progress_printer linger         10, then waits a minute; Ctrl+C ends it with 42
//                                   five seconds later
//   progress_printer bulk           100,000 bytes of lines on standard output at once
//   progress_printer until-broken   "x" lines until a write fails, then ends with 9
//   progress_printer leave-behind   starts a copy of itself that sleeps a minute,
//                                   inheriting every handle it may, prints 10 and ends
//   progress_printer leave-writing CODE
//                                   the same, but the copy writes a line each 50 ms for a
//                                   minute (or until a write fails); ends with CODE
//   progress_printer relay          copies standard input to standard output as it comes
//   progress_printer pause          10, then 20 two seconds later
#include <windows.h>

#include <cstdlib>
#include <string>

#include "utf.h"

namespace {

void write(DWORD stream, const std::string &text)
{
    DWORD written;
    WriteFile(GetStdHandle(stream), text.data(), (DWORD)text.size(), &written, nullptr);
}

BOOL WINAPI endOnCtrlC(DWORD)
{
    ExitProcess(42);
}

BOOL WINAPI lingerOnCtrlC(DWORD)
{
    Sleep(5000);
    ExitProcess(42);
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    std::wstring mode = argc > 1 ? argv[1] : L"";
    int code = argc > 2 ? (int)wcstoul(argv[2], nullptr, 10) : 0;  // any 32-bit exit code
    if (mode == L"bare") {
        write(STD_OUTPUT_HANDLE, "10\r20\r30\n");
        write(STD_ERROR_HANDLE, "# on the error stream\n");
    } else if (mode == L"percent") {
        write(STD_OUTPUT_HANDLE, "copying  40%  1.2MB/s\rcopying  80%  1.2MB/s\rcopying 100%  1.2MB/s\n");
    } else if (mode == L"errors") {
        write(STD_ERROR_HANDLE, "25\n75\n");
    } else if (mode == L"args") {
        for (int i = 2; i < argc; i++)
            write(STD_OUTPUT_HANDLE, "[" + utf8(argv[i]) + "]\n");
    } else if (mode == L"wait" || mode == L"linger") {
        SetConsoleCtrlHandler(mode == L"wait" ? endOnCtrlC : lingerOnCtrlC, TRUE);
        write(STD_OUTPUT_HANDLE, "10\n");
        Sleep(60000);
    } else if (mode == L"bulk") {
        write(STD_OUTPUT_HANDLE, std::string(99999, 'x') + "\n");
    } else if (mode == L"until-broken") {
        DWORD written;
        for (int i = 0; i < 100000; i++)
            if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "x\n", 2, &written, nullptr))
                return 9;
        return 8;  // nobody stopped it
    } else if (mode == L"leave-behind" || mode == L"leave-writing") {
        wchar_t self[MAX_PATH];
        GetModuleFileNameW(nullptr, self, MAX_PATH);
        std::wstring commandLine = L"\"" + std::wstring(self) + (mode == L"leave-behind" ? L"\" sleep" : L"\" tick");
        STARTUPINFOW startup = {};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process;
        if (!CreateProcessW(self, &commandLine[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
            return 3;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        write(STD_OUTPUT_HANDLE, "10\n");
    } else if (mode == L"sleep") {
        Sleep(60000);
    } else if (mode == L"tick") {
        DWORD written;
        for (int i = 0; i < 1200; i++) {
            if (!WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), "tick\n", 5, &written, nullptr))
                break;
            Sleep(50);
        }
    } else if (mode == L"pause") {
        write(STD_OUTPUT_HANDLE, "10\n");
        Sleep(2000);
        write(STD_OUTPUT_HANDLE, "20\n");
    } else if (mode == L"relay") {
        char buffer[4096];
        DWORD count, written;
        while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), buffer, sizeof buffer, &count, nullptr) && count)
            WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, count, &written, nullptr);
    } else {
        write(STD_ERROR_HANDLE, "progress_printer: unknown mode\n");
        return 2;
    }
    return code;
}
