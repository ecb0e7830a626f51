// uninstall.exe: runs the NSIS uninstaller beside it (uninstall-worker.exe)
// and returns when it is done, with its exit code. Run from the install
// folder, the worker would hand over to a copy of itself and return at
// once, so that a script saw success before anything was removed; run in
// place, it could not remove its own file. So the copy is made here, run
// in place of the folder (_?=) and waited for. This program holds no
// handle on its own file, so the worker can move it out of the folder.
// Its manifest asks for administrator rights: Windows elevates it at its
// start, and the worker, which needs them too, starts from it as it is.
#include "error_text.h"

#include <windows.h>

#include <string>

namespace {

// What went wrong before the worker ran: the worker's own code for it.
const DWORD kAborted = 2;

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

// /S as NSIS reads it: a word of its own, in that case.
bool silent(const std::wstring &arguments)
{
    for (size_t at = arguments.find(L"/S"); at != std::wstring::npos; at = arguments.find(L"/S", at + 1)) {
        bool startsWord = at == 0 || arguments[at - 1] == L' ' || arguments[at - 1] == L'\t';
        bool endsWord = at + 2 == arguments.size() || arguments[at + 2] == L' ' || arguments[at + 2] == L'\t';
        if (startsWord && endsWord)
            return true;
    }
    return false;
}

std::wstring folderOfThisProgram()
{
    std::wstring path(32768, L'\0');
    DWORD length = GetModuleFileNameW(nullptr, &path[0], (DWORD)path.size());
    path.resize(length);
    return path.substr(0, path.find_last_of(L'\\'));
}

// Says what failed, unless the uninstall runs silently; returns the code.
DWORD failure(const std::wstring &arguments, const std::wstring &what, DWORD error)
{
    if (!silent(arguments)) {
        std::wstring text = L"ZivoRiz cannot be uninstalled: " + what + L".\n\n" + errorText(error)
            + L"\n\nNothing was changed.";
        MessageBoxW(nullptr, text.c_str(), L"ZivoRiz uninstall", MB_ICONSTOP | MB_OK);
    }
    return kAborted;
}

DWORD runWorker()
{
    std::wstring arguments = argumentsOfThisProgram();
    std::wstring folder = folderOfThisProgram();
    wchar_t temp[MAX_PATH + 1];
    if (!GetTempPathW(MAX_PATH + 1, temp))
        return failure(arguments, L"there is no folder for temporary files", GetLastError());
    std::wstring copyFolder = std::wstring(temp) + L"ZivoRiz-uninstall-" + std::to_wstring(GetCurrentProcessId());
    std::wstring copy = copyFolder + L"\\uninstall-worker.exe";
    CreateDirectoryW(copyFolder.c_str(), nullptr);
    if (!CopyFileW((folder + L"\\uninstall-worker.exe").c_str(), copy.c_str(), FALSE)) {
        DWORD error = GetLastError();
        RemoveDirectoryW(copyFolder.c_str());
        return failure(arguments, L"its uninstaller, uninstall-worker.exe, cannot be copied to " + escaped(copyFolder),
                       error);
    }
    // _?= must come last, unquoted, whatever the folder holds.
    std::wstring commandLine = L"\"" + copy + L"\" " + arguments + (arguments.empty() ? L"" : L" ") + L"_?=" + folder;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    DWORD code = kAborted;
    if (CreateProcessW(copy.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, copyFolder.c_str(),
                       &startup, &process)) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        code = failure(arguments, L"its uninstaller cannot be started", GetLastError());
    }
    DeleteFileW(copy.c_str());
    RemoveDirectoryW(copyFolder.c_str());
    return code;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    return (int)runWorker();
}
