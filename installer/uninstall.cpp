// uninstall.exe: runs the NSIS uninstaller beside it (uninstall-worker.exe)
// and returns when it is done, with its exit code. Run from the install
// folder, the worker would hand over to a copy of itself and return at
// once, so that a script saw success before anything was removed; run in
// place, it could not remove its own file. So the copy is made here, run
// in place of the folder (_?=) and waited for. This program holds no
// handle on its own file, so the worker can move it out of the folder.
#include <windows.h>

#include <string>

namespace {

// Its own command line, less its own name, for the worker (/S, say).
std::wstring argumentsOfThisProgram()
{
    const wchar_t *line = GetCommandLineW();
    bool quoted = false;
    for (; *line && (quoted || (*line != L' ' && *line != L'\t')); line++)
        if (*line == L'"')
            quoted = !quoted;
    while (*line == L' ' || *line == L'\t')
        line++;
    return line;
}

std::wstring folderOfThisProgram()
{
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], (DWORD)path.size());
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\'));
}

int runWorker()
{
    std::wstring folder = folderOfThisProgram();
    wchar_t temp[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, temp))
        return 2;
    std::wstring copyFolder = std::wstring(temp) + L"ZivoRiz-uninstall-" + std::to_wstring(GetCurrentProcessId());
    std::wstring copy = copyFolder + L"\\uninstall-worker.exe";
    CreateDirectoryW(copyFolder.c_str(), nullptr);
    if (!CopyFileW((folder + L"\\uninstall-worker.exe").c_str(), copy.c_str(), FALSE))
        return 2;
    // _?= must come last, unquoted, whatever the folder holds.
    std::wstring arguments = argumentsOfThisProgram();
    std::wstring commandLine = L"\"" + copy + L"\" " + arguments + (arguments.empty() ? L"" : L" ") + L"_?=" + folder;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    DWORD code = 2;
    if (CreateProcessW(copy.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, copyFolder.c_str(),
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(copyFolder.c_str());
    return (int)code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return runWorker();
}
