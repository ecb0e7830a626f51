// Text from outside (a user's argument, a folder's name, the system's own
// messages) made safe to show: every program of ours that reports an error
// escapes it the same way.
#pragma once

#include <windows.h>

#include <string>

// The text with control characters (newlines, escape sequences) written
// as \n, \t, \e, \xNN or \u{NNNN}, so that it stays on one line and
// cannot drive the terminal.
std::wstring escaped(const std::wstring &text);

// A Win32 error as its text and number: "Access is denied. (error 5)".
std::wstring errorText(DWORD error);
