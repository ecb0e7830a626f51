// What progressctl writes: results on standard output, one-line errors on
// standard error. Arguments arrive as UTF-16 and may hold anything, so
// every text from the user is escaped before it reaches a terminal.
#pragma once

#include "error_text.h"

#include <windows.h>

#include <string>

// "progressctl: MESSAGE" as one line on standard error.
void warn(const std::wstring &message);
// Reports a failure as warn does; returns code.
int fail(int code, const std::wstring &message);

// Writes all the bytes to a file, a pipe or a console; false on failure
// (the last error says why).
bool writeAll(HANDLE handle, const char *bytes, size_t count);

// Writes to standard output at once; on failure reports it and returns
// false (a full disk, a closed pipe).
bool writeOut(const std::string &text);
