// progressctl's command line: the options, which commands each applies
// to, the numbers they take, and the usage text made from them.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

enum class Command { Open, Set, Close, About, Sweep, Exit, Status, Start, Wait, Pipe, Run };

struct Options;

// A command: the word that names it, what follows the word, its lines in
// the usage and the function that runs it.
struct CommandRule {
    const wchar_t *word;
    Command command;
    int operands;               // how many follow the word; kProgramAndArguments: run's
    const char *operandsUsage;  // in the usage, after the word
    const char *help;           // '\n' where the usage breaks its line
    int (*run)(const Options &);
};

const int kProgramAndArguments = -1;  // counted by run itself: a program, then any

// Every command, in the usage's order; beside the functions that run
// them, in progressctl.cpp.
extern const CommandRule kCommandRules[];
extern const size_t kCommandRuleCount;

struct Options {
    const CommandRule *command = nullptr;  // null only with --help or --version
    std::vector<std::wstring> operands;
    DWORD pid = 0;
    bool sync = false;
    DWORD timeoutMs = 15000;
    DWORD zenityTimeoutSeconds = 0;  // zenity's --timeout, given with --progress: the window closes after it; 0: never
    std::wstring exe;
    bool autoClose = false;
    bool keepOpen = false;
    bool noStart = false;      // pipe and run: never start a display
    bool findPercent = false;  // read "45%" anywhere in a line
    bool findProgress = false;  // read percents, and fractions, sizes, counts and times of a total
    enum class Count { None, Lines, Bytes };
    Count count = Count::None;          // --lines, --bytes, --size-of: progress counted,
    unsigned long long countTotal = 0;  // of this many lines or bytes
    bool tee = false;          // pipe: copy the input to standard output
    bool progress = false;     // zenity's --progress: pipe unless another command is given
    bool haveStartPercent = false;
    int startPercent = 0;      // zenity's --percentage
    bool help = false;
    bool version = false;
};

// Reads the arguments (argv[0] is the program) into options; kDone, or
// the exit code of a usage error already reported.
int parseCommandLine(int argc, wchar_t **argv, Options *options);

// The text that --help prints.
std::string usageText();

// A whole decimal number within [minimum, maximum]: an optional sign,
// then ASCII digits only (no look-alikes), any count of leading zeros.
bool parseNumber(const std::wstring &text, long long minimum, long long maximum, long long *value);

// Reports a malformed number as bad usage: "WHAT, not "TEXT"".
int failNumber(const wchar_t *what, const std::wstring &text);
