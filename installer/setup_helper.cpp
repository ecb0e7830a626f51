// The installer's helper: what NSIS cannot do safely itself. Its strings
// hold 1024 characters, so it would cut or empty a longer PATH, and its
// silent mode skips a file it cannot replace and still reports success.
//   setup_helper [/report=FILE] COMMAND ...
//   canonical DIR                DIR in the one spelling every step uses
//   path-check [DIR]             the system PATH can be read whole (and
//                                DIR added to it: a local folder that
//                                only administrators can change)
//   path-add DIR                 adds DIR unless an entry names it
//   path-remove DIR [created]    removes the entry path-add added
//   prepare DIR [FILE...]        closes the displays running from DIR,
//                                makes DIR, checks that it can be written
//                                and each FILE replaced; reports the
//                                outermost folder it made
//   set-aside FILE [OUTERMOST]   moves a running program's FILE out of
//                                its folder (and out of OUTERMOST, the
//                                outermost folder to be removed), to go
//                                at the next start; reports where
//   remove-folders DIR OUTERMOST removes DIR and its parents up to
//                                OUTERMOST, each only while empty
// A GUI program, so that no console window shows. Its one line for the
// user (an error, or the answer) goes to the report FILE, as UTF-16;
// setup shows it.
#include "error_text.h"
#include "folder_access.h"
#include "folder_names.h"
#include "path_entries.h"
#include "remote_protocol.h"

#include <windows.h>

#include <sddl.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// The installer's exit codes, as installer/zivoriz.nsi's table gives them,
// and the two answers that are the helper's own.
enum HelperCode {
    kDone = 0,
    kBadUsage = 2,
    kPathFailed = 3,   // the PATH could not be read whole, not written, or would grow too long
    kFilesInUse = 4,   // a display did not end, or a file cannot be replaced or moved
    kNotWritable = 5,  // the folder cannot be made, written or stand in the PATH
    kAlreadyThere = 10,  // path-add: an entry names DIR; path-remove: none does
    kValueCreated = 11,  // path-add: there was no PATH; DIR is the whole of it now
    kParkedOnly = 12,    // set-aside: moved where the report says, but not to be deleted at the next start
};

const wchar_t kEnvironmentKey[] = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";
const wchar_t kPathName[] = L"Path";

// How long displays get to end, and a file to be let go, after WM_CLOSE.
const DWORD kDisplayEndMs = 10000;
const UINT kAnnounceMs = 1000;

std::wstring reportFile;  // set once, from the command line

// The one line setup shows; without a report file, the exit code alone
// says what happened.
void report(const std::wstring &line)
{
    if (reportFile.empty())
        return;
    HANDLE file = CreateFileW(reportFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written;
    WriteFile(file, line.data(), (DWORD)(line.size() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
}

// Reports the message, escaped whole: folder names and system text may
// hold anything.
int fail(int code, const std::wstring &message)
{
    report(escaped(message));
    return code;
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

// Running programs read the environment again when told. The wait is for
// each window: a busy desktop must not hold setup for minutes.
void announceEnvironmentChange()
{
    DWORD_PTR ignored;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, (LPARAM)L"Environment", SMTO_ABORTIFHUNG, kAnnounceMs,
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

// Whether the folder can be added as it stands: one entry, and a value
// no longer than an environment variable can be.
int checkAddable(const PathValue &value, const std::wstring &folder)
{
    if (!path_entries::canBeEntry(folder, value.type == REG_EXPAND_SZ))
        return fail(kNotWritable, folder + L" cannot stand in the PATH: a ';' would split it"
                                           L" (or a '%' be read as a variable); choose another folder");
    if (value.exists && path_entries::contains(value.text, folder))
        return kDone;
    size_t length = path_entries::withAdded(value.text, folder).size();
    if (length > path_entries::kLongestValue)
        return fail(kPathFailed, L"the system PATH would grow to " + std::to_wstring(length)
                                     + L" characters, more than the " + std::to_wstring(path_entries::kLongestValue)
                                     + L" an environment variable holds: left as it is");
    return kDone;
}

// The account that runs setup: what it owns is the administrator's.
struct SetupAccount {
    union {
        TOKEN_USER user;
        BYTE room[sizeof(TOKEN_USER) + SECURITY_MAX_SID_SIZE];
    } info;
    PSID sid = nullptr;
    SetupAccount()
    {
        HANDLE token;
        DWORD size;
        if (OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
            if (GetTokenInformation(token, TokenUser, &info, sizeof info, &size))
                sid = info.user.User.Sid;
            CloseHandle(token);
        }
    }
};

// An account as people know it ("NT AUTHORITY\\Authenticated Users"),
// its SID where Windows cannot name it.
std::wstring accountName(const std::wstring &sidText)
{
    PSID sid = nullptr;
    wchar_t name[256], domain[256];
    DWORD nameLength = 256, domainLength = 256;
    SID_NAME_USE use;
    std::wstring result = sidText;
    if (ConvertStringSidToSidW(sidText.c_str(), &sid)
        && LookupAccountSidW(nullptr, sid, name, &nameLength, domain, &domainLength, &use))
        result = (domain[0] ? std::wstring(domain) + L"\\" : L"") + name + L" (" + sidText + L")";
    LocalFree(sid);
    return result;
}

// The folder, if it is there, and every folder above it: no one but
// SYSTEM, Administrators, TrustedInstaller and this account may write in
// it, or delete, rename or re-list it or one above it. Where they could,
// the folder on the system PATH, and uninstall.exe in it, would be theirs.
int checkOnlyAdministratorsChange(const std::wstring &folder)
{
    SetupAccount account;
    using namespace folder_access;
    for (std::wstring at = folder; !at.empty(); at = folder_names::parentOf(at)) {
        if (GetFileAttributesW(at.c_str()) == INVALID_FILE_ATTRIBUTES)
            continue;  // setup makes it, with a list of its own
        DWORD changes = kDelete | kChangeAccess | kDeleteChildren | (at == folder ? (DWORD)kWrite : 0);
        PSECURITY_DESCRIPTOR descriptor = descriptorOfFolder(at);
        if (!descriptor)
            return fail(kNotWritable, L"cannot read who may change " + at + L": " + errorText(GetLastError()));
        DWORD made;
        std::wstring who = untrustedChanger(descriptor, changes, account.sid, &made);
        LocalFree(descriptor);
        if (!who.empty())
            return fail(kNotWritable, accountName(who) + L" may " + changesText(made) + L" " + at
                                          + L", so other users could replace the programs of a folder on the system"
                                            L" PATH: choose a folder that only administrators can change");
    }
    return kDone;
}

int checkPath(const std::wstring &folder)
{
    SystemPath path;
    if (path.status != kDone || folder.empty())
        return path.status;
    if (folder_names::isRemote(folder))
        return fail(kNotWritable, folder + L" is on a share: a system-wide install needs a local folder");
    int status = checkOnlyAdministratorsChange(folder);
    return status == kDone ? checkAddable(path.value, folder) : status;
}

int addToPath(const std::wstring &folder)
{
    SystemPath path;
    int status = path.status;
    if (status == kDone)
        status = checkAddable(path.value, folder);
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
    if (path.status != kDone)
        return path.status;
    if (!path.value.exists)
        return kAlreadyThere;
    int status = kDone;
    switch (path_entries::removeEntry(&path.value.text, folder, valueWasCreated)) {
    case path_entries::Removal::kNotFound:
        return kAlreadyThere;
    case path_entries::Removal::kDeleteValue: {
        LONG result = RegDeleteValueW(path.key, kPathName);
        if (result != ERROR_SUCCESS)
            status = fail(kPathFailed, L"cannot delete the system PATH: " + errorText(result));
        break;
    }
    case path_entries::Removal::kWriteValue:
        status = writePath(path.key, path.value);
        break;
    }
    if (status == kDone)
        announceEnvironmentChange();
    return status;
}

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
    for (HWND window = nullptr; (window = FindWindowExA(nullptr, window, ZIVORIZ_WINDOW_CLASS, nullptr)) != nullptr;) {
        DWORD pid = 0;
        GetWindowThreadProcessId(window, &pid);
        HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE, FALSE, pid);
        if (!process)
            continue;
        if (path_entries::sameFolder(folder_names::canonical(folder_names::parentOf(imageOf(process))), folder)) {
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

// Program Files, 32- and 64-bit: a folder made there inherits a list that
// lets only administrators change it.
bool withinProgramFiles(const std::wstring &folder)
{
    for (const wchar_t *name : {L"ProgramFiles", L"ProgramFiles(x86)", L"ProgramW6432"}) {
        wchar_t value[MAX_PATH];
        DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
        std::wstring programFiles = length && length < MAX_PATH ? folder_names::canonical(value) : L"";
        if (!programFiles.empty() && folder_names::isWithin(folder, programFiles))
            return true;
    }
    return false;
}

// Makes the folder and the parents it lacks; true if it exists as a
// folder. The outermost one it made goes to *made; outside Program Files
// it gets a list of its own, which what it holds inherits. One that
// another program made meanwhile is not used.
bool makeFolder(const std::wstring &folder, std::wstring *made)
{
    DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        SetLastError(ERROR_DIRECTORY);
        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    std::wstring parent = folder_names::parentOf(folder);
    if (!parent.empty() && !makeFolder(parent, made))
        return false;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (made->empty() && !withinProgramFiles(folder)
        && !(descriptor = folder_access::descriptorOf(folder_access::kMadeFolder)))
        return false;
    SECURITY_ATTRIBUTES access = {sizeof access, descriptor, FALSE};
    bool created = CreateDirectoryW(folder.c_str(), descriptor ? &access : nullptr);
    DWORD error = GetLastError();
    LocalFree(descriptor);
    SetLastError(error);
    if (!created)
        return false;
    if (made->empty())
        *made = folder;
    return true;
}

int checkWritable(const std::wstring &folder, std::wstring *made)
{
    if (!makeFolder(folder, made))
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

// The folder and its parents up to outermost, each while it is empty.
void removeMadeFolders(const std::wstring &folder, const std::wstring &outermost)
{
    for (std::wstring inner = folder; RemoveDirectoryW(inner.c_str()); inner = folder_names::parentOf(inner))
        if (path_entries::sameFolder(inner, outermost))
            break;
}

int prepare(const std::wstring &folder, const std::vector<std::wstring> &files)
{
    int status = closeDisplaysOf(folder);
    std::wstring made;
    if (status == kDone)
        status = checkWritable(folder, &made);
    for (size_t i = 0; status == kDone && i < files.size(); i++)
        status = checkReplaceable(folder + L"\\" + files[i]);
    if (status == kDone)
        report(made);
    else if (!made.empty())
        removeMadeFolders(folder, made);  // a setup that fails leaves no folder behind
    return status;
}

int canonicalFolder(const std::wstring &folder)
{
    std::wstring spelled = folder_names::canonical(folder);
    if (spelled.empty())
        return fail(kNotWritable, folder + L" is not a folder on a drive or a share");
    if (folder_names::parentOf(spelled).empty())
        return fail(kNotWritable, L"the root of a drive or a share is not a folder of its own");
    report(spelled);
    return kDone;
}

// A running program's file cannot be deleted, but it can be renamed on
// its own volume. Moved beside the outermost folder that goes (a move
// without copying: never to another volume, where the original would
// stay), it goes at the next start, and the folders can go now.
int setAside(const std::wstring &file, const std::wstring &outermost)
{
    std::wstring beside = folder_names::parentOf(outermost);
    if (beside.empty())
        return fail(kFilesInUse, file + L" has no folder beside its own to be moved to");
    std::wstring parked;
    for (int attempt = 0; parked.empty() && attempt < 100; attempt++) {
        std::wstring name = beside + L"\\ZivoRiz-uninstall-" + std::to_wstring(GetCurrentProcessId()) + L"-"
            + std::to_wstring(attempt) + L".tmp";
        if (MoveFileExW(file.c_str(), name.c_str(), 0))
            parked = name;
        else if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS)
            return fail(kFilesInUse, L"cannot move " + file + L" out of its folder: " + errorText(GetLastError()));
    }
    if (parked.empty())
        return fail(kFilesInUse, L"cannot move " + file + L" out of its folder: every name beside it is taken");
    SetFileAttributesW(parked.c_str(), FILE_ATTRIBUTE_HIDDEN);
    // Setup then tries on the file where it is now.
    report(parked);
    return MoveFileExW(parked.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) ? kDone : kParkedOnly;
}

// Only folders within OUTERMOST, each only while empty: what the user put
// there stays, and so does every folder above it.
int removeFolders(const std::wstring &folder, const std::wstring &outermost)
{
    if (!folder_names::isWithin(folder, outermost))
        return fail(kBadUsage, folder + L" is not within " + outermost + L": no folder removed");
    removeMadeFolders(folder, outermost);
    return kDone;
}

int run(const std::vector<std::wstring> &args)
{
    std::wstring command = args.empty() ? L"" : args[0];
    size_t count = args.size();
    if (command == L"canonical" && count == 2)
        return canonicalFolder(args[1]);
    if (command == L"path-check" && count <= 2)
        return checkPath(count == 2 ? args[1] : L"");
    if (command == L"path-add" && count == 2)
        return addToPath(args[1]);
    if (command == L"path-remove" && (count == 2 || (count == 3 && args[2] == L"created")))
        return removeFromPath(args[1], count == 3);
    if (command == L"prepare" && count >= 2)
        return prepare(args[1], std::vector<std::wstring>(args.begin() + 2, args.end()));
    if (command == L"set-aside" && (count == 2 || count == 3))
        return setAside(args[1], count == 3 ? args[2] : folder_names::parentOf(args[1]));
    if (command == L"remove-folders" && count == 3)
        return removeFolders(args[1], args[2]);
    return fail(kBadUsage, L"usage: setup_helper [/report=FILE] canonical DIR | path-check [DIR] | path-add DIR"
                           L" | path-remove DIR [created] | prepare DIR [FILE...] | set-aside FILE [OUTERMOST]"
                           L" | remove-folders DIR OUTERMOST");
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    std::vector<std::wstring> args(__wargv + 1, __wargv + __argc);
    const std::wstring reportOption = L"/report=";
    if (!args.empty() && args[0].compare(0, reportOption.size(), reportOption) == 0) {
        reportFile = args[0].substr(reportOption.size());
        args.erase(args.begin());
        report(L"");  // no line left from an earlier call
    }
    return run(args);
}
