#include "child_program.h"

#include "output.h"
#include "progressctl.h"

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

std::wstring fullPath(const std::wstring &path)
{
    std::wstring full(32768, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), (DWORD)full.size(), &full[0], nullptr);
    full.resize(length < full.size() ? length : 0);
    return full.empty() ? path : full;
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
    std::vector<char> storage;
    LPPROC_THREAD_ATTRIBUTE_LIST list = nullptr;

    explicit InheritedHandles(std::initializer_list<HANDLE> standard)
    {
        for (HANDLE handle : standard) {
            bool known = false;
            for (HANDLE other : handles)
                known = known || other == handle;
            if (handle && handle != INVALID_HANDLE_VALUE && !known)
                handles.push_back(handle);
        }
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage.resize(size);
        LPPROC_THREAD_ATTRIBUTE_LIST attributes = (LPPROC_THREAD_ATTRIBUTE_LIST)storage.data();
        if (!handles.empty() && InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
            if (UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles.data(),
                                          handles.size() * sizeof(HANDLE), nullptr, nullptr))
                list = attributes;
            else
                DeleteProcThreadAttributeList(attributes);
        }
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

}  // namespace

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
    std::vector<std::wstring> folders = {L"."};
    for (const std::wstring &folder : splitList(environmentVariable(L"PATH")))
        folders.push_back(folder.size() > 1 && folder.front() == L'"' && folder.back() == L'"'
                              ? folder.substr(1, folder.size() - 2)
                              : folder);
    for (const std::wstring &folder : folders)
        for (const std::wstring &candidate : candidates) {
            std::wstring path = folder + (folder.back() == L'\\' || folder.back() == L'/' ? L"" : L"\\") + candidate;
            if (isFile(path))
                return fullPath(path);
        }
    return L"";
}

bool isBatchFile(const std::wstring &path)
{
    return endsWithIgnoringCase(path, L".bat") || endsWithIgnoringCase(path, L".cmd");
}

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

int startProgram(const std::wstring &path, const std::vector<std::wstring> &words, HANDLE input, HANDLE output,
                 HANDLE error, PROCESS_INFORMATION *process)
{
    std::wstring program = escaped(words[0]);
    std::wstring application = path, commandLine;
    std::vector<std::wstring> arguments(words.begin() + 1, words.end());
    if (isBatchFile(path)) {
        // Quotes do not keep cmd from expanding %NAME% in the path either:
        // another file would run, or what the variable holds.
        if (path.find(L'%') != std::wstring::npos)
            return fail(kRunFailed, L"cannot run the batch file " + escaped(path)
                                        + L" safely: cmd.exe would expand the '%' in its path");
        std::wstring refused;
        if (!batchCommandLine(path, arguments, &commandLine, &refused))
            return fail(kRunFailed, L"cannot pass \"" + escaped(refused) + L"\" to the batch file " + program
                                        + L" safely: cmd.exe would end its command at a line break or expand a '%'");
        application = commandInterpreter();
    } else {
        commandLine = L"\"" + path + L"\"";
        for (const std::wstring &argument : arguments)
            commandLine += L" " + quotedArgument(argument);
    }
    InheritedHandles inherited({input, output, error});
    STARTUPINFOEXW startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = error;
    startup.lpAttributeList = inherited.list;
    BOOL started = CreateProcessW(application.c_str(), &commandLine[0], nullptr, nullptr, TRUE,
                                  inherited.list ? EXTENDED_STARTUPINFO_PRESENT : 0, nullptr, nullptr,
                                  &startup.StartupInfo, process);
    if (started)
        return kDone;
    DWORD failure = GetLastError();
    return fail(kCannotRun, L"cannot run " + program + L": " + errorText(failure));
}
