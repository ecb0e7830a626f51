#include "child_program.h"

#include "exit_codes.h"
#include "full_path.h"
#include "output.h"
#include "zivoriz_client.h"

#include <cwchar>

namespace {

std::wstring environmentVariable(const wchar_t *name)
{
    std::wstring value(32767, L'\0');
    DWORD length = GetEnvironmentVariableW(name, &value[0], (DWORD)value.size());
    value.resize(length < value.size() ? length : 0);
    return value;
}

std::vector<std::wstring> splitList(const std::wstring &list)
{
    std::vector<std::wstring> items;
    size_t begin = 0;
    for (;;) {
        size_t end = list.find(L';', begin);
        std::wstring item = list.substr(begin, end == std::wstring::npos ? std::wstring::npos : end - begin);
        if (!item.empty())
            items.push_back(item);
        if (end == std::wstring::npos)
            return items;
        begin = end + 1;
    }
}

bool endsWithIgnoringCase(const std::wstring &text, const std::wstring &ending)
{
    return text.size() >= ending.size()
        && CompareStringOrdinal(text.c_str() + text.size() - ending.size(), (int)ending.size(), ending.c_str(),
                                (int)ending.size(), TRUE) == CSTR_EQUAL;
}

bool isFile(const std::wstring &path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// The name itself when it ends in one of the extensions, else the name
// with each of them in turn; a name with some other extension last, as a
// program can be named anything.
std::vector<std::wstring> candidatesOf(const std::wstring &name)
{
    std::wstring pathext = environmentVariable(L"PATHEXT");
    std::vector<std::wstring> extensions = splitList(pathext.empty() ? L".COM;.EXE;.BAT;.CMD" : pathext);
    for (const std::wstring &extension : extensions)
        if (endsWithIgnoringCase(name, extension))
            return {name};
    std::vector<std::wstring> candidates;
    for (const std::wstring &extension : extensions)
        candidates.push_back(name + extension);
    size_t dot = name.find_last_of(L'.'), separator = name.find_last_of(L"\\/");
    if (dot != std::wstring::npos && (separator == std::wstring::npos || dot > separator))
        candidates.push_back(name);
    return candidates;
}

bool needsBatchQuotes(wchar_t c)
{
    // Letters, digits and these pass cmd unquoted; every other ASCII
    // character and every control character is quoted.
    static const wchar_t plain[] = L"#$*+-./:?@\\_";
    if (c < 0x80)
        return !((c >= L'0' && c <= L'9') || (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'))
            && !wcschr(plain, c);
    return c <= 0x9F;  // C1 controls
}

// One argument for cmd: quoted where needed, with '"' doubled (cmd
// toggles its quoting at each, so the text stays inside quotes).
std::wstring batchArgument(const std::wstring &argument)
{
    bool quote = argument.empty() || argument.back() == L'\\';
    for (wchar_t c : argument)
        quote = quote || needsBatchQuotes(c);
    std::wstring out = quote ? L"\"" : L"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
        } else {
            if (c == L'"')
                out.append(backslashes, L'\\').append(L"\"");  // a program's own parser reads \" too
            backslashes = 0;
        }
        out += c;
    }
    if (quote)
        out.append(backslashes, L'\\').append(L"\"");
    return out;
}

std::wstring commandInterpreter()
{
    wchar_t system[MAX_PATH];
    UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return (length && length < MAX_PATH ? std::wstring(system) : std::wstring(L"C:\\Windows\\System32")) + L"\\cmd.exe";
}

// What the program inherits: its standard handles, each once, and nothing
// else of progressctl's (its own pipes, say, which a process the program
// leaves behind would otherwise hold open).
struct InheritedHandles {
    std::vector<HANDLE> handles;
    std::vector<ULONGLONG> storage;  // aligned as the list needs
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

    explicit InheritedHandles(std::initializer_list<HANDLE> standard) : handles(inheritableHandleList(standard))
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize((size + sizeof(ULONGLONG) - 1) / sizeof(ULONGLONG));
        if (!handles.empty())
            list = zivoriz_inherit_only(storage.data(), storage.size() * sizeof(ULONGLONG), handles.data(),
                                        (int)handles.size());
    }
    ~InheritedHandles()
    {
        if (list)
            DeleteProcThreadAttributeList(list);
    }
};

// Quoted so that CommandLineToArgvW and the C runtime give back exactly
// this argument.
std::wstring quotedArgument(const std::wstring &argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            backslashes++;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(backslashes * 2, L'\\');
    return quoted + L"\"";
}

bool isBatchFile(const std::wstring &path)
{
    return endsWithIgnoringCase(path, L".bat") || endsWithIgnoringCase(path, L".cmd");
}

bool endsWithSeparator(const std::wstring &folder)
{
    return !folder.empty() && (folder.back() == L'\\' || folder.back() == L'/');
}

// cmd reads at most this many characters of a command line and drops the
// rest unrun.
const size_t kCmdLineLimit = 8191;

// CreateProcess takes at most 32,767 characters, the ending null included
// (Wine cuts a longer line instead of refusing it).
const size_t kCommandLineLimit = 32766;

// cmd.exe's command line for a batch file and its arguments, in which no
// argument can end the command, start another, redirect or expand a
// variable; false (and *refused names it) for an argument that cmd
// cannot be given safely (a line break, a '%').
bool batchCommandLine(const std::wstring &script, const std::vector<std::wstring> &arguments,
                      std::wstring *commandLine, std::wstring *refused)
{
    // /d: no AutoRun commands; /v:OFF: '!' is plain text. cmd drops the
    // outer quotes of /c.
    *commandLine = L"cmd.exe /v:OFF /d /c \"\"" + script + L"\"";
    for (const std::wstring &argument : arguments) {
        // Windows' cmd leaves "%%cd:~,%" as a '%', but Wine's reads it
        // otherwise and expands what follows: a '%' is refused rather
        // than trusted to one of them.
        if (argument.find_first_of(L"\r\n%") != std::wstring::npos) {
            *refused = argument;
            return false;
        }
        *commandLine += L" " + batchArgument(argument);
    }
    *commandLine += L"\"";
    return true;
}

std::wstring currentFolder()
{
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    DWORD length = GetCurrentDirectoryW((DWORD)folder.size(), &folder[0]);
    folder.resize(length < folder.size() ? length : 0);
    return folder;
}

// \\server\share\... or \\?\UNC\server\share\..., not \\?\C:\... nor \\.\C:\...
bool isUncFolder(const std::wstring &folder)
{
    if (folder.size() < 3 || folder[0] != L'\\' || folder[1] != L'\\')
        return false;
    if (folder[2] != L'?' && folder[2] != L'.')
        return true;
    return folder.size() >= 8
        && CompareStringOrdinal(folder.c_str() + 3, 5, L"\\UNC\\", 5, TRUE) == CSTR_EQUAL;
}

}  // namespace

std::vector<std::wstring> pathFolders(const std::wstring &path)
{
    std::vector<std::wstring> folders;
    std::wstring folder;
    bool quoted = false;
    for (size_t i = 0; i <= path.size(); i++) {
        wchar_t c = i < path.size() ? path[i] : L';';
        if (c == L'"') {
            quoted = !quoted;
        } else if (c == L';' && (!quoted || i == path.size())) {
            if (!folder.empty())
                folders.push_back(folder);
            folder.clear();
            quoted = false;
        } else {
            folder += c;
        }
    }
    return folders;
}

std::wstring resolveProgram(const std::wstring &name)
{
    if (name.empty())
        return L"";
    std::vector<std::wstring> candidates = candidatesOf(name);
    // A name with a folder in it is looked for there alone.
    if (name.find_first_of(L"\\/:") != std::wstring::npos) {
        for (const std::wstring &candidate : candidates)
            if (isFile(candidate))
                return fullPath(candidate);
        return L"";
    }
    // Windows says whether the current folder comes first: not where
    // NoDefaultCurrentDirectoryInExePath is set, as cmd does it.
    std::vector<std::wstring> folders;
    if (NeedCurrentDirectoryForExePathW(name.c_str()))
        folders.push_back(L".");
    for (const std::wstring &folder : pathFolders(environmentVariable(L"PATH")))
        folders.push_back(folder);
    for (const std::wstring &folder : folders)
        for (const std::wstring &candidate : candidates) {
            std::wstring path = folder + (endsWithSeparator(folder) ? L"" : L"\\") + candidate;
            if (isFile(path))
                return fullPath(path);
        }
    return L"";
}

int programCommand(const std::wstring &path, const std::vector<std::wstring> &arguments, ProgramCommand *command)
{
    if (!isBatchFile(path)) {
        command->application = path;
        command->commandLine = L"\"" + path + L"\"";
        for (const std::wstring &argument : arguments)
            command->commandLine += L" " + quotedArgument(argument);
        if (command->commandLine.size() > kCommandLineLimit)
            return fail(kRunFailed, L"cannot run " + escaped(path) + L": its command line would be "
                                        + std::to_wstring(command->commandLine.size())
                                        + L" characters, and Windows takes at most "
                                        + std::to_wstring(kCommandLineLimit));
        return kDone;
    }
    std::wstring batch = escaped(path);
    // Quotes do not keep cmd from expanding %NAME% in the path either:
    // another file would run, or what the variable holds.
    if (path.find(L'%') != std::wstring::npos)
        return fail(kRunFailed, L"cannot run the batch file " + batch
                                    + L" safely: cmd.exe would expand the '%' in its path");
    // cmd cannot run in a UNC folder: it would run the batch file from
    // the Windows folder instead.
    std::wstring folder = currentFolder();
    if (isUncFolder(folder))
        return fail(kRunFailed, L"cannot run the batch file " + batch + L" from the current folder "
                                    + escaped(folder)
                                    + L": cmd.exe does not run in a UNC folder (it would run in the Windows folder)");
    std::wstring refused;
    if (!batchCommandLine(path, arguments, &command->commandLine, &refused))
        return fail(kRunFailed, L"cannot pass \"" + escaped(refused) + L"\" to the batch file " + batch
                                    + L" safely: cmd.exe would end its command at a line break or expand a '%'");
    if (command->commandLine.size() > kCmdLineLimit)
        return fail(kRunFailed, L"cannot run the batch file " + batch + L": its command line would be "
                                    + std::to_wstring(command->commandLine.size())
                                    + L" characters, and cmd.exe reads at most " + std::to_wstring(kCmdLineLimit));
    command->application = commandInterpreter();
    return kDone;
}

std::vector<HANDLE> inheritableHandleList(std::initializer_list<HANDLE> standard)
{
    std::vector<HANDLE> handles;
    for (HANDLE handle : standard) {
        bool known = false;
        for (HANDLE other : handles)
            known = known || other == handle;
        // A kernel handle is a multiple of four; a console pseudo-handle
        // (and INVALID_HANDLE_VALUE) has both low bits set.
        bool pseudo = ((ULONG_PTR)handle & 3) == 3;
        if (handle && !pseudo && !known)
            handles.push_back(handle);
    }
    return handles;
}

int startProgram(const ProgramCommand &command, const std::wstring &name, HANDLE input, HANDLE output, HANDLE error,
                 PROCESS_INFORMATION *process)
{
    InheritedHandles inherited({input, output, error});
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = inherited.list;
    std::wstring commandLine = command.commandLine;  // CreateProcessW may write into it
    BOOL started = CreateProcessW(command.application.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                  inherited.list ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                                  &startup.StartupInfo, process);
    if (started)
        return kDone;
    DWORD failure = GetLastError();
    return fail(kCannotRun, L"cannot run " + escaped(name) + L": " + errorText(failure));
}
