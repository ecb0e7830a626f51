// Stands in for uninstall.exe's worker: writes its own path and its
// command line, a line each in UTF-16, to the file that
// ZIVORIZ_TEST_WORKER_RECORD names, and ends with 7.
#include <windows.h>

#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    wchar_t record[MAX_PATH], self[MAX_PATH];
    if (!GetEnvironmentVariableW(L"ZIVORIZ_TEST_WORKER_RECORD", record, MAX_PATH)
        || !GetModuleFileNameW(nullptr, self, MAX_PATH))
        return 1;
    std::wstring text = std::wstring(self) + L"\n" + GetCommandLineW() + L"\n";
    HANDLE file = CreateFileW(record, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD written;
    WriteFile(file, text.data(), (DWORD)(text.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return 7;
}
