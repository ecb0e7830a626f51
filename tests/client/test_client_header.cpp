// The client header's functions, each for its result and for how soon it
// gives it when the answer is known early: a call that gives up only at
// its full timeout, with the right answer, still holds its caller up.
#include "harness.h"
#include "built_programs.h"
#include "utf.h"
#include "zivoriz_client.h"

#include <functional>
#include <string>

namespace {

// Generous beside every cost here, and far below the timeouts given.
const DWORD kLongTimeoutMs = 30000;
const DWORD kSoonMs = 5000;

DWORD millisecondsOf(const std::function<void()> &call)
{
    DWORD begun = GetTickCount();
    call();
    return GetTickCount() - begun;
}

// A window that is gone: made and destroyed by this thread.
HWND goneWindow()
{
    HWND window = CreateWindowExA(0, "STATIC", "gone", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
    DestroyWindow(window);
    return window;
}

void test_requests_to_a_window_gone_fail_at_once()
{
    HWND gone = goneWindow();
    const struct {
        const char *name;
        std::function<BOOL()> call;
    } calls[] = {
        {"zivoriz_post", [gone] { return zivoriz_post(gone, PROGRESS_SET, 5, kLongTimeoutMs); }},
        {"zivoriz_post_command", [gone] { return zivoriz_post_command(gone, ZIVORIZ_CMD_ABOUT, kLongTimeoutMs); }},
        {"zivoriz_send", [gone] { LRESULT r; return zivoriz_send(gone, PROGRESS_SET, 5, kLongTimeoutMs, &r); }},
        {"zivoriz_send_command",
         [gone] { LRESULT r; return zivoriz_send_command(gone, ZIVORIZ_CMD_ABOUT, kLongTimeoutMs, &r); }},
        {"zivoriz_read_bar_position", [gone] { int p; return zivoriz_read_bar_position(gone, kLongTimeoutMs, &p); }},
        {"zivoriz_read_percent_text", [gone] { char t[16]; return zivoriz_read_percent_text(gone, t, sizeof t); }},
    };
    for (const auto &c : calls) {
        BOOL result = TRUE;
        DWORD spent = millisecondsOf([&] { result = c.call(); });
        ok(!result, "%s to a window gone fails", c.name);
        ok(spent < kSoonMs, "%s to a window gone fails at once, not after %lu ms", c.name, (unsigned long)spent);
    }
}

void test_start_that_cannot_succeed_returns_at_once()
{
    PROCESS_INFORMATION process;
    HWND window = (HWND)1;
    DWORD spent = millisecondsOf(
        [&] { window = zivoriz_start_w(L"C:\\no\\such\\ZivoRiz.exe", nullptr, -1, kLongTimeoutMs, &process); });
    ok(!window && !process.hProcess, "a display that does not exist is not started");
    ok(spent < kSoonMs, "and that is known at once, not after %lu ms", (unsigned long)spent);

    // A program that ends without a window: the wait ends with it.
    std::wstring printer = utf16(builtProgram("progress_printer.exe"));
    spent = millisecondsOf([&] {
        window = zivoriz_start_program_w(printer.c_str(), L"bare 0", -1, ZIVORIZ_WINDOW_CLASS, ZIVORIZ_WINDOW_TITLE,
                                         kLongTimeoutMs, &process);
    });
    ok(!window && process.hProcess, "a program that ends without the window: no window, its process given");
    ok(spent < kSoonMs, "known when it ends, not after %lu ms", (unsigned long)spent);
    if (process.hProcess) {
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
}

void test_a_started_display_is_found_and_driven()
{
    PROCESS_INFORMATION process;
    std::wstring display = utf16(builtProgram("ZivoRiz.exe"));
    HWND window = zivoriz_start_w(display.c_str(), nullptr, -1, kLongTimeoutMs, &process);
    ok(window && zivoriz_window_pid(window) == process.dwProcessId, "zivoriz_start_w gives the display's window");
    if (!window)
        return;
    ok(zivoriz_find_display(process.dwProcessId) == window, "zivoriz_find_display finds it by its process id");
    ok(!zivoriz_find_display(GetCurrentProcessId()), "and none for a process that runs no display");
    LRESULT result = 1;
    ok(zivoriz_send(window, PROGRESS_OPEN, 0, kLongTimeoutMs, &result) && result == 0, "an open sent is answered 0");
    ok(zivoriz_send(window, PROGRESS_SET, 42, kLongTimeoutMs, &result) && result == 0, "and so is a set");
    ZivorizWindowList windows;
    ok(zivoriz_find_progress_windows(process.dwProcessId, &windows) == 1, "one progress window is listed");
    char text[16] = "";
    int position = -1;
    ok(windows.stored == 1 && zivoriz_read_percent_text(windows.windows[0], text, sizeof text)
           && std::string(text) == " 42%",
       "its text reads \" 42%%\": \"%s\"", text);
    ok(windows.stored == 1 && zivoriz_read_bar_position(windows.windows[0], kLongTimeoutMs, &position)
           && position == 42,
       "its bar stands at 42: %d", position);
    ok(zivoriz_post(window, PROGRESS_CLOSE, 0, kLongTimeoutMs), "a close is posted");
    ok(zivoriz_post_message(window, WM_CLOSE, 0, 0, kLongTimeoutMs), "and the end");
    DWORD code = 1;
    ok(WaitForSingleObject(process.hProcess, kLongTimeoutMs) == WAIT_OBJECT_0
           && GetExitCodeProcess(process.hProcess, &code) && code == 0,
       "the display ended with 0, not %lu", (unsigned long)code);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
}

// A named mapping in this process, inheritable; the name is this
// process's own.
HANDLE namedMapping(const std::string &name)
{
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    return CreateFileMappingA(INVALID_HANDLE_VALUE, &inheritable, PAGE_READWRITE, 0, 16, name.c_str());
}

// Whether some process still holds the mapping of that name.
bool held(const std::string &name)
{
    HANDLE mapping = OpenFileMappingA(FILE_MAP_READ, FALSE, name.c_str());
    if (mapping)
        CloseHandle(mapping);
    return mapping != nullptr;
}

// The program inherits the handles listed and none of the caller's other
// inheritable ones; more than the list holds is refused.
void test_a_program_inherits_the_handles_listed()
{
    std::string prefix = "Local\\ZivoRiz.test.inherited." + std::to_string(GetCurrentProcessId());
    HANDLE listed = namedMapping(prefix + ".listed"), unlisted = namedMapping(prefix + ".unlisted");
    std::wstring printer = utf16(builtProgram("progress_printer.exe"));
    PROCESS_INFORMATION process;
    BOOL launched = zivoriz_launch_program_inheriting_w(printer.c_str(), L"bare 0", -1, CREATE_SUSPENDED, &listed,
                                                        1, &process);
    ok(launched && listed && unlisted, "started suspended with one handle listed (error %lu)", GetLastError());
    CloseHandle(listed);
    CloseHandle(unlisted);
    ok(held(prefix + ".listed"), "the program holds the listed handle");
    ok(!held(prefix + ".unlisted"), "and not the one left out");
    if (launched) {
        TerminateProcess(process.hProcess, 1);
        WaitForSingleObject(process.hProcess, kLongTimeoutMs);
        CloseHandle(process.hProcess);
        CloseHandle(process.hThread);
    }
    HANDLE many[ZIVORIZ_MAX_INHERITED + 1] = {};
    launched = zivoriz_launch_program_inheriting_w(printer.c_str(), L"bare 0", -1, 0, many,
                                                   ZIVORIZ_MAX_INHERITED + 1, &process);
    ok(!launched && GetLastError() == ERROR_INVALID_PARAMETER && !process.hProcess,
       "%d handles refused with ERROR_INVALID_PARAMETER (error %lu)", ZIVORIZ_MAX_INHERITED + 1, GetLastError());
}

}  // namespace

int main(int argc, char **argv)
{
    return runTests(argc, argv, {
        {"requests_to_a_window_gone_fail_at_once", test_requests_to_a_window_gone_fail_at_once},
        {"start_that_cannot_succeed_returns_at_once", test_start_that_cannot_succeed_returns_at_once},
        {"a_started_display_is_found_and_driven", test_a_started_display_is_found_and_driven},
        {"a_program_inherits_the_handles_listed", test_a_program_inherits_the_handles_listed},
    });
}
