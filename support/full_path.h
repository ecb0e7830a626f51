// A path made absolute as Windows reads it (the current folder and drive
// filled in, "." and ".." resolved); empty if Windows cannot.
#pragma once

#include <windows.h>

#include <string>

inline std::wstring fullPath(const std::wstring &path)
{
    std::wstring full(32768, L'\0');
    DWORD length = GetFullPathNameW(path.c_str(), (DWORD)full.size(), &full[0], nullptr);
    if (length == 0 || length >= full.size())
        return L"";
    full.resize(length);
    return full;
}
