// run's program: found as cmd finds a name (the current folder where
// Windows says to search it, then the PATH, each with the extensions of
// PATHEXT), its command line made so that every argument arrives as
// given (cmd.exe's own rules for a batch file, which it re-reads), and
// started with its three standard handles as the only ones it inherits.
#pragma once

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

// The folders of a PATH value in order, as cmd reads them: split at each
// ';' outside quotes, the quotes dropped, empty entries left out (an
// empty folder would name the current drive's root).
std::vector<std::wstring> pathFolders(const std::wstring &path);

// The file that a program's name stands for; empty if none is found.
std::wstring resolveProgram(const std::wstring &name);

// What CreateProcess is given for a program.
struct ProgramCommand {
    std::wstring application;  // the file started: the program, or cmd.exe for a batch file
    std::wstring commandLine;
};

// The command that starts path (a file resolveProgram gave) with the
// arguments; kDone, or kRunFailed (reported) for a batch file that cmd
// cannot be given safely and a command line too long for CreateProcess.
// Made before any display is started for it.
int programCommand(const std::wstring &path, const std::vector<std::wstring> &arguments, ProgramCommand *command);

// The handles of these that a handle list may name: each once, none null
// or invalid, and no console pseudo-handle (before Windows 8 a console
// handle is no kernel handle, and CreateProcess refuses a list with one;
// the program gets it from the console it shares).
std::vector<HANDLE> inheritableHandleList(std::initializer_list<HANDLE> standard);

// Starts command's program (named name in messages) with the three
// handles as its standard ones; returns progressctl's exit code (kDone,
// or 126, reported).
int startProgram(const ProgramCommand &command, const std::wstring &name, HANDLE input, HANDLE output, HANDLE error,
                 PROCESS_INFORMATION *process);
