"""The code blocks of the project's pages, as a reader sees them.

markdown_blocks(path) gives the fenced blocks of a Markdown page as
(line, info, text): the line of the block's first line of text, the info
string after the opening fence, the text with the fence's indent taken off
every line. A fence may stand indented in a list item; the block ends at a
fence of the same indent. An indented code block (four spaces after a blank
line, outside a list) is returned in `indented` by its line: the tests ask
for fenced blocks, whose kind says whether they run.

broken_links(path) gives the page's relative links whose file or heading
is not there.

man_examples(path) gives the .EX/.EE blocks of a manual page's EXAMPLE or
EXAMPLES section as (line, text), with the roff escapes turned back into the
characters a reader types.
"""
import os
import re

FENCE = re.compile(r"^( *)```(.*)$")
LIST_ITEM = re.compile(r"^ *([-*+]|\d+[.)]) ")


def markdown_blocks(path):
    lines = open(path).read().split("\n")
    blocks, indented = [], []
    i = 0
    previous_blank, in_list = True, False
    while i < len(lines):
        line = lines[i]
        m = FENCE.match(line)
        if m:
            indent, info = m.group(1), m.group(2).strip()
            start, body = i + 1, []
            i += 1
            while i < len(lines) and lines[i] != indent + "```":
                body.append(lines[i][len(indent):] if lines[i].startswith(indent) else lines[i])
                i += 1
            blocks.append((start + 1, info, "\n".join(body) + "\n"))
            previous_blank = False
            i += 1
            continue
        if LIST_ITEM.match(line):
            in_list = True
        elif line.strip() and not line.startswith(" "):
            in_list = False
        if previous_blank and not in_list and line.startswith("    ") and line.strip():
            indented.append(i + 1)
            while i + 1 < len(lines) and (lines[i + 1].startswith("    ") or not lines[i + 1].strip()):
                i += 1
        previous_blank = not line.strip()
        i += 1
    return blocks, indented


def slug(heading):
    """The anchor of a heading, as GitHub makes it."""
    s = re.sub(r"[^\w\- ]", "", heading.strip().lower())
    return s.replace(" ", "-")


def broken_links(path):
    """The relative links of a Markdown page to a file or heading that is not
    there, as (line, link)."""
    here = os.path.dirname(path)
    anchors = {}

    def headings(target):
        if target not in anchors:
            anchors[target] = {slug(m) for m in re.findall(r"(?m)^#+ (.*)$", open(target).read())}
        return anchors[target]

    broken = []
    for n, line in enumerate(open(path).read().split("\n"), 1):
        for link in re.findall(r"\]\(([^)\s]+)\)", line):
            if re.match(r"[a-z]+:", link):
                continue
            name, _, anchor = link.partition("#")
            target = os.path.normpath(os.path.join(here, name)) if name else path
            if not os.path.exists(target):
                broken.append((n, link))
            elif anchor and target.endswith(".md") and anchor not in headings(target):
                broken.append((n, link))
    return broken


# The roff escapes of the pages' examples, and what a reader types for them.
ROFF = [(r"\(aq", "'"), (r"\(dq", '"'), (r"\(ga", "`"), (r"\(ti", "~"), (r"\(ha", "^"),
        (r"\-", "-"), (r"\&", ""), (r"\e", "\\"), (r"\\", "\\")]


def roff_text(line):
    out, i = "", 0
    while i < len(line):
        for escape, text in ROFF:
            if line.startswith(escape, i):
                out += text
                i += len(escape)
                break
        else:
            out += line[i]
            i += 1
    return out


def man_examples(path):
    lines = open(path).read().split("\n")
    blocks, section, body, start = [], None, None, 0
    for n, line in enumerate(lines, 1):
        if line.startswith(".SH"):
            section = line[3:].strip().strip('"').upper()
        elif section in ("EXAMPLE", "EXAMPLES") and line.startswith(".EX"):
            body, start = [], n + 1
        elif body is not None and line.startswith(".EE"):
            blocks.append((start, "\n".join(body) + "\n"))
            body = None
        elif body is not None:
            # A roff comment keeps its line, so that line numbers stay the page's.
            body.append("" if line.startswith('.\\"') else roff_text(line))
    return blocks
