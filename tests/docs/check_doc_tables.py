#!/usr/bin/env python3
"""The tables that the code also holds, read from the code and compared
with every place that writes them out, so that none can drift:

- progressctl's exit codes (ctl/exit_codes.h) against each Markdown table
  that names that file, docs/README.txt, and the usage (--help);
- the installer's exit codes (the list at the head of
  installer/zivoriz.nsi, which every code the script exits with must be
  in) against each Markdown table that names that file and docs/README.txt;
  the setup helper's results that the script tells apart must be in the
  helper's own enum (installer/setup_helper.cpp);
- progressctl's options with the commands each applies to, as --help
  prints them from the option table, against each Markdown table of
  options;
- the packages the tools install (need_packages in tools/lib.sh), each
  with the group a tool asks for it by, against the table that names
  that file;
- the client header's functions (client/zivoriz_client.h) against the
  table that names that file;
- the map of the suite in docs/testing.md: every file of tests/ that holds
  checks named in it, and every file it names there.

    check_doc_tables.py SOURCE_DIR PROGRESSCTL_COMMAND...
PROGRESSCTL_COMMAND runs progressctl.exe (under Wine: the emulator, then
the program). Prints each problem; exits 1 if there is one.
"""
import glob
import os
import re
import subprocess
import sys

from check_markdown import pages

PROGRESSCTL_SOURCE = "ctl/exit_codes.h"
INSTALLER_SOURCE = "installer/zivoriz.nsi"
PACKAGES_SOURCE = "tools/lib.sh"
NUMBER = re.compile(r"(?<![\w.-])\d+(?![\w.-])")


def read(source, name):
    return open(os.path.join(source, name), encoding="utf-8").read()


def enum_values(text, enum):
    body = re.search(r"enum\s+%s\b[^{]*\{(.*?)\};" % enum, text, re.S)
    if not body:
        return {}
    return {name: int(value) for name, value in re.findall(r"\b(k\w+)\s*=\s*(\d+)", body.group(1))}


def progressctl_codes(source):
    return set(enum_values(read(source, "ctl/exit_codes.h"), "ExitCode").values())


def installer_codes(source, problems):
    """The codes the script's head lists; each code it exits with must be
    among them, and each helper result it tells apart in the helper's enum."""
    script = read(source, INSTALLER_SOURCE).split("\n")
    listed = set()
    head = next((i for i, line in enumerate(script) if re.match(r";\s*Exit codes", line)), None)
    if head is None:
        problems.append("%s: no list of exit codes at its head" % INSTALLER_SOURCE)
    else:
        indent = None  # a code's row; deeper lines continue the row above
        for line in script[head + 1:]:
            if not line.startswith(";"):
                break
            match = re.match(r";(\s+)(\d+)\s", line)
            if match and (indent is None or match.group(1) == indent):
                indent = match.group(1)
                listed.add(int(match.group(2)))
    helper = set(enum_values(read(source, "installer/setup_helper.cpp"), "HelperCode").values())
    zero_is_helper = False
    for number, line in enumerate(script, 1):
        for code in re.findall(r"(?:!insertmacro\s+Fail|SetErrorLevel)\s+(\d+)", line):
            if int(code) not in listed:
                problems.append("%s:%d: exits with %s, which its list of exit codes lacks"
                                % (INSTALLER_SOURCE, number, code))
        # $0 holds the helper's result from its ExecWait until another
        # command writes $0.
        if "ExecWait '${RUN_HELPER}" in line and line.rstrip().endswith("$0"):
            zero_is_helper = True
            continue
        default = re.match(r"\s*StrCpy \$0 (\d+)\s*$", line)
        compared = re.findall(r"\$0 [!=]= (\d+)", line)
        if default or compared:
            values = [default.group(1)] if default else compared
            for value in values:
                if zero_is_helper and int(value) not in helper:
                    problems.append("%s:%d: tells apart the helper's result %s, which setup_helper.cpp's "
                                    "HelperCode lacks" % (INSTALLER_SOURCE, number, value))
            zero_is_helper = zero_is_helper or bool(default)
        elif "$0" in line:
            zero_is_helper = False
    return listed


def cells(row):
    text = row.strip().strip("|")
    return [cell.strip() for cell in re.split(r"(?<!\\)\|", text)]


def markdown_tables(text):
    """Each table: the paragraph lines before it (up to the heading),
    its header cells, and its rows' cells."""
    lines = text.split("\n")
    i = 0
    while i < len(lines):
        if lines[i].lstrip().startswith("|") and i + 1 < len(lines) and re.match(r"\s*\|?\s*:?-", lines[i + 1]):
            j = i - 1
            while j >= 0 and not lines[j].startswith("#"):
                j -= 1
            before = "\n".join(lines[j + 1:i])
            header = cells(lines[i])
            rows = []
            i += 2
            while i < len(lines) and lines[i].lstrip().startswith("|"):
                rows.append(cells(lines[i]))
                i += 1
            yield before, header, rows
        else:
            i += 1


def compare_codes(where, found, expected, problems):
    for code in sorted(expected - set(found)):
        problems.append("%s: no row for exit code %d" % (where, code))
    for code in sorted(set(found) - expected):
        problems.append("%s: exit code %d, which the code does not have" % (where, code))
    for code in sorted({code for code in found if found.count(code) > 1}):
        problems.append("%s: exit code %d in more than one row" % (where, code))


def check_code_tables(name, text, sources, problems):
    for before, header, rows in markdown_tables(text):
        if header[0] != "Code":
            continue
        named = [source for source in sources if source in before]
        if len(named) != 1:
            problems.append("%s: a table of exit codes that does not name the one file it follows (%s)"
                            % (name, " or ".join(sources)))
            continue
        codes = []
        for row in rows:
            if not re.fullmatch(r"\d+", row[0]):
                problems.append("%s: an exit-code row that is not one code: %s" % (name, row[0]))
                continue
            codes.append(int(row[0]))
        compare_codes("%s (the table of %s)" % (name, named[0]), codes, sources[named[0]], problems)
        yield named[0]


def check_readme_txt(source, sources, problems):
    lines = read(source, "docs/README.txt").split("\n")
    sections = {PROGRESSCTL_SOURCE: "progressctl's exit codes", INSTALLER_SOURCE: "Setup's and the uninstaller's exit codes"}
    for file, title in sections.items():
        start = next((i for i, line in enumerate(lines) if line.strip() == title), None)
        if start is None:
            problems.append("docs/README.txt: no section \"%s\"" % title)
            continue
        codes = []
        for line in lines[start + 2:]:
            if line.strip() and not line.startswith(" "):
                break
            match = re.match(r"  (\d+)\s", line)
            if match:
                codes.append(int(match.group(1)))
        compare_codes("docs/README.txt (%s)" % title, codes, sources[file], problems)


def usage_sections(usage, problems):
    """The usage's commands, its options with the commands each applies
    to, and the codes its exit-code paragraph names."""
    lines = usage.replace("\r", "").split("\n")
    start = lines.index("Commands:")
    commands = []
    for line in lines[start + 1:]:
        if not line.strip():
            break
        match = re.match(r"  ([a-z]+)\b", line)
        if match:
            commands.append(match.group(1))
    # An entry: its names (on lines of their own, indented 2), then its
    # help and "commands: ..." (indented to the help column).
    entries = []
    reading_commands = False
    options_start = next(i for i, line in enumerate(lines) if line.startswith("Options ("))
    for line in lines[options_start + 1:]:
        if line.startswith("Exit codes:"):
            break
        if line.startswith("  --"):
            if not entries or entries[-1]["described"]:
                entries.append({"names": [], "help": "", "commands": None, "described": False})
            entries[-1]["names"] += re.findall(r"--[a-z-]+", line)
            reading_commands = False
        elif line.startswith("   ") and entries:
            entry = entries[-1]
            entry["described"] = True
            if "commands:" in line:
                entry["commands"] = line.split("commands:", 1)[1].split()
                reading_commands = True
            elif reading_commands:
                entry["commands"] += line.split()
            else:
                entry["help"] += line
        else:
            if entries:
                entries[-1]["described"] = True
            reading_commands = False
    options = {}
    for entry in entries:
        if entry["commands"] == ["all"] or (entry["commands"] is None and "with any command" in entry["help"]):
            applies = set(commands)
        elif entry["commands"] is None:
            problems.append("the usage names no commands for %s" % ", ".join(entry["names"]))
            applies = set()
        else:
            applies = set(entry["commands"])
        for name in entry["names"]:
            options[name] = applies
    exit_text = usage[usage.index("Exit codes:"):]
    return commands, options, [int(code) for code in NUMBER.findall(exit_text)]


def documented_commands(cell, commands):
    words = re.findall(r"`([a-z]+)`", cell)
    if cell in ("all", "any"):
        return set(commands)
    if cell.startswith("all but"):
        return set(commands) - set(words)
    return set(words)


def check_option_tables(name, text, commands, options, problems):
    found = False
    for _, header, rows in markdown_tables(text):
        if header[0] != "Option" or header[-1] != "Commands":
            continue
        found = True
        documented = {}
        for row in rows:
            for option in re.findall(r"--[a-z-]+", row[0]):
                documented[option] = documented_commands(row[-1], commands)
        for option in sorted(set(options) - set(documented)):
            problems.append("%s: the option table lacks %s" % (name, option))
        for option in sorted(set(documented) - set(options)):
            problems.append("%s: the option table has %s, which --help does not" % (name, option))
        for option in sorted(set(options) & set(documented)):
            if documented[option] != options[option]:
                problems.append("%s: %s applies to %s by --help, to %s by the table"
                                % (name, option, " ".join(sorted(options[option])),
                                   " ".join(sorted(documented[option]))))
    return found


def lib_packages(source):
    """Each package need_packages installs, with its group: the word of
    the "if" it stands in, or "build" outside any."""
    packages = {}
    text = read(source, PACKAGES_SOURCE)
    body = text[text.index("need_packages() {"):]
    body = body[:body.index("\n}\n")]
    group = "build"
    for line in body.split("\n"):
        opened = re.search(r'== \*" (\w+) "\*', line)
        if opened:
            group = opened.group(1)
        elif line.strip() == "fi":
            group = "build"
        for package in re.findall(r"missing\+=\(([^)\s]+)\)", line):
            packages[package] = group
    return packages


def check_package_table(name, text, packages, problems):
    found = False
    for before, header, rows in markdown_tables(text):
        if header[:2] != ["Package", "Group"] or PACKAGES_SOURCE not in before:
            continue
        found = True
        documented = {}
        for row in rows:
            for package in re.findall(r"`([^`]+)`", row[0]):
                documented[package] = row[1]
        for package in sorted(set(packages) - set(documented)):
            problems.append("%s: the package table lacks %s, which %s installs" % (name, package, PACKAGES_SOURCE))
        for package in sorted(set(documented) - set(packages)):
            problems.append("%s: the package table has %s, which %s does not install" % (name, package, PACKAGES_SOURCE))
        for package in sorted(set(packages) & set(documented)):
            if documented[package] != packages[package]:
                problems.append("%s: %s is installed for %s, not %s" % (name, package, packages[package],
                                                                        documented[package]))
    return found


CLIENT_HEADER = "client/zivoriz_client.h"


def check_client_functions(source, problems):
    """Every function of the header a caller may use (not an enumeration
    callback) has its row, and every row names one."""
    header = read(source, CLIENT_HEADER)
    functions = set(re.findall(r"static ZIVORIZ_INLINE (?!BOOL CALLBACK)[\w ]+?\**\b(zivoriz_\w+)\(", header))
    documented = set()
    for name in pages(source):
        for before, header_cells, rows in markdown_tables(read(source, name)):
            if header_cells[0] == "Function" and CLIENT_HEADER in before:
                documented |= {re.sub(r"`", "", row[0]) for row in rows}
    if not documented:
        problems.append("no page has a table of the functions in %s" % CLIENT_HEADER)
        return
    for function in sorted(functions - documented):
        problems.append("the table of %s lacks %s" % (CLIENT_HEADER, function))
    for function in sorted(documented - functions):
        problems.append("the table of %s has %s, which the header does not" % (CLIENT_HEADER, function))


TEST_MAP_PAGE = "docs/testing.md"
# What the tests share or start, and data: not where a check is held.
NOT_TESTS = ("harness", "helpers", "fixtures", "workflow_check")


def test_files(source):
    tests = os.path.join(source, "tests")
    found = set()
    for path in glob.glob(os.path.join(tests, "*", "*")):
        relative = os.path.relpath(path, tests)
        if relative.split(os.sep)[0] not in NOT_TESTS and re.search(r"\.(?:cpp|sh|py|cmake)$", path):
            found.add(relative.replace(os.sep, "/"))
    return found


def check_test_map(source, problems):
    files = test_files(source)
    named = set()
    for _, header, rows in markdown_tables(read(source, TEST_MAP_PAGE)):
        if header[:2] != ["Behaviour", "Checked in"]:
            continue
        for row in rows:
            named |= set(re.findall(r"`([a-z_]+/[\w.]+\.(?:cpp|sh|py|cmake))`", row[1]))
    if not named:
        problems.append("%s: no map of the suite (a table of Behaviour and Checked in)" % TEST_MAP_PAGE)
        return
    for name in sorted(named - files):
        problems.append("%s: the map names tests/%s, which is no test file" % (TEST_MAP_PAGE, name))
    for name in sorted(files - named):
        problems.append("%s: the map has no row for tests/%s" % (TEST_MAP_PAGE, name))


def main():
    source, progressctl = sys.argv[1], sys.argv[2:]
    problems = []
    sources = {PROGRESSCTL_SOURCE: progressctl_codes(source), INSTALLER_SOURCE: installer_codes(source, problems)}

    usage = subprocess.run(progressctl + ["--help"], stdout=subprocess.PIPE, stdin=subprocess.DEVNULL,
                           check=True).stdout.decode("ascii")
    commands, options, usage_codes = usage_sections(usage, problems)
    compare_codes("the usage's exit codes", sorted(set(usage_codes)), sources[PROGRESSCTL_SOURCE], problems)

    tables_of = set()
    options_tabled = packages_tabled = False
    packages = lib_packages(source)
    for name in pages(source):
        text = read(source, name)
        tables_of |= set(check_code_tables(name, text, sources, problems))
        options_tabled = check_option_tables(name, text, commands, options, problems) or options_tabled
        packages_tabled = check_package_table(name, text, packages, problems) or packages_tabled
    if not packages_tabled:
        problems.append("no page has a table of the packages in %s" % PACKAGES_SOURCE)
    for file in sources:
        if file not in tables_of:
            problems.append("no page has a table of the exit codes in %s" % file)
    if not options_tabled:
        problems.append("no page has a table of progressctl's options")
    check_readme_txt(source, sources, problems)
    check_test_map(source, problems)
    check_client_functions(source, problems)

    for problem in problems:
        print(problem)
    if not problems:
        print("ok: %d progressctl exit codes, %d installer exit codes, %d options and %d packages agree with the code"
              % (len(sources[PROGRESSCTL_SOURCE]), len(sources[INSTALLER_SOURCE]), len(options), len(packages)))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
