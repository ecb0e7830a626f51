// run's program: found as cmd finds a name (the current folder, then the
// PATH, each with the extensions of PATHEXT), its command line made so
// that every argument arrives as given (cmd.exe's own rules for a batch
// file, which it re-reads), and started with its three standard handles
// as the only ones it inherits.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

// The file that a program's name stands for; empty if none is found.
std::wstring resolveProgram(const std::wstring &name);

// Whether cmd.exe runs that file (.bat, .cmd).
bool isBatchFile(const std::wstring &path);

// cmd.exe's command line for a batch file and its arguments, in which no
// argument can end the command, start another, redirect or expand a
// variable; false (and *refused names it) for an argument that cmd
// cannot be given safely (a line break, a '%').
bool batchCommandLine(const std::wstring &script, const std::vector<std::wstring> &arguments,
                      std::wstring *commandLine, std::wstring *refused);

// Starts words[0] (a path resolveProgram gave) with words[1..] as its
// arguments and the three handles as its standard ones; returns
// progressctl's exit code (kDone, or 125 to 127, reported).
int startProgram(const std::wstring &path, const std::vector<std::wstring> &words, HANDLE input, HANDLE output,
                 HANDLE error, PROCESS_INFORMATION *process);
