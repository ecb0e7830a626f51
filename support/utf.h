// Text between UTF-8 (what progressctl writes to files and pipes, what
// tests write and compare), UTF-16 (what the W calls take and wmain
// receives) and the ANSI code page (what the A calls return).
#pragma once

#include <windows.h>

#include <string>

inline std::wstring utf16(const std::string &utf8)
{
    int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring text(length, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &text[0], length);
    return text;
}

// What an A call returned, in the system's ANSI code page.
inline std::wstring fromAnsi(const std::string &ansi)
{
    int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), nullptr, 0);
    std::wstring text(length, L'\0');
    MultiByteToWideChar(CP_ACP, 0, ansi.data(), (int)ansi.size(), &text[0], length);
    return text;
}

inline std::string utf8(const std::wstring &text)
{
    int length = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
    std::string bytes(length, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), &bytes[0], length, nullptr, nullptr);
    return bytes;
}
