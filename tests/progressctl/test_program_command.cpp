// run's program as progressctl prepares it, in the test's own process:
// the PATH's folders as cmd reads them, the command line as the program's
// parser reads it back, cmd's and CreateProcess's length limits at their
// edges, and the handle list that CreateProcess is given.
#include "child_program.h"
#include "harness.h"
#include "utf.h"

#include <shellapi.h>

#include <string>
#include <vector>

namespace {

std::string joined(const std::vector<std::wstring> &items)
{
    std::string text;
    for (const std::wstring &item : items)
        text += "[" + utf8(item) + "]";
    return text;
}

// Its refusals go to standard error; only the outcome counts here.
int quietProgramCommand(const std::wstring &path, const std::vector<std::wstring> &arguments,
                        ProgramCommand *command)
{
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    HANDLE nowhere = CreateFileW(L"NUL", GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    SetStdHandle(STD_ERROR_HANDLE, nowhere);
    int status = programCommand(path, arguments, command);
    SetStdHandle(STD_ERROR_HANDLE, standardError);
    CloseHandle(nowhere);
    return status;
}

// PATH entries at their edges: none of them may leave an empty folder,
// which would name the current drive's root.
void test_path_folders_as_cmd_reads_them()
{
    const struct {
        const wchar_t *path;
        std::vector<std::wstring> folders;
    } cases[] = {
        {L"", {}},
        {L";", {}},
        {L";;", {}},
        {L"\"\"", {}},
        {L"\"\";\"\"", {}},
        {L"C:\\a;;C:\\b;", {L"C:\\a", L"C:\\b"}},
        {L";C:\\a", {L"C:\\a"}},
        {L"\"C:\\My Dir\"", {L"C:\\My Dir"}},
        {L"\"C:\\semi;colon\";C:\\b", {L"C:\\semi;colon", L"C:\\b"}},
        {L"C:\\b;\"C:\\semi;colon\"", {L"C:\\b", L"C:\\semi;colon"}},
        {L"C:\\x\\\"semi;colon\"\\bin", {L"C:\\x\\semi;colon\\bin"}},
        {L"C:\\a\\;\"C:\\b\\\"", {L"C:\\a\\", L"C:\\b\\"}},
        {L"relative;.\\sub;..", {L"relative", L".\\sub", L".."}},
        {L"%ZIVORIZ_UNSET%;C:\\a", {L"%ZIVORIZ_UNSET%", L"C:\\a"}},
    };
    for (const auto &c : cases) {
        std::vector<std::wstring> folders = pathFolders(c.path);
        ok(folders == c.folders, "PATH %s: folders %s, not %s", utf8(c.path).c_str(), joined(c.folders).c_str(),
           joined(folders).c_str());
    }
}

// A program's command line, read back by CommandLineToArgvW (the rules
// the C runtime follows too), gives every argument exactly: backslashes
// before a closing quote doubled, so that none becomes a quote.
void test_command_line_read_back_as_given()
{
    const std::vector<std::wstring> cases[] = {
        {L"C:\\My Dir\\"},
        {L"C:\\My Dir\\", L"next"},
        {L"C:\\My Dir\\\\", L"next"},
        {L"\\\\server\\share\\", L"next"},
        {L"trail\\"},
        {L"a\\\"b", L"c\\\\\"d"},
        {L"say \"hi\"", L"\""},
        {L"", L"", L"x"},
        {L" ", L"\t", L"a\tb\\"},
        {L"back\\slash", L"\\"},
        {L"\xFCn\xEF \x65E5\x672C\\"},
    };
    const std::wstring program = L"C:\\Program Files\\tool\\tool.exe";
    for (const auto &arguments : cases) {
        ProgramCommand command;
        int status = quietProgramCommand(program, arguments, &command);
        int count = 0;
        wchar_t **argv = CommandLineToArgvW(command.commandLine.c_str(), &count);
        std::vector<std::wstring> read;
        for (int i = 1; argv && i < count; i++)
            read.push_back(argv[i]);
        ok(status == 0 && command.application == program && argv && argv[0] == program && read == arguments,
           "%s: read back as %s from %s", joined(arguments).c_str(), joined(read).c_str(),
           utf8(command.commandLine).c_str());
        LocalFree(argv);
    }
}

// cmd reads 8,191 characters of a command: a batch file's longer line is
// refused, whatever the same arguments would be for a program.
void test_batch_command_line_at_cmds_limit()
{
    const std::wstring batch = L"C:\\tools\\build.cmd";
    ProgramCommand probe;
    quietProgramCommand(batch, {L"x"}, &probe);
    size_t fixed = probe.commandLine.size() - 1;  // all but the argument's one character
    const struct {
        size_t lineLength;
        bool accepted;
    } cases[] = {{8190, true}, {8191, true}, {8192, false}, {20000, false}};
    for (const auto &c : cases) {
        ProgramCommand command;
        int status = quietProgramCommand(batch, {std::wstring(c.lineLength - fixed, L'x')}, &command);
        ok((status == 0) == c.accepted, "a batch command line of %u characters: %s, not status %d",
           (unsigned)c.lineLength, c.accepted ? "accepted" : "refused with 125", status);
        ok(status != 0 || command.commandLine.size() == c.lineLength, "the line is %u characters, not %u",
           (unsigned)c.lineLength, (unsigned)command.commandLine.size());
        ProgramCommand program;
        ok(quietProgramCommand(L"C:\\tools\\build.exe", {std::wstring(c.lineLength - fixed, L'x')}, &program) == 0,
           "a program's command line of about %u characters: accepted", (unsigned)c.lineLength);
    }
}

// CreateProcess takes a command line of 32,767 characters, its ending
// null included: a program's longer line is refused, never cut.
void test_program_command_line_at_createprocess_limit()
{
    const std::wstring program = L"C:\\tools\\build.exe";
    ProgramCommand probe;
    quietProgramCommand(program, {L"x"}, &probe);
    size_t fixed = probe.commandLine.size() - 1;
    const struct {
        size_t lineLength;
        bool accepted;
    } cases[] = {{32765, true}, {32766, true}, {32767, false}, {40000, false}};
    for (const auto &c : cases) {
        ProgramCommand command;
        int status = quietProgramCommand(program, {std::wstring(c.lineLength - fixed, L'x')}, &command);
        ok((status == 0) == c.accepted, "a program's command line of %u characters: %s, not status %d",
           (unsigned)c.lineLength, c.accepted ? "accepted" : "refused with 125", status);
        ok(status != 0 || command.commandLine.size() == c.lineLength, "the line is %u characters, not %u",
           (unsigned)c.lineLength, (unsigned)command.commandLine.size());
    }
}

// The handle list names each real handle once; a console pseudo-handle
// (0x3, 0x7, ... before Windows 8), a null and INVALID_HANDLE_VALUE are
// left out, as CreateProcess would fail on Windows 7 with one of them.
void test_inherited_handle_list()
{
    HANDLE read, write;
    CreatePipe(&read, &write, nullptr, 0);
    const HANDLE consoleInput = (HANDLE)(ULONG_PTR)3, consoleOutput = (HANDLE)(ULONG_PTR)7;
    const struct {
        const char *name;
        std::vector<HANDLE> standard, expected;
    } cases[] = {
        {"three pipes", {read, write, write}, {read, write}},
        {"a console's input", {consoleInput, write, write}, {write}},
        {"console output", {read, consoleOutput, (HANDLE)(ULONG_PTR)11}, {read}},
        {"none at all", {nullptr, INVALID_HANDLE_VALUE, consoleInput}, {}},
    };
    for (const auto &c : cases) {
        std::vector<HANDLE> list = inheritableHandleList({c.standard[0], c.standard[1], c.standard[2]});
        ok(list == c.expected, "%s: %u handles listed, not %u", c.name, (unsigned)c.expected.size(),
           (unsigned)list.size());
    }
    CloseHandle(read);
    CloseHandle(write);
    skip("run with a console as its standard input on Windows 7, where a console handle is a pseudo-handle and "
         "CreateProcess refuses it in the list: Wine's console handles are kernel handles, as Windows 8's are");
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"path_folders_as_cmd_reads_them", test_path_folders_as_cmd_reads_them},
        {"command_line_read_back_as_given", test_command_line_read_back_as_given},
        {"batch_command_line_at_cmds_limit", test_batch_command_line_at_cmds_limit},
        {"program_command_line_at_createprocess_limit", test_program_command_line_at_createprocess_limit},
        {"inherited_handle_list", test_inherited_handle_list},
    });
}
