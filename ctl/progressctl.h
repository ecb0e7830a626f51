// progressctl: drives a running ZivoRiz display from scripts. The whole
// program is this library, so that tests can run it in their own process
// with the client's post and send functions replaced.
#pragma once

#include "command_line.h"
#include "display_access.h"
#include "exit_codes.h"

// Runs progressctl with its arguments (argv[0] is the program); returns
// the exit code.
int progressctlMain(int argc, wchar_t **argv);

int runPipe(const Options &options);
int runProgram(const Options &options);
