// The installer's helper: what NSIS cannot do safely itself. Its strings
// hold 1024 characters, so it would cut or empty a longer PATH, and its
// silent mode skips a file it cannot replace and still reports success.
//   setup_helper path-check              the system PATH can be read whole
//   setup_helper path-add DIR            adds DIR unless an entry names it
//   setup_helper path-remove DIR [created]
//                                        removes the entry path-add added
//   setup_helper prepare DIR [FILE...]   closes the displays running from
//                                        DIR, then checks that DIR can be
//                                        written and each FILE replaced
// Exit codes are the installer's own (installer/zivoriz.nsi lists them).
#include "path_entries.h"

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

enum HelperCode {
    kDone = 0,
    kBadUsage = 2,
    kPathFailed = 3,   // the PATH could not be read whole, or not written
    kFilesInUse = 4,   // a display did not end, or a file cannot be replaced
    kNotWritable = 5,  // the folder cannot be made or written
    kAlreadyThere = 10,  // path-add: an entry names DIR; path-remove: none does
    kValueCreated = 11,  // path-add: there was no PATH; DIR is the whole of it now
};

const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t kPathName[] = L"Path";

// How long displays get to end, and a file to be let go, after WM_CLOSE.
const DWORD kDisplayEndMs = 10000;

int fail(int code, const std::wstring &message)
{
    fwprintf(stderr, L"setup_helper: %ls\n", message.c_str());
    return code;
}

std::wstring errorText(DWORD error)
{
    wchar_t text[512] = L"";
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512, nullptr);
    std::wstring result = text;
    while (!result.empty() && (result.back() == L'\n' || result.back() == L'\r' || result.back() == L' '))
        result.pop_back();
    return result + L" (error " + std::to_wstring(error) + L")";
}

// The value as stored: its type, its text, and how many NULs followed the
// text, so that it is written back exactly as it was.
struct PathValue {
    bool exists = false;
    DWORD type = REG_EXPAND_SZ;  // what Windows itself gives the system PATH
    std::wstring text;
    size_t trailingNuls = 1;
};

int readPath(HKEY key, PathValue *value)
{
    std::vector<BYTE> data(4096);
    for (;;) {
        DWORD size = (DWORD)data.size(), type = 0;
        LONG result = RegQueryValueExW(key, kPathName, nullptr, &type, data.data(), &size);
        if (result == ERROR_FILE_NOT_FOUND) {
            value->exists = false;
            return kDone;
        }
        if (result == ERROR_MORE_DATA) {
            data.resize(size + 64);  // it may grow meanwhile
            continue;
        }
        if (result != ERROR_SUCCESS)
            return fail(kPathFailed, L"cannot read the system PATH: " + errorText(result));
        if (type != REG_SZ && type != REG_EXPAND_SZ)
            return fail(kPathFailed, L"the system PATH is of registry type " + std::to_wstring(type)
                                         + L", not a string: left as it is");
        if (size % sizeof(wchar_t))
            return fail(kPathFailed, L"the system PATH holds an odd number of bytes: left as it is");
        value->exists = true;
        value->type = type;
        value->text.assign((const wchar_t *)data.data(), size / sizeof(wchar_t));
        value->trailingNuls = 0;
        while (!value->text.empty() && value->text.back() == L'\0') {
            value->text.pop_back();
            value->trailingNuls++;
        }
        if (value->text.find(L'\0') != std::wstring::npos)
            return fail(kPathFailed, L"the system PATH holds a NUL inside it: left as it is");
        return kDone;
    }
}

int writePath(HKEY key, const PathValue &value)
{
    std::wstring stored = value.text + std::wstring(value.trailingNuls, L'\0');
    LONG result = RegSetValueExW(key, kPathName, 0, value.type, (const BYTE *)stored.data(),
                                 (DWORD)(stored.size() * sizeof(wchar_t)));
    if (result != ERROR_SUCCESS)
        return fail(kPathFailed, L"cannot write the system PATH: " + errorText(result));
    return kDone;
}

// Running programs read the environment again when told.
void announceEnvironmentChange()
{
    DWORD_PTR ignored;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"Environment", SMTO_ABORTIFHUNG, 5000,
                        &ignored);
}

// The system PATH as it stands, with the key it is written back through.
struct SystemPath {
    HKEY key = nullptr;
    PathValue value;
    int status;

    SystemPath()
    {
        LONG result = RegOpenKeyExW(HKEY_LOCAL_MACHINE, kEnvironmentKey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
        status = result == ERROR_SUCCESS
            ? readPath(key, &value)
            : fail(kPathFailed, L"cannot open the system environment: " + errorText(result));
    }
    ~SystemPath()
    {
        if (key)
            RegCloseKey(key);
    }
};

int checkPath() { return SystemPath().status; }

int addToPath(const std::wstring &folder)
{
    SystemPath path;
    int status = path.status;
    if (status == kDone && path.value.exists && path_entries::contains(path.value.text, folder))
        status = kAlreadyThere;
    if (status == kDone) {
        bool created = !path.value.exists;
        path.value.text = path_entries::withAdded(path.value.text, folder);
        status = writePath(path.key, path.value);
        if (status == kDone && created)
            status = kValueCreated;
    }
    if (status == kDone || status == kValueCreated)
        announceEnvironmentChange();
    return status;
}

int removeFromPath(const std::wstring &folder, bool valueWasCreated)
{
    SystemPath path;
    int status = path.status;
    if (status == kDone && (!path.value.exists || !path_entries::removeLast(&path.value.text, folder)))
        status = kAlreadyThere;
    if (status == kDone) {
        if (valueWasCreated && path.value.text.empty()) {
            LONG result = RegDeleteValueW(path.key, kPathName);
            if (result != ERROR_SUCCESS)
                status = fail(kPathFailed, L"cannot delete the system PATH: " + errorText(result));
        } else {
            status = writePath(path.key, path.value);
        }
    }
    if (status == kDone)
        announceEnvironmentChange();
    return status;
}

std::wstring folderOf(const std::wstring &path) { return path.substr(0, path.find_last_of(L'\\')); }

std::wstring imageOf(HANDLE process)
{
    std::wstring path(32768, L'\0');
    DWORD size = (DWORD)path.size();
    if (!QueryFullProcessImageNameW(process, 0, &path[0], &size))
        return L"";
    path.resize(size);
    return path;
}

// Asks every display whose program lies in the folder to end (a display
// ends with 0 on WM_CLOSE), and waits until each has.
int closeDisplaysOf(const std::wstring &folder)
{
    std::vector<HANDLE> ending;
    for (HWND window = nullptr; (window = FindWindowExW(nullptr, window, L"ZIVORIZ", nullptr)) != nullptr;) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
        if (!process)
            continue;
        if (path_entries::sameFolder(folderOf(imageOf(process)), folder)) {
            PostMessageW(window, WM_CLOSE, 0, 0);
            ending.push_back(process);
        } else {
            CloseHandle(process);
        }
    }
    int status = kDone;
    DWORD begun = GetTickCount();
    for (HANDLE process : ending) {
        DWORD spent = GetTickCount() - begun;
        if (WaitForSingleObject(process, spent < kDisplayEndMs ? kDisplayEndMs - spent : 0) != WAIT_OBJECT_0)
            status = fail(kFilesInUse, L"a display running from " + folder + L" did not end");
        CloseHandle(process);
    }
    return status;
}

// Makes the folder and its parents; true if it exists as a folder.
bool makeFolder(const std::wstring &folder)
{
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES)
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    size_t separator = folder.find_last_of(L'\\');
    if (separator != std::wstring::npos && separator > 2 && !makeFolder(folder.substr(0, separator)))
        return false;
    return CreateDirectoryW(folder.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS;
}

int checkWritable(const std::wstring &folder)
{
    if (!makeFolder(folder))
        return fail(kNotWritable, L"cannot make the folder " + folder + L": " + errorText(GetLastError()));
    std::wstring probe = folder + L"\\.zivoriz-setup-probe";
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return fail(kNotWritable, L"cannot write in " + folder + L": " + errorText(GetLastError()));
    CloseHandle(file);
    return kDone;
}

// A file that a running program holds cannot be opened for writing or
// deleting; one that is absent is fine. A program that just ended may
// hold its file a moment longer, so this tries for a while.
int checkReplaceable(const std::wstring &path)
{
    DWORD begun = GetTickCount(), error;
    for (;;) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            return kDone;
        }
        error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            return kDone;
        if (GetTickCount() - begun >= kDisplayEndMs)
            break;
        Sleep(50);
    }
    return fail(kFilesInUse, L"cannot replace " + path + L" (is a program running from there?): " + errorText(error));
}

int prepare(const std::wstring &folder, const std::vector<std::wstring> &files)
{
    int status = closeDisplaysOf(folder);
    if (status != kDone)
        return status;
    status = checkWritable(folder);
    for (size_t i = 0; status == kDone && i < files.size(); i++)
        status = checkReplaceable(folder + L"\\" + files[i]);
    return status;
}

}  // namespace

int wmain(int argc, wchar_t **argv)
{
    std::vector<std::wstring> args(argv + 1, argv + argc);
    std::wstring command = args.empty() ? L"" : args[0];
    if (command == L"path-check" && args.size() == 1)
        return checkPath();
    if (command == L"path-add" && args.size() == 2)
        return addToPath(args[1]);
    if (command == L"path-remove" && (args.size() == 2 || (args.size() == 3 && args[2] == L"created")))
        return removeFromPath(args[1], args.size() == 3);
    if (command == L"prepare" && args.size() >= 2)
        return prepare(args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
    return fail(kBadUsage, L"usage: setup_helper path-check | path-add DIR | path-remove DIR [created]"
                           L" | prepare DIR [FILE...]");
}
