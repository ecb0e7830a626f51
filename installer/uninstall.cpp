// uninstall.exe: runs the NSIS uninstaller beside it (uninstall-worker.exe)
// and returns when it is done, with its exit code. Run from the install
// folder, the worker would hand over to a copy of itself and return at
// once, so that a script saw success before anything was removed; run in
// place, it could not remove its own file. So the copy is made here, run
// in place of the folder (_?=) and waited for. This program holds no
// handle on its own file, so the worker can move it out of the folder.
// Its manifest asks for administrator rights: Windows elevates it at its
// start, and the worker, which needs them too, starts from it as it is.
//
// Run as SYSTEM (deployment tools uninstall so), %TEMP% is C:\Windows\Temp,
// where any user may make folders: the copy goes to a new folder of an
// unguessable name, which only SYSTEM and Administrators may use, and is
// checked, and held against changes, before it is started.
#include "error_text.h"
#include "folder_access.h"

#include <windows.h>

#include <bcrypt.h>

#include <string>
#include <vector>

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

// GetTempPath2W where Windows has it: as SYSTEM it gives SystemTemp,
// which only SYSTEM may use.
bool tempFolder(std::wstring *folder)
{
    using TempPathFunction = DWORD(WINAPI *)(DWORD, LPWSTR);
    auto tempPath2 = (TempPathFunction)(void *)GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W");
    wchar_t temp[MAX_PATH + 2];
    DWORD length = (tempPath2 ? tempPath2 : GetTempPathW)(MAX_PATH + 2, temp);
    if (!length || length > MAX_PATH + 1)
        return false;
    *folder = temp;
    return true;
}

// A folder of its own for the copy: made new (one of that name already
// there is someone else's), its name from 128 random bits.
bool makeCopyFolder(const std::wstring &temp, std::wstring *folder)
{
    BYTE random[16];
    if (BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG) != 0) {
        SetLastError(NTE_FAIL);
        return false;
    }
    *folder = temp + L"ZivoRiz-uninstall-";
    for (BYTE b : random) {
        wchar_t hex[3];
        wsprintfW(hex, L"%02x", b);
        *folder += hex;
    }
    PSECURITY_DESCRIPTOR descriptor = folder_access::descriptorOf(folder_access::kWorkerFolder);
    if (!descriptor)
        return false;
    SECURITY_ATTRIBUTES access = {sizeof access, descriptor, FALSE};
    bool made = CreateDirectoryW(folder->c_str(), &access);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    return made;
}

bool readWhole(HANDLE file, std::vector<char> *bytes)
{
    LARGE_INTEGER size;
    DWORD read = 0;
    if (!GetFileSizeEx(file, &size) || size.QuadPart > 256 * 1024 * 1024)
        return false;
    bytes->resize((size_t)size.QuadPart);
    return bytes->empty() || (ReadFile(file, bytes->data(), (DWORD)bytes->size(), &read, nullptr) && read == bytes->size());
}

// Writes the worker's bytes to a new file and opens it again for reading,
// shared for reading only: while that handle stays open nobody can write,
// rename or delete it. The handle, once its bytes read back the same; null
// otherwise, with the error set.
HANDLE copyAndHold(const std::vector<char> &bytes, const std::wstring &copy)
{
    HANDLE file = CreateFileW(copy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), (DWORD)bytes.size(), &written, nullptr) && written == bytes.size();
    CloseHandle(file);
    if (!whole)
        return nullptr;
    HANDLE held = CreateFileW(copy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (held == INVALID_HANDLE_VALUE)
        return nullptr;
    std::vector<char> again;
    if (!readWhole(held, &again) || again != bytes) {
        CloseHandle(held);
        SetLastError(ERROR_FILE_CORRUPT);
        return nullptr;
    }
    return held;
}

DWORD runWorker()
{
    std::wstring arguments = argumentsOfThisProgram();
    std::wstring folder = folderOfThisProgram();
    std::wstring temp, copyFolder;
    if (!tempFolder(&temp))
        return failure(arguments, L"there is no folder for temporary files", GetLastError());
    std::wstring worker = folder + L"\\uninstall-worker.exe";
    HANDLE source = CreateFileW(worker.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    std::vector<char> bytes;
    bool read = source != INVALID_HANDLE_VALUE && readWhole(source, &bytes);
    DWORD error = GetLastError();
    if (source != INVALID_HANDLE_VALUE)
        CloseHandle(source);
    if (!read)
        return failure(arguments, L"its uninstaller, " + escaped(worker) + L", cannot be read", error);
    if (!makeCopyFolder(temp, &copyFolder))
        return failure(arguments, L"no folder of its own can be made in " + escaped(temp), GetLastError());
    std::wstring copy = copyFolder + L"\\uninstall-worker.exe";
    HANDLE held = copyAndHold(bytes, copy);
    if (!held) {
        error = GetLastError();
        DeleteFileW(copy.c_str());
        RemoveDirectoryW(copyFolder.c_str());
        return failure(arguments, L"its uninstaller cannot be copied to " + escaped(copyFolder), error);
    }
    // _?= must come last, unquoted, whatever the folder holds.
    std::wstring commandLine = L"\"" + copy + L"\" " + arguments + (arguments.empty() ? L"" : L" ") + L"_?=" + folder;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    DWORD code = kAborted;
    bool started = CreateProcessW(copy.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                                  copyFolder.c_str(), &startup, &process);
    error = GetLastError();
    CloseHandle(held);  // running, its file can no longer be changed
    if (started) {
        WaitForSingleObject(process.hProcess, INFINITE);
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        code = failure(arguments, L"its uninstaller cannot be started", error);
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
