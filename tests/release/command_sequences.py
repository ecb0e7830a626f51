#!/usr/bin/env python3
"""The command sequences a page prints that install, uninstall or look up
the uninstall command, as a reader copies them into cmd: each block of command lines whole, in the
page's order. A block is a run of indented lines (a Markdown code block,
or README.txt's indented lines) with no blank line inside; blocks apart
are alternatives, each to be run on its own.

    command_sequences.py [--progressctl] PAGE [VERSION]
Prints each sequence as "# PAGE:LINE", then its lines, then a blank line;
@VERSION@ (README.txt's source) becomes VERSION. With --progressctl, the
blocks of cmd lines that drive the display instead: every line a
progressctl command, or a for loop of them.
"""
import re
import sys

DRIVES = re.compile(r"(?:for %\w in \([^)]*\) do )?progressctl \w")
INSTALLS = re.compile(r"(?:-setup|\\uninstall)\.exe\"?\s+/S\b|/v QuietUninstallString")


def blocks(lines):
    """Each run of lines indented by two or more, with its first line's number."""
    start, block = None, []
    for number, line in enumerate(lines + [""], 1):
        if line.startswith("  ") and line.strip() and not line.lstrip().startswith(("-", "|")):
            if not block:
                start = number
            block.append(line.strip())
        else:
            if block:
                yield start, block
            block = []


def main():
    arguments = sys.argv[1:]
    drives = arguments[:1] == ["--progressctl"]
    arguments = arguments[1:] if drives else arguments
    page = arguments[0]
    version = arguments[1] if len(arguments) > 1 else "@VERSION@"
    text = open(page, encoding="utf-8").read().replace("\r\n", "\n").replace("@VERSION@", version)
    fenced = False
    lines = []
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            fenced = not fenced
            lines.append("")
            continue
        lines.append("" if fenced else line)
    for number, block in blocks(lines):
        if (all(DRIVES.match(line) for line in block) if drives else any(INSTALLS.search(line) for line in block)):
            print("# %s:%d" % (page, number))
            print("\n".join(block))
            print()
    return 0


if __name__ == "__main__":
    sys.exit(main())
