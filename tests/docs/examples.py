"""Runs the shell examples of a page as a reader types them.

    examples.py BINDIR SRCDIR PAGE

PAGE is README.md, a page of docs/ or a manual page of docs/man/ (relative
to SRCDIR). Its examples run in order, in one bash, in a fresh folder that
stands for the top of the source tree (examples/ from the sources, and
build/release/bin holding the programs under test), with the programs first
on PATH, HOME a fresh folder, LC_ALL=C, GFORTRAN_CONVERT_UNIT unset and no
standard input. Every command must end with status 0; the run of the page
stops at the first that does not. Files made by one example are there for
the later ones of the same page, never for another page's.

Markdown pages: every fenced block whose info string begins with `sh`,
`bash` or `shell` runs; a ```text block just after one (blank lines between
them only) is its exact standard output. A ```console block holds commands
after "$ " (continued after "> " or a line ending in a backslash), each
followed by what it shows on the terminal, standard output and standard
error together; a line "..." there stands for any lines. A block whose info
string holds the word `skip` is shown, not run (the set-up commands; a
cluster's). Other blocks (```python, a ```text block after prose such as a
synopsis, a block without info) are not shell. An indented code block
fails: fence it, so that its kind says whether it runs. So does a relative
link to a file or heading that is not there.

Manual pages: every .EX/.EE block of the EXAMPLE or EXAMPLES section runs;
one with a line beginning "$ " is read as a ```console block.

A failure names the page and the line of the example.
"""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages  # noqa: E402

bindir, src, page = sys.argv[1:4]
path = os.path.join(src, page)
failures = []


def fail(line, what):
    failures.append("%s:%d: %s" % (page, line, what))


# Units: (page line, command text, console?, expected output or None, block).
# A shell block is cut into its complete commands (bash -n accepts them), so
# that each command's status is checked, not only the last of a && list or
# a block's.
def continued(line):
    return (len(line) - len(line.rstrip("\\"))) % 2 == 1


def complete(text):
    if continued(text.rstrip("\n")):
        return False
    r = subprocess.run(["bash", "-n", "-c", text], capture_output=True, text=True)
    return r.returncode == 0 and "here-document" not in r.stderr


def shell_units(start, text, block):
    units, lines, first = [], [], None
    for k, line in enumerate(text.rstrip("\n").split("\n")):
        if first is None:
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            first = start + k
        lines.append(line)
        if complete("\n".join(lines) + "\n"):
            units.append((first, "\n".join(lines), False, None, block))
            lines, first = [], None
    if lines:
        fail(first, "a command that does not end: " + lines[0])
    return units


def console_units(start, text, block):
    units, k = [], 0
    rows = text.rstrip("\n").split("\n")
    while k < len(rows):
        if not rows[k].startswith("$ "):
            fail(start + k, 'a line of a console block before its first "$ " command: ' + rows[k])
            return units
        first, command = start + k, [rows[k][2:]]
        k += 1
        while k < len(rows) and (rows[k].startswith("> ") or continued(command[-1])):
            command.append(rows[k][2:] if rows[k].startswith("> ") else rows[k])
            k += 1
        shown = []
        while k < len(rows) and not rows[k].startswith("$ "):
            shown.append(rows[k])
            k += 1
        units.append((first, "\n".join(command), True, shown, block))
    return units


units, skipped, expected = [], 0, {}
if page.endswith(".md"):
    blocks, indented = pages.markdown_blocks(path)
    page_lines = open(path).read().split("\n")
    for line, link in pages.broken_links(path):
        fail(line, "a link to a file or heading that is not there: " + link)
    for line in indented:
        fail(line, "an indented code block: fence it (```sh to run it, ```console for commands"
             " with their output, ```sh skip to show it unrun, ```text for what is not shell)")
    for n, (start, info, text) in enumerate(blocks):
        words = info.split()
        kind = words[0] if words else ""
        if kind not in ("sh", "bash", "shell", "console"):
            continue
        if "skip" in words:
            skipped += 1
            continue
        if kind == "console":
            units += console_units(start, text, n)
        else:
            units += shell_units(start, text, n)
            # Its output: a ```text block with only blank lines between.
            if n + 1 < len(blocks) and blocks[n + 1][1] == "text":
                between = page_lines[start + text.count("\n"):blocks[n + 1][0] - 2]
                if not any(line.strip() for line in between):
                    expected[n] = blocks[n + 1]
else:
    for n, (start, text) in enumerate(pages.man_examples(path)):
        if re.search(r"^\$ ", text, re.M):
            units += console_units(start, text, n)
        else:
            units += shell_units(start, text, n)
if failures:
    print("\n".join("FAIL: " + f for f in failures), file=sys.stderr)
    sys.exit(1)

work = tempfile.mkdtemp(prefix="page-examples-")
try:
    top, state, home = (os.path.join(work, d) for d in ("tree", "state", "home"))
    for d in (top, state, home, os.path.join(top, "build", "release")):
        os.makedirs(d)
    os.symlink(os.path.join(src, "examples"), os.path.join(top, "examples"))
    os.symlink(os.path.abspath(bindir), os.path.join(top, "build", "release", "bin"))

    driver = ["cd " + top]
    for u, (line, command, console, _, _) in enumerate(units):
        err = "&1" if console else "%s/err.%d" % (state, u)
        driver += [
            "echo %d > %s/current" % (u, state),
            "{",
            command,
            "} < /dev/null > %s/out.%d 2>%s" % (state, u, err),
            "__status=$?",
            '[ "$__status" -eq 0 ] || { echo "$__status" > %s/status; exit 1; }' % state,
        ]
    open(os.path.join(state, "driver.sh"), "w").write("\n".join(driver) + "\n")

    env = {k: v for k, v in os.environ.items()
           if k not in ("GFORTRAN_CONVERT_UNIT", "MAKEFLAGS", "PYTHONPATH", "CMAKE_PREFIX_PATH",
                        "PKG_CONFIG_PATH", "OLDPWD", "CDPATH", "ENV", "BASH_ENV")}
    env["PATH"] = os.path.abspath(bindir) + ":/usr/local/bin:/usr/bin:/bin"
    env["HOME"] = home
    env["LC_ALL"] = "C"
    run = subprocess.run(["bash", "--noprofile", "--norc", os.path.join(state, "driver.sh")],
                         env=env, stdin=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)

    def output(u, stream="out"):
        name = os.path.join(state, "%s.%d" % (stream, u))
        return open(name).read() if os.path.exists(name) else ""

    ran = len(units)
    if run.returncode != 0:
        u = int(open(os.path.join(state, "current")).read())
        line, command = units[u][0], units[u][1]
        if os.path.exists(os.path.join(state, "status")):
            status = open(os.path.join(state, "status")).read().strip()
            fail(line, "`%s` ended with status %s; it printed:\n%s%s"
                 % (command, status, output(u), output(u, "err")))
        else:
            fail(line, "`%s` ended the page's shell (an exit, or a command that does not parse):\n%s"
                 % (command, run.stderr))
        ran = u
    sys.stderr.write(run.stderr)

    def differs(shown, got):
        return "".join(difflib.unified_diff(shown, got, "shown", "printed", lineterm="\n"))

    def matches(shown, got):
        # "..." stands for any lines, none among them.
        pattern = "".join(r"(?:.*\n)*?" if s == "..." else re.escape(s) + r"\n" for s in shown)
        return re.fullmatch(pattern, got) is not None

    for u in range(ran):
        line, command, console, shown, _ = units[u]
        if console:
            got = output(u)
            if not matches(shown, got):
                fail(line, "`%s` shows other lines than the page:\n%s"
                     % (command, differs([s + "\n" for s in shown], got.splitlines(True))))
    for n, (start, _, text) in expected.items():
        of_block = [u for u in range(ran) if units[u][4] == n]
        if len(of_block) < len([u for u in units if u[4] == n]):
            continue
        got = "".join(output(u) for u in of_block)
        if got != text:
            fail(start, "the output shown is not what the block before it prints:\n%s"
                 % differs(text.splitlines(True), got.splitlines(True)))
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("\n".join("FAIL: " + f for f in failures), file=sys.stderr)
    sys.exit(1)
print("%s: %d commands run as typed%s" % (page, len(units),
                                          ", %d blocks shown unrun" % skipped if skipped else ""))
