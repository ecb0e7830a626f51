#!/usr/bin/env python3
"""README.txt as a Windows user meets it in an unpacked release: plain
ASCII (type and an old Notepad show anything else as mojibake), Windows
line ends, lines of at most 80 columns (a console's width), no Markdown,
nothing of the Linux side of the project, the version in its first line,
every file it names present in the zip, and every command that runs the
setup or the uninstall behind start /wait: at the prompt cmd does not
wait for a Windows program, so its exit code would not be the one read.

    check_readme_txt.py UNPACKED_FOLDER VERSION
Prints each problem; exits 1 if there is one.
"""
import os
import re
import sys

MARKDOWN = [
    (re.compile(r"^#"), "a Markdown heading"),
    (re.compile(r"^\s*\|.*\|"), "a Markdown table"),
    (re.compile(r"`"), "a backtick"),
    (re.compile(r"\*\*"), "bold markup"),
    (re.compile(r"\]\("), "a Markdown link"),
]
LINUX = re.compile(r"wine|tools/|\.sh\b|^\s*\$ |/dev/|apt-get|build/", re.IGNORECASE)
NAMED_FILE = re.compile(r"\b(?:include|examples)\\[A-Za-z0-9_.]+\.[a-z0-9]+")
WIDTH = 80
SETUP_COMMAND = re.compile(r"(?:-setup|\\uninstall)\.exe\"?\s+/S\b")
WAITED = re.compile(r"^\s*start /wait ")


def main():
    folder, version = sys.argv[1], sys.argv[2]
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
        for pattern, what in MARKDOWN:
            if pattern.search(line):
                problems.append("line %d has %s: %s" % (number, what, line))
        if LINUX.search(line):
            problems.append("line %d speaks of the Linux side: %s" % (number, line))
        if len(line) > WIDTH:
            problems.append("line %d is %d columns wide, more than %d: %s" % (number, len(line), WIDTH, line))
        if SETUP_COMMAND.search(line) and not WAITED.match(line):
            problems.append("line %d runs the setup or the uninstall without start /wait: %s" % (number, line))
        for name in NAMED_FILE.findall(line):
            if not os.path.isfile(os.path.join(folder, *name.split("\\"))):
                problems.append("line %d names %s, which the zip does not hold" % (number, name))
    for problem in problems:
        print("README.txt: " + problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
