#include "command_line.h"

#include "exit_codes.h"
#include "output.h"

namespace {

const char kUsage[] =
    "usage: progressctl [options] COMMAND\n"
    "\n"
    "Drives a running ZivoRiz progress display.\n"
    "\n"
    "Commands:\n"
    "  open            open the progress window\n"
    "  set PERCENT     show PERCENT (any 32-bit integer, passed on unchanged)\n"
    "  close           close the progress window\n"
    "  about           open the About box\n"
    "  sweep           run the ten-second status sweep\n"
    "  exit            end the display\n"
    "  status          list running displays and what their windows show\n"
    "  start           start ZivoRiz.exe unless one runs; print its process id\n"
    "  wait            wait until a display runs\n"
    "  pipe            read percentages from standard input, one a line,\n"
    "                  as zenity --progress does\n"
    "  run [options] -- PROGRAM [ARGS...]\n"
    "                  run PROGRAM, pass its output through and read it for\n"
    "                  progress; end with its exit code\n"
    "\n"
    "Options (\"--\" ends them):\n"
    "  --pid PID       address the display of that process\n"
    "  --sync          wait until the display has handled the request\n"
    "  --timeout MS    the longest that --sync, start, wait and a full queue\n"
    "                  wait, 1 to 2147483647 (default 15000)\n"
    "  --exe PATH      the ZivoRiz.exe that start starts (default: beside this program)\n"
    "  --auto-close    close the window once 100 is reached\n"
    "  --keep-open     leave the window open at the end of input\n"
    "  --find-percent  take each line's last number followed by '%' (\"45%\")\n"
    "  --tee           pipe: copy the input to standard output as it comes\n"
    "  --no-start      pipe, run: never start a display (exit 1 if none runs;\n"
    "                  run: 125)\n"
    "  --percentage=N  the value to show at first\n"
    "  --progress      zenity's: pipe, when no other command is given\n"
    "  --text, --title, --width, --height, --no-cancel, --auto-kill, --pulsate,\n"
    "  --time-remaining, --window-icon, --modal, --ok-label, --cancel-label,\n"
    "  --extra-button, --attach\n"
    "                  zenity's, accepted and ignored: this window cannot show them\n"
    "Options take their value as --name VALUE or --name=VALUE.\n"
    "  --help, --version\n"
    "\n"
    "Exit codes: 0 done, 1 no display running (or it ended), 2 bad usage,\n"
    "3 no answer within the timeout, 4 several displays and no --pid,\n"
    "5 the display runs at a higher integrity level, 6 standard output\n"
    "could not be written, 130 pipe interrupted by Ctrl+C or Ctrl+Break,\n"
    "129 its console closed, 143 the session ended. run ends with its\n"
    "program's code, or 125 (progressctl failed), 126 (PROGRAM cannot be\n"
    "run) or 127 (PROGRAM not found).\n";

int ignoreValue(Options *, const std::wstring &) { return kDone; }

int ignoreSize(Options *, const std::wstring &text)
{
    long long size;
    return parseNumber(text, 0, 0x7FFFFFFF, &size) ? kDone : failNumber(L"a size needs a whole number", text);
}

struct OptionSpec {
    const wchar_t *name;
    bool Options::*flag;                            // set by an option without a value
    int (*apply)(Options *, const std::wstring &);  // for one with a value
};

// zenity's progress options are taken too, so that a script switches by
// one word. This window's caption, label and size are fixed and it has no
// cancel button, so those it cannot show are read and ignored.
const OptionSpec kOptions[] = {
    {L"--sync", &Options::sync, nullptr},
    {L"--auto-close", &Options::autoClose, nullptr},
    {L"--keep-open", &Options::keepOpen, nullptr},
    {L"--no-start", &Options::noStart, nullptr},
    {L"--find-percent", &Options::findPercent, nullptr},
    {L"--tee", &Options::tee, nullptr},
    {L"--pid", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, 1, 0xFFFFFFFFLL, &number))
             return failNumber(L"--pid needs a process id", text);
         options->pid = (DWORD)number;
         return (int)kDone;
     }},
    {L"--timeout", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, 1, 0x7FFFFFFF, &number))
             return failNumber(L"--timeout needs milliseconds from 1 to 2147483647", text);
         options->timeoutMs = (DWORD)number;
         return (int)kDone;
     }},
    {L"--exe", nullptr,
     [](Options *options, const std::wstring &text) {
         options->exe = text;
         return (int)kDone;
     }},
    {L"--percentage", nullptr,
     [](Options *options, const std::wstring &text) {
         long long number;
         if (!parseNumber(text, -2147483648LL, 2147483647LL, &number))
             return failNumber(L"--percentage needs a whole number", text);
         options->haveStartPercent = true;
         options->startPercent = number < 0 ? 0 : number > 100 ? 100 : (int)number;
         return (int)kDone;
     }},
    {L"--progress", &Options::progress, nullptr},
    {L"--no-cancel", nullptr, nullptr},
    {L"--auto-kill", nullptr, nullptr},
    {L"--pulsate", nullptr, nullptr},
    {L"--time-remaining", nullptr, nullptr},
    {L"--text", nullptr, ignoreValue},
    {L"--title", nullptr, ignoreValue},
    {L"--window-icon", nullptr, ignoreValue},
    // zenity's general options, which scripts pass along with --progress
    {L"--modal", nullptr, nullptr},
    {L"--ok-label", nullptr, ignoreValue},
    {L"--cancel-label", nullptr, ignoreValue},
    {L"--extra-button", nullptr, ignoreValue},
    {L"--attach", nullptr, ignoreValue},
    {L"--width", nullptr, ignoreSize},
    {L"--height", nullptr, ignoreSize},
};


// Returns kDone, or the exit code for a usage error already reported.
int parseArguments(int argc, wchar_t **argv, Options *options)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; i++) {
        std::wstring arg = argv[i];
        if (!optionsEnded && arg == L"--") {
            optionsEnded = true;
            continue;
        }
        if (optionsEnded || arg.compare(0, 2, L"--") != 0) {
            if (options->command.empty()) {
                options->command = arg;
            } else {
                options->operands.push_back(arg);
                // run's program takes every argument after it as its own
                optionsEnded = optionsEnded || options->command == L"run";
            }
            continue;
        }
        if (arg == L"--help" || arg == L"--version") {
            (arg == L"--help" ? options->help : options->version) = true;
            return kDone;
        }
        size_t equals = arg.find(L'=');
        std::wstring name = arg.substr(0, equals);
        const OptionSpec *known = nullptr;
        for (const OptionSpec &candidate : kOptions)
            if (name == candidate.name)
                known = &candidate;
        if (!known)
            return fail(kBadUsage, L"unknown option \"" + escaped(name) + L"\" (see --help)");
        if (!known->apply) {
            if (equals != std::wstring::npos)
                return fail(kBadUsage, name + L" takes no value");
            if (known->flag)
                options->*known->flag = true;
            continue;
        }
        // Every option that takes a value refuses an empty one, but for
        // zenity's texts, which zenity takes empty ("--text=").
        std::wstring text;
        bool given = equals != std::wstring::npos || i + 1 < argc;
        if (equals != std::wstring::npos)
            text = arg.substr(equals + 1);
        else if (i + 1 < argc)
            text = argv[++i];
        if (!given || (text.empty() && known->apply != ignoreValue))
            return fail(kBadUsage, name + L" needs a value");
        int status = known->apply(options, text);
        if (status != kDone)
            return status;
    }
    return kDone;
}

// The command word, found without parsing: options and their values
// skipped. A usage error before "run" must not read as the program's 2.
std::wstring commandWordOf(int argc, wchar_t **argv)
{
    for (int i = 1; i < argc; i++) {
        std::wstring arg = argv[i];
        if (arg == L"--")
            return i + 1 < argc ? argv[i + 1] : L"";
        if (arg.compare(0, 2, L"--") != 0)
            return arg;
        for (const OptionSpec &option : kOptions)
            if (option.apply && arg == option.name)
                i++;  // its value follows
    }
    return L"";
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

int needOperands(const Options &options, size_t count)
{
    if (options.operands.size() == count)
        return kDone;
    if (options.operands.size() < count)
        return fail(kBadUsage, options.command + L" needs a value");
    return fail(kBadUsage, options.command + L" takes no further argument, not \"" + escaped(options.operands[count])
                               + L"\"");
}

std::string usageText() { return kUsage; }

int parseCommandLine(int argc, wchar_t **argv, Options *options)
{
    int status = parseArguments(argc, argv, options);
    if (status != kDone && commandWordOf(argc, argv) == L"run")
        return kRunFailed;  // not to be taken for the program's own 2
    return status;
}
