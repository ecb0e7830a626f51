// progressctl's own code run in the test's process against a stand-in
// display, with the client's post and send made to fail as Windows can:
// paths that nothing under Wine reaches from outside (a queue that stays
// full, a refusal by the integrity levels).
#include "ctl_runner.h"
#include "progressctl.h"

namespace {

DWORD g_failWith;

BOOL WINAPI failingPost(HWND, UINT, WPARAM, LPARAM)
{
    SetLastError(g_failWith);
    return FALSE;
}

LRESULT WINAPI failingSend(HWND, UINT, WPARAM, LPARAM, UINT, UINT, PDWORD_PTR)
{
    SetLastError(g_failWith);
    return 0;
}

BOOL WINAPI failingAsyncSend(HWND, UINT, WPARAM, LPARAM, SENDASYNCPROC, ULONG_PTR)
{
    SetLastError(g_failWith);
    return FALSE;
}

struct Outcome {
    int exitCode;
    std::string err;
};

// Runs progressctl's main with the arguments, its standard error caught.
Outcome runInProcess(const std::vector<std::wstring> &arguments)
{
    std::vector<wchar_t *> argv = {const_cast<wchar_t *>(L"progressctl")};
    std::vector<std::wstring> copies = arguments;
    for (std::wstring &argument : copies)
        argv.push_back(&argument[0]);
    argv.push_back(nullptr);

    wchar_t folder[MAX_PATH], path[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    GetTempFileNameW(folder, L"ctl", 0, path);
    HANDLE file = CreateFileW(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    HANDLE standardError = GetStdHandle(STD_ERROR_HANDLE);
    SetStdHandle(STD_ERROR_HANDLE, file);
    Outcome outcome;
    outcome.exitCode = progressctlMain((int)argv.size() - 1, argv.data());
    SetStdHandle(STD_ERROR_HANDLE, standardError);

    SetFilePointer(file, 0, nullptr, FILE_BEGIN);
    char buffer[4096];
    DWORD count = 0;
    ReadFile(file, buffer, sizeof buffer, &count, nullptr);
    outcome.err.assign(buffer, count);
    CloseHandle(file);
    return outcome;
}

// A refused post, a window gone and a refusal by the access checks are
// three different failures, each with its own exit code and words.
void test_delivery_failures_are_told_apart()
{
    const struct {
        const char *name;
        const wchar_t *mode;  // how the request goes
        DWORD error;
        int exitCode;
        const char *says;
    } cases[] = {
        {"posted, queue full", L"open", ERROR_NOT_ENOUGH_QUOTA, 3, "stayed full"},
        {"posted, window gone", L"open", ERROR_INVALID_WINDOW_HANDLE, 1, "ended"},
        {"posted, elevated display", L"open", ERROR_ACCESS_DENIED, 5,
         "the display runs at a higher integrity level (elevated); run progressctl at the same level"},
        {"sent, no answer", L"--sync", ERROR_TIMEOUT, 3, "did not answer within 200 ms"},
        {"sent, window gone", L"--sync", ERROR_INVALID_WINDOW_HANDLE, 1, "ended"},
        {"sent, elevated display", L"--sync", ERROR_ACCESS_DENIED, 5, "higher integrity level (elevated)"},
        {"command sent, elevated display", L"exit", ERROR_ACCESS_DENIED, 5, "higher integrity level (elevated)"},
        {"pipe, elevated display", L"pipe", ERROR_ACCESS_DENIED, 5, "higher integrity level (elevated)"},
    };
    for (const auto &c : cases) {
        RecordingDisplay display;
        std::vector<std::wstring> arguments = {L"--pid", std::to_wstring(display.pid()), L"--timeout", L"200"};
        if (std::wstring(c.mode) == L"--sync")
            arguments.insert(arguments.end(), {L"--sync", L"open"});
        else
            arguments.push_back(c.mode);
        g_failWith = c.error;
        zivoriz_post_function = failingPost;
        zivoriz_send_function = failingSend;
        asyncSendFunction = failingAsyncSend;
        Outcome outcome = runInProcess(arguments);
        zivoriz_post_function = nullptr;
        zivoriz_send_function = nullptr;
        asyncSendFunction = nullptr;
        ok(outcome.exitCode == c.exitCode, "%s: exit %d, not %d (%s)", c.name, c.exitCode, outcome.exitCode,
           outcome.err.c_str());
        ok(outcome.err.find(c.says) != std::string::npos && outcome.err.find('\n') == outcome.err.size() - 1,
           "%s: one line saying \"%s\", not: %s", c.name, c.says, outcome.err.c_str());
        ok(display.requests().empty(), "%s: nothing reached the display", c.name);
    }
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"delivery_failures_are_told_apart", test_delivery_failures_are_told_apart},
    });
}
