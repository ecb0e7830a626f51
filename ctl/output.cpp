#include "output.h"

#include "exit_codes.h"
#include "utf.h"

namespace {

// A console shows UTF-16 as it is; anything else (a file, a pipe) gets UTF-8.
void writeError(const std::wstring &line)
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode, written;
    if (GetConsoleMode(handle, &mode) && WriteConsoleW(handle, line.data(), (DWORD)line.size(), &written, nullptr))
        return;
    std::string bytes = utf8(line);
    writeAll(handle, bytes.data(), bytes.size());
}

}  // namespace

bool writeAll(HANDLE handle, const char *bytes, size_t count)
{
    while (count) {
        DWORD written = 0;
        if (!WriteFile(handle, bytes, (DWORD)count, &written, nullptr) || !written)
            return false;
        bytes += written;
        count -= written;
    }
    return true;
}

void warn(const std::wstring &message) { writeError(L"progressctl: " + message + L"\n"); }

int fail(int code, const std::wstring &message)
{
    warn(message);
    return code;
}

bool writeOut(const std::string &text)
{
    if (writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size()))
        return true;
    fail(kOutputFailed, L"cannot write to standard output: " + errorText(GetLastError()));
    return false;
}
