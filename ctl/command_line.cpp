#include "command_line.h"

#include "exit_codes.h"
#include "output.h"
#include "size_units.h"
#include "utf.h"

#include <algorithm>

namespace {

// The command that word names, or null.
const CommandRule *commandNamed(const std::wstring &word)
{
    for (size_t i = 0; i < kCommandRuleCount; i++)
        if (word == kCommandRules[i].word)
            return &kCommandRules[i];
    return nullptr;
}

const CommandRule *ruleOf(Command command)
{
    for (size_t i = 0; i < kCommandRuleCount; i++)
        if (kCommandRules[i].command == command)
            return &kCommandRules[i];
    return nullptr;
}

bool namesRun(const CommandRule *command) { return command && command->command == Command::Run; }

// Each command a bit, so that an option names the commands it applies to.
constexpr unsigned bitOf(Command command) { return 1u << (unsigned)command; }

const unsigned kRequests = bitOf(Command::Open) | bitOf(Command::Set) | bitOf(Command::Close)
    | bitOf(Command::About) | bitOf(Command::Sweep) | bitOf(Command::Exit);  // delivered to a display
const unsigned kPipe = bitOf(Command::Pipe);
const unsigned kSessions = kPipe | bitOf(Command::Run);
const unsigned kStart = bitOf(Command::Start);
const unsigned kEveryCommand =
    kRequests | bitOf(Command::Status) | kStart | bitOf(Command::Wait) | kSessions;

const char kUsageHead[] =
    "usage: progressctl [options] COMMAND\n"
    "\n"
    "Drives a ZivoRiz progress display; start, pipe and run start one when\n"
    "none runs.\n"
    "\n"
    "Commands:\n";

const char kUsageOptionsHead[] =
    "\n"
    "Options (\"--\" ends them), each with the commands it applies to; given to\n"
    "another command, an option is refused:\n";

const char kUsageTail[] =
    "Options take their value as --name VALUE or --name=VALUE.\n"
    "  --help, --version\n"
    "                  the usage, the version; with any command\n"
    "\n"
    "Exit codes: 0 done, 1 no display running (or it ended), 2 bad usage,\n"
    "3 no answer within the timeout, 4 several displays and no --pid,\n"
    "5 the display runs at a higher integrity level (or pipe --progress\n"
    "--timeout N: the N seconds passed), 6 standard output could not be\n"
    "written, 130 pipe interrupted by Ctrl+C or Ctrl+Break,\n"
    "129 its console closed, 143 the session ended. run ends with its\n"
    "program's code, or 125 (progressctl failed), 126 (PROGRAM cannot be\n"
    "run) or 127 (PROGRAM not found).\n";

int ignoreValue(Options *, const std::wstring &) { return kDone; }

// zenity takes any int for a size, -1 (its default) included.
int checkIgnoredSize(Options *, const std::wstring &text)
{
    long long size;
    return parseNumber(text, -2147483648LL, 2147483647LL, &size) ? kDone
                                                                  : failNumber(L"a size needs a whole number", text);
}

// zenity's --timeout takes any int and closes its dialog only after a
// positive one; a wait in milliseconds lasts at most kLongestZenityTimeout.
const long long kLongestZenityTimeout = 0x7FFFFFFF / 1000;

int applyZenityTimeout(Options *options, const std::wstring &text)
{
    long long seconds;
    if (!parseNumber(text, -2147483648LL, 2147483647LL, &seconds))
        return failNumber(L"--timeout with --progress needs whole seconds", text);
    options->zenityTimeoutSeconds = (DWORD)std::max(0LL, std::min(seconds, kLongestZenityTimeout));
    return kDone;
}

int applyLineCount(Options *options, const std::wstring &text)
{
    long long lines;
    if (!parseNumber(text, 1, 1LL << 40, &lines))
        return failNumber(L"--lines needs a count of lines from 1 to 1099511627776", text);
    options->count = Options::Count::Lines;
    options->countTotal = (unsigned long long)lines;
    return kDone;
}

int applyByteCount(Options *options, const std::wstring &text)
{
    if (!parseSize(utf8(text), &options->countTotal))
        return failNumber(L"--bytes needs a size of 1 byte or more, a number with B, K, KB, KiB, M, MB, MiB, G, GB, "
                          L"GiB, T, TB or TiB (4G, 700MiB, 1048576)",
                          text);
    options->count = Options::Count::Bytes;
    return kDone;
}

// The size is taken now, once: the copy that --tee writes may be beside it.
int applySizeOf(Options *options, const std::wstring &path)
{
    WIN32_FILE_ATTRIBUTE_DATA file;
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &file))
        return fail(kBadUsage, L"--size-of needs a file, and \"" + escaped(path) + L"\" cannot be read: "
                                   + errorText(GetLastError()));
    if (file.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
        return fail(kBadUsage, L"--size-of needs a file, not the folder \"" + escaped(path) + L"\"");
    options->count = Options::Count::Bytes;
    options->countTotal = (unsigned long long)file.nFileSizeHigh << 32 | file.nFileSizeLow;
    return kDone;
}

// The options that say how progress is read: one at most.
const wchar_t *const kReadings[] = {L"--lines", L"--bytes", L"--size-of", L"--find-percent", L"--find-progress"};

struct OptionRule {
    const wchar_t *name;
    bool Options::*flag;                            // set by an option without a value
    int (*apply)(Options *, const std::wstring &);  // for one with a value
    const char *valueName;                          // in the usage
    unsigned commands;                              // those it applies to
    const char *help;                               // null: described with the options before it
};

const char kIgnored[] = "zenity's, accepted and ignored: this window cannot show them";

// zenity's progress options are taken too, so that a script switches by
// one word. This window's caption, label and size are fixed and it has no
// cancel button, so those it cannot show are read and ignored.
const OptionRule kOptions[] = {
    {L"--pid", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, 1, 0xFFFFFFFFLL, &number))
             return failNumber(L"--pid needs a process id", text);
         options->pid = (DWORD)number;
         return (int)kDone;
     },
     "PID", kEveryCommand, "address the display of that process"},
    {L"--sync", &Options::sync, nullptr, nullptr, kRequests | kSessions,
     "wait until the display has handled each request"},
    {L"--timeout", nullptr,
     [](Options *options, const std::wstring &text) {
         if (options->progress)
             return applyZenityTimeout(options, text);
         long long number;
         if (!parseNumber(text, 1, 0x7FFFFFFF, &number))
             return failNumber(L"--timeout needs milliseconds from 1 to 2147483647", text);
         options->timeoutMs = (DWORD)number;
         return (int)kDone;
     },
     "MS", kEveryCommand & ~bitOf(Command::Status),
     "the longest any wait lasts, 1 to 2147483647 ms (default 15000): a --sync request's answer; "
     "each request pipe and run have in flight, the close at the end included; a post while a full "
     "queue refuses it; the start lock and a started display's window; wait, for a display; the end "
     "of a display that pipe or run started. With --progress, zenity's: the seconds after which the "
     "window closes (0 or less: never)"},
    {L"--exe", nullptr,
     [](Options *options, const std::wstring &text) {
         options->exe = text;
         return (int)kDone;
     },
     "PATH", kStart | kSessions, "the ZivoRiz.exe to start (default: the one beside this program)"},
    {L"--auto-close", &Options::autoClose, nullptr, nullptr, kSessions, "close the window once 100 is reached"},
    {L"--keep-open", &Options::keepOpen, nullptr, nullptr, kSessions, "leave the window open at the end"},
    {L"--find-percent", &Options::findPercent, nullptr, nullptr, kSessions,
     "take each line's last number followed by '%', directly or after a space (\"45%\", \"61.37 %\", \"45,5 %\")"},
    {L"--find-progress", &Options::findProgress, nullptr, nullptr, kSessions,
     "take each line's percent; in a line without one, its last fraction, size or count of a total "
     "(\"[12/345]\", \"2.00 MB / 10.9 MB\", \"16131 of 28710\"), or a media converter's time= of its Duration:"},
    {L"--lines", nullptr, applyLineCount, "N", kSessions,
     "for a tool that prints no figure: each line read is one of N (run: of both its streams)"},
    {L"--bytes", nullptr, applyByteCount, "SIZE", kPipe,
     "each byte read is one of SIZE: a number with B, K or KB, M or MB, G or GB, T or TB (powers of 1000), KiB, "
     "MiB, GiB or TiB (powers of 1024): 4G, 700MiB, 1048576"},
    {L"--size-of", nullptr, applySizeOf, "FILE", kPipe,
     "as --bytes, SIZE the size of FILE when pipe starts; with --tee a copy meter"},
    {L"--tee", &Options::tee, nullptr, nullptr, kPipe, "copy the input to standard output as it comes"},
    {L"--no-start", &Options::noStart, nullptr, nullptr, kSessions,
     "never start a display (exit 1 if none runs; run: 125)"},
    {L"--percentage", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, -2147483648LL, 2147483647LL, &number))
             return failNumber(L"--percentage needs a whole number", text);
         options->haveStartPercent = true;
         options->startPercent = number < 0 ? 0 : number > 100 ? 100 : (int)number;
         return (int)kDone;
     },
     "N", kSessions, "the value to show at first, held to 0..100"},
    {L"--progress", &Options::progress, nullptr, nullptr, kSessions, "zenity's: pipe, when no other command is given"},
    {L"--text", nullptr, ignoreValue, "TEXT", kSessions, kIgnored},
    {L"--title", nullptr, ignoreValue, "TEXT", kSessions, nullptr},
    {L"--window-icon", nullptr, ignoreValue, "FILE", kSessions, nullptr},
    {L"--width", nullptr, checkIgnoredSize, "N", kSessions, nullptr},
    {L"--height", nullptr, checkIgnoredSize, "N", kSessions, nullptr},
    {L"--no-cancel", nullptr, nullptr, nullptr, kSessions, nullptr},
    {L"--auto-kill", nullptr, nullptr, nullptr, kSessions, nullptr},
    {L"--pulsate", nullptr, nullptr, nullptr, kSessions, nullptr},
    {L"--time-remaining", nullptr, nullptr, nullptr, kSessions, nullptr},
    // zenity's general options, which scripts pass along with --progress
    {L"--modal", nullptr, nullptr, nullptr, kSessions, nullptr},
    {L"--ok-label", nullptr, ignoreValue, "TEXT", kSessions, nullptr},
    {L"--cancel-label", nullptr, ignoreValue, "TEXT", kSessions, nullptr},
    {L"--extra-button", nullptr, ignoreValue, "TEXT", kSessions, nullptr},
    {L"--attach", nullptr, ignoreValue, "WINDOW", kSessions, nullptr},
};

const size_t kUsageWidth = 79;
const size_t kHelpColumn = 18;

// The pieces, a space between, in lines held to kUsageWidth; a line is
// broken between pieces only, the next ones indented.
void appendWrapped(std::string *out, const std::vector<std::string> &pieces, size_t indent)
{
    size_t column = out->size() - (out->rfind('\n') + 1);
    for (const std::string &piece : pieces) {
        bool lineHasPieces = column > indent;
        if (lineHasPieces && column + 1 + piece.size() > kUsageWidth) {
            *out += "\n" + std::string(indent, ' ');
            column = indent;
            lineHasPieces = false;
        }
        *out += (lineHasPieces ? " " : "") + piece;
        column += (lineHasPieces ? 1 : 0) + piece.size();
    }
    *out += "\n";
}

std::vector<std::string> wordsOf(const std::string &text)
{
    std::vector<std::string> words;
    for (size_t start = 0; start < text.size();) {
        size_t end = std::min(text.find(' ', start), text.size());
        words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

// An entry of the usage: its names from the third column, what it does
// from kHelpColumn, in lines broken where help has '\n' and where it must.
std::string usageEntry(const std::vector<std::string> &names, const std::string &help)
{
    std::string out = "  ";
    appendWrapped(&out, names, 2);
    out.pop_back();
    if (out.size() < kHelpColumn)
        out.resize(kHelpColumn, ' ');
    else
        out += "\n" + std::string(kHelpColumn, ' ');
    for (size_t start = 0;; start = help.find('\n', start) + 1) {
        appendWrapped(&out, wordsOf(help.substr(start, help.find('\n', start) - start)), kHelpColumn);
        if (help.find('\n', start) == std::string::npos)
            return out;
        out += std::string(kHelpColumn, ' ');
    }
}

std::string commandUsage(const CommandRule &command)
{
    std::string operands = command.operandsUsage;
    return usageEntry({utf8(command.word) + (operands.empty() ? "" : " " + operands)}, command.help);
}

// An option or a group of them: the names with their values, what they
// do, and the commands they apply to.
std::string optionUsage(const OptionRule *first, const OptionRule *end)
{
    std::vector<std::string> names;
    for (const OptionRule *option = first; option != end; option++)
        names.push_back(utf8(option->name) + (option->valueName ? std::string(" ") + option->valueName : "")
                        + (option + 1 != end ? "," : ""));
    std::string out = usageEntry(names, first->help);
    std::vector<std::string> commands = {"commands:"};
    for (size_t i = 0; i < kCommandRuleCount; i++)
        if (first->commands & bitOf(kCommandRules[i].command))
            commands.push_back(utf8(kCommandRules[i].word));
    if (first->commands == kEveryCommand)
        commands = {"commands:", "all"};
    out += std::string(kHelpColumn, ' ');
    appendWrapped(&out, commands, kHelpColumn);
    return out;
}

// An option met, its value read once the command is known.
struct GivenOption {
    const OptionRule *rule;
    std::wstring value;
};

// The command, its operands and the options given; flags are set here,
// values are read once the command is known. Returns kDone, or the exit
// code for a usage error already reported; after one, the arguments are
// read on only for the command, so that run's is known.
int scanArguments(int argc, wchar_t **argv, std::wstring *word, Options *options, std::vector<GivenOption> *given)
{
    int status = kDone;
    auto refuse = [&](const std::wstring &message) {
        if (status == kDone)
            status = fail(kBadUsage, message);
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc && (status == kDone || word->empty()); i++) {
        std::wstring arg = argv[i];
        if (!optionsEnded && arg == L"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.compare(0, 2, L"--") != 0) {
            if (word->empty()) {
                *word = arg;
                options->command = commandNamed(arg);
            } else {
                options->operands.push_back(arg);
                // run's program takes every argument after it as its own
                optionsEnded = optionsEnded || namesRun(options->command);
            }
            continue;
        }
        if (status == kDone && (arg == L"--help" || arg == L"--version")) {
            (arg == L"--help" ? options->help : options->version) = true;
            return kDone;
        }
        size_t equals = arg.find(L'=');
        std::wstring name = arg.substr(0, equals);
        const OptionRule *known = nullptr;
        for (const OptionRule &candidate : kOptions)
            if (name == candidate.name)
                known = &candidate;
        if (!known) {
            refuse(L"unknown option \"" + escaped(name) + L"\" (see --help)");
            continue;
        }
        if (!known->apply) {
            if (equals != std::wstring::npos)
                refuse(name + L" takes no value");
            else if (known->flag)
                options->*known->flag = true;
            given->push_back({known, L""});
            continue;
        }
        // Every option that takes a value refuses an empty one, but for
        // zenity's texts, which zenity takes empty ("--text=").
        std::wstring text;
        bool hasValue = equals != std::wstring::npos || i + 1 < argc;
        if (equals != std::wstring::npos)
            text = arg.substr(equals + 1);
        else if (i + 1 < argc)
            text = argv[++i];
        if (!hasValue || (text.empty() && known->apply != ignoreValue))
            refuse(name + L" needs a value");
        given->push_back({known, text});
    }
    return status;
}

int checkOneReading(const std::vector<GivenOption> &given)
{
    const wchar_t *first = nullptr;
    for (const GivenOption &option : given)
        for (const wchar_t *reading : kReadings)
            if (option.rule->name == std::wstring(reading)) {
                if (first && std::wstring(first) != reading)
                    return fail(kBadUsage, std::wstring(reading) + L" cannot be given with " + first
                                               + L": one of --lines, --bytes, --size-of, --find-percent and "
                                                 L"--find-progress says how progress is read");
                first = reading;
            }
    return kDone;
}

// kDone if the command has as many operands as it takes; else reports it.
int checkOperands(const Options &options)
{
    const CommandRule &command = *options.command;
    if (command.operands == kProgramAndArguments || options.operands.size() == (size_t)command.operands)
        return kDone;
    if (options.operands.size() < (size_t)command.operands)
        return fail(kBadUsage, command.word + std::wstring(L" needs a value"));
    return fail(kBadUsage, command.word + (L" takes no further argument, not \""
                                           + escaped(options.operands[command.operands]) + L"\""));
}

// Returns kDone, or the exit code for a usage error already reported.
int parseArguments(int argc, wchar_t **argv, Options *options)
{
    std::wstring word;
    std::vector<GivenOption> given;
    int status = scanArguments(argc, argv, &word, options, &given);
    if (status != kDone || options->help || options->version)
        return status;
    if (word.empty() && options->progress)
        options->command = ruleOf(Command::Pipe);  // "zenity --progress ..." becomes "progressctl --progress ..."
    // An unknown or missing command is reported as such, after the options.
    for (const GivenOption &option : given) {
        if (options->command && !(option.rule->commands & bitOf(options->command->command)))
            return fail(kBadUsage, option.rule->name + (L" does not apply to " + std::wstring(options->command->word))
                                       + L" (see --help)");
        status = option.rule->apply ? option.rule->apply(options, option.value) : kDone;
        if (status != kDone)
            return status;
    }
    status = checkOneReading(given);
    if (status != kDone)
        return status;
    if (!options->command && word.empty())
        return fail(kBadUsage, L"no command given (see --help)");
    if (!options->command)
        return fail(kBadUsage, L"unknown command \"" + escaped(word) + L"\" (see --help)");
    return checkOperands(*options);
}

}  // namespace

bool parseNumber(const std::wstring &text, long long minimum, long long maximum, long long *value)
{
    bool negative = !text.empty() && text[0] == L'-';
    size_t i = !text.empty() && (negative || text[0] == L'+') ? 1 : 0;
    if (i == text.size())
        return false;
    long long magnitude = 0;
    for (; i < text.size(); i++) {
        if (text[i] < L'0' || text[i] > L'9')
            return false;
        if (magnitude < 1LL << 40)  // beyond every range here: stop before it could overflow
            magnitude = magnitude * 10 + (text[i] - L'0');
    }
    long long parsed = negative ? -magnitude : magnitude;
    if (parsed < minimum || parsed > maximum)
        return false;
    *value = parsed;
    return true;
}

int failNumber(const wchar_t *what, const std::wstring &text)
{
    return fail(kBadUsage, std::wstring(what) + L", not \"" + escaped(text) + L"\"");
}

std::string usageText()
{
    std::string usage = kUsageHead;
    for (size_t i = 0; i < kCommandRuleCount; i++)
        usage += commandUsage(kCommandRules[i]);
    usage += kUsageOptionsHead;
    const OptionRule *end = kOptions + sizeof kOptions / sizeof kOptions[0];
    for (const OptionRule *group = kOptions; group != end;) {
        const OptionRule *next = group + 1;
        while (next != end && !next->help)
            next++;
        usage += optionUsage(group, next);
        group = next;
    }
    return usage + kUsageTail;
}

int parseCommandLine(int argc, wchar_t **argv, Options *options)
{
    int status = parseArguments(argc, argv, options);
    if (status != kDone && namesRun(options->command))
        return kRunFailed;  // not to be taken for the program's own 2
    return status;
}
