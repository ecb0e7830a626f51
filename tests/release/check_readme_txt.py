#!/usr/bin/env python3
"""README.txt as a Windows user meets it in an unpacked release: plain
ASCII (type and an old Notepad show anything else as mojibake), Windows
line ends, lines of at most 80 columns (a console's width, Notepad
without word wrap), no Markdown, nothing of the Linux side of the project,
no menu of the hidden window, the version in its first line, every file
it names present in the zip, and every command that runs the setup or the
uninstall behind start /wait: at the prompt cmd does not wait for a
Windows program, so its exit code would not be the one read.

    check_readme_txt.py UNPACKED_FOLDER VERSION
Prints each problem; exits 1 if there is one.
"""
import argparse
import os
import re

MARKDOWN = [
    (re.compile(r"^#"), "a Markdown heading"),
    (re.compile(r"^\s*\|.*\|"), "a Markdown table"),
    (re.compile(r"`"), "a backtick"),
    (re.compile(r"\*\*"), "bold markup"),
    (re.compile(r"\]\("), "a Markdown link"),
]
LINUX = re.compile(r"wine|tools/|\.sh\b|^\s*\$ |/dev/|apt-get|build/", re.IGNORECASE)
COLUMNS = 80
# The display's window is hidden: its menus are out of the user's reach.
HIDDEN_MENU = re.compile(r"\b(?:File|Help) > ")
NAMED_FILE = re.compile(r"\b(?:include|examples)\\[A-Za-z0-9_.]+\.[a-z0-9]+")
SETUP_COMMAND = re.compile(r"(?:-setup|\\uninstall)\.exe\"?\s+/S\b")
WAITED = re.compile(r"^\s*start /wait ")


def main():
    parser = argparse.ArgumentParser(description="Checks README.txt of an unpacked release; prints each problem "
                                                 "and exits 1 if there is one.")
    parser.add_argument("folder", metavar="UNPACKED_FOLDER")
    parser.add_argument("version", metavar="VERSION")
    arguments = parser.parse_args()
    folder, version = arguments.folder, arguments.version
    data = open(os.path.join(folder, "README.txt"), "rb").read()
    problems = []
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError as error:
        problems.append("not plain ASCII: byte %d" % error.start)
        text = data.decode("utf-8", "replace")
    lines = text.split("\r\n")
    if any("\n" in line for line in lines):
        problems.append("a line ends without CR LF")
    if lines[0] != "ZivoRiz " + version:
        problems.append("the first line is %r, not the name and version" % lines[0])
    for number, line in enumerate(lines, 1):
        if len(line.expandtabs()) > COLUMNS:
            problems.append("line %d is %d columns, wider than %d: %s" % (number, len(line.expandtabs()), COLUMNS, line))
        for pattern, what in MARKDOWN:
            if pattern.search(line):
                problems.append("line %d has %s: %s" % (number, what, line))
        if HIDDEN_MENU.search(line):
            problems.append("line %d names a menu of the hidden window: %s" % (number, line))
        if LINUX.search(line):
            problems.append("line %d speaks of the Linux side: %s" % (number, line))
        if SETUP_COMMAND.search(line) and not WAITED.match(line):
            problems.append("line %d runs the setup or the uninstall without start /wait: %s" % (number, line))
        for name in NAMED_FILE.findall(line):
            if not os.path.isfile(os.path.join(folder, *name.split("\\"))):
                problems.append("line %d names %s, which the zip does not hold" % (number, name))
    for problem in problems:
        print("README.txt: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    raise SystemExit(main())
