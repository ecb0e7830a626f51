#include "output.h"

#include "progressctl.h"

namespace {

// A console shows UTF-16 as it is; anything else (a file, a pipe) gets UTF-8.
void writeError(const std::wstring &line)
{
    HANDLE handle = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode, written;
    if (GetConsoleMode(handle, &mode) && WriteConsoleW(handle, line.data(), (DWORD)line.size(), &written, nullptr))
        return;
    std::string bytes = toUtf8(line);
    writeAll(handle, bytes.data(), bytes.size());
}

}  // namespace

std::wstring widen(const std::string &utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring text(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &text[0], length);
    return text;
}

std::string toUtf8(const std::wstring &text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &bytes[0], length, nullptr, nullptr);
    return bytes;
}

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

int fail(int code, const std::wstring &message)
{
    writeError(L"progressctl: " + message + L"\n");
    return code;
}

bool writeOut(const std::string &text)
{
    if (writeAll(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), text.size()))
        return true;
    fail(kOutputFailed, L"cannot write to standard output: " + errorText(GetLastError()));
    return false;
}
