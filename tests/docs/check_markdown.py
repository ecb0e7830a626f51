#!/usr/bin/env python3
"""The Markdown pages as a reader meets them: every table whole (a header,
its delimiter row, and each row with the header's number of cells, so no
row renders as loose text), every link to a file of the tree or a heading
of a page leading there, no paragraph or example (a code block) written
on two pages or twice on one, and no sentence that dates itself to how the tree was made instead of
describing the software.

    check_markdown.py SOURCE_DIR
Reads the Markdown pages at the top of the tree and in docs/. Prints each
problem; exits 1 if there is one.
"""
import glob
import os
import re
import sys

# Phrases that tell the history of the work. Dated figures belong in
# docs/benchmarks.md as runs, changes in CHANGELOG.md.
SELF_DATING = [
    re.compile(r"\bused to\b", re.IGNORECASE),
    re.compile(r"\bthe design before\b", re.IGNORECASE),
    re.compile(r"\b(?:this|the last|that) session\b", re.IGNORECASE),
    re.compile(r"\bthe last (?:full )?runs?\b", re.IGNORECASE),
    re.compile(r"\b(?:added|caught|changed) since\b", re.IGNORECASE),
    re.compile(r"\bno Windows machine (?:was )?at hand\b", re.IGNORECASE),
]
DATED_PAGES = {"CHANGELOG.md", os.path.join("docs", "benchmarks.md")}
DATE = re.compile(r"\b20\d\d-[01]\d-[0-3]\d\b")
# Shorter ones ("Switches:") may stand on several pages.
SHORTEST_PARAGRAPH = 60


def pages(source):
    """README.md first, then the other pages at the top, then docs/."""
    top = sorted(os.path.basename(path) for path in glob.glob(os.path.join(source, "*.md")))
    names = ["README.md"] + [name for name in top if name != "README.md"] + sorted(
        os.path.relpath(path, source) for path in glob.glob(os.path.join(source, "docs", "*.md")))
    return [name for name in names if os.path.isfile(os.path.join(source, name))]


LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)")


def anchor(heading):
    """A heading's anchor as GitHub makes it."""
    text = heading.lstrip("#").strip().replace("`", "").lower()
    return re.sub(r"[^\w\- ]", "", text).replace(" ", "-")


def anchors(path):
    lines = open(path, encoding="utf-8").read().split("\n")
    return {anchor(line) for line, prose in prose_lines(lines) if prose and line.startswith("#")}


def link_problems(source, name, lines):
    problems = []
    for number, (line, prose) in enumerate(prose_lines(lines), 1):
        if not prose:
            continue
        for target in LINK.findall(re.sub(r"`[^`]*`", "", line)):
            if re.match(r"[a-z]+:", target):
                continue  # an address outside the tree
            path, _, fragment = target.partition("#")
            full = os.path.normpath(os.path.join(source, os.path.dirname(name), path)) if path \
                else os.path.join(source, name)
            if not os.path.exists(full):
                problems.append("%s:%d: a link to %s, which the tree does not hold" % (name, number, path))
            elif fragment and full.endswith(".md") and fragment not in anchors(full):
                problems.append("%s:%d: a link to #%s, a heading that %s does not have"
                                % (name, number, fragment, os.path.relpath(full, source)))
    return problems


def cells(row):
    """A table row's cells: split at each | that is not escaped."""
    text = row.strip()
    if text.startswith("|"):
        text = text[1:]
    if text.endswith("|") and not text.endswith("\\|"):
        text = text[:-1]
    return re.split(r"(?<!\\)\|", text)


def prose_lines(lines):
    """Each line with whether it is prose: fenced and indented code are not."""
    fenced = False
    previous_blank = True
    in_code = False
    for line in lines:
        if line.lstrip().startswith("```"):
            fenced = not fenced
            yield line, False
            continue
        if not line.strip():
            previous_blank = True
            yield line, not fenced
            continue
        if not fenced and line.startswith("    ") and (previous_blank or in_code) and not re.match(r"\s*[-*] ", line):
            in_code = True
        elif not line.startswith("    "):
            in_code = False
        previous_blank = False
        yield line, not fenced and not in_code


def table_problems(name, lines):
    problems = []
    numbered = list(enumerate(lines, 1))
    i = 0
    while i < len(numbered):
        number, line = numbered[i]
        if not line.lstrip().startswith("|"):
            i += 1
            continue
        block = []
        while i < len(numbered) and numbered[i][1].lstrip().startswith("|"):
            block.append(numbered[i])
            i += 1
        before = lines[block[0][0] - 2] if block[0][0] > 1 else ""
        if before.strip() and not before.startswith("#"):
            problems.append("%s:%d: table rows that continue a paragraph, not a table: %s"
                            % (name, block[0][0], block[0][1].strip()))
            continue
        if len(block) < 2 or not re.fullmatch(r"\|?(\s*:?-+:?\s*\|)*\s*:?-+:?\s*\|?", block[1][1].strip()):
            problems.append("%s:%d: a table without its delimiter row under the header" % (name, block[0][0]))
            continue
        width = len(cells(block[0][1]))
        for row_number, row in block[1:]:
            if len(cells(row)) != width:
                problems.append("%s:%d: a row of %d cells under a header of %d: %s"
                                % (name, row_number, len(cells(row)), width, row.strip()))
    return problems


def paragraphs(lines):
    """Prose paragraphs and list items, whitespace made single; tables
    and code are left out."""
    current = []
    for line, prose in prose_lines(lines):
        starts_item = re.match(r"[-*] |\d+\. ", line)
        if not prose or not line.strip() or line.lstrip().startswith(("|", "#")) or starts_item:
            if current:
                yield " ".join(current)
            current = []
            if prose and starts_item:
                current = [line.strip()]
            continue
        current.append(line.strip())
    if current:
        yield " ".join(current)


def code_blocks(lines):
    """Each code block's non-blank lines, stripped, as one text."""
    block = []
    for line, prose in list(prose_lines(lines)) + [("", True)]:
        if not prose and not line.lstrip().startswith("```"):
            block.append(line.strip())
        elif block:
            yield "\n".join(text for text in block if text)
            block = []


def main():
    source = sys.argv[1]
    problems = []
    seen = {}
    for name in pages(source):
        lines = open(os.path.join(source, name), encoding="utf-8").read().split("\n")
        problems += table_problems(name, lines)
        problems += link_problems(source, name, lines)
        for paragraph in paragraphs(lines):
            key = re.sub(r"\s+", " ", paragraph).strip()
            if len(key) < SHORTEST_PARAGRAPH:
                continue
            if key in seen:
                problems.append("%s: a paragraph written twice (also in %s): %s..." % (name, seen[key], key[:70]))
            else:
                seen[key] = name
        for block in code_blocks(lines):
            if len(block) < SHORTEST_PARAGRAPH:
                continue
            if block in seen:
                problems.append("%s: an example written twice (also in %s): %s..."
                                % (name, seen[block], block[:70].replace("\n", " | ")))
            else:
                seen[block] = name
        for number, (line, prose) in enumerate(prose_lines(lines), 1):
            if not prose:
                continue
            for pattern in SELF_DATING:
                if pattern.search(line):
                    problems.append("%s:%d: dates itself to the work (%r): %s"
                                    % (name, number, pattern.search(line).group(0), line.strip()))
            if name not in DATED_PAGES and DATE.search(line):
                problems.append("%s:%d: a date outside the benchmarks' runs and the changelog: %s"
                                % (name, number, line.strip()))
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
