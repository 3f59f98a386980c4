"""examples.py on hand-made pages: what it must run, compare and refuse.

    examples_check.py BINDIR

Each case is a page, the status examples.py must end with, and a piece of
what it must print (the page and line of a failure).
"""
import os
import subprocess
import sys
import tempfile

bindir = sys.argv[1]
here = os.path.dirname(os.path.abspath(__file__))

CASES = [
    # A command that fails inside a && list is caught, by its line.
    ("a.md", "text\n\n```sh\necho one\nfalse && echo two\necho three\n```\n",
     1, "a.md:5: `false && echo two` ended with status 1"),
    # A shell block's exact standard output, in the text block after it.
    ("b.md", "```sh\necho one\necho two >&2\n```\n\n```text\none\n```\n", 0, "2 commands"),
    ("c.md", "```sh\necho one\n```\n\n```text\nuno\n```\n\nsynopsis:\n\n```text\nx\n```\n",
     1, "c.md:6: the output shown is not what the block before it prints"),
    ("c2.md", "```sh\necho one\n```\n\nsynopsis:\n\n```text\nx\n```\n", 0, "1 commands"),
    # A console block: each command's lines, "..." for any lines; standard
    # error shows too; a continued command is one command.
    ("d.md", "```console\n$ printf 'a\\nb\\nc\\n'\na\n...\nc\n$ echo e >&2\ne\n"
     "$ echo one \\\n> two\none two\n```\n", 0, "3 commands"),
    ("e.md", "```console\n$ echo one\ntwo\n```\n", 1, "e.md:2: `echo one` shows other lines"),
    # Files stay for the page's later examples; the folder starts clean
    # (the tree's examples/ and build/ only); skipped blocks do not run.
    ("f.md", "```sh\nls\ntouch made\n```\n\n```text\nbuild\nexamples\n```\n\n"
     "```sh skip\nfalse\n```\n\n```console\n$ ls made\nmade\n```\n", 0, "1 blocks shown unrun"),
    # An indented code block is refused, outside a list.
    ("g.md", "text\n\n    wavamp in out\n\n- item\n\n    more of the item\n",
     1, "g.md:3: an indented code block"),
    # Links: a file and a heading that are there, and one of each that is not.
    ("j.md", "# A b, c\n\n[x](#a-b-c) [y](a.md) [z](j.md#a-b-c) [w](http://x/y)\n", 0, "0 commands"),
    ("k.md", "# A\n\n[x](#b)\n", 1, "k.md:3: a link to a file or heading that is not there: #b"),
    ("l.md", "[x](docs/none.md)\n", 1, "l.md:1: a link to a file or heading that is not there"),
    # A manual page: the examples section's blocks, roff escapes undone.
    ("h.1", ".SH NAME\nh\n.SH EXAMPLES\n.EX\n$ echo \\-x \\(aqy\\(aq \\e\\e\n-x y \\\\\n.EE\n",
     0, "1 commands"),
    ("i.1", ".SH EXAMPLE\n.EX\ngenfour f.rec\nwavamp g.rec z.rec\n.EE\n",
     1, "i.1:4: `wavamp g.rec z.rec` ended with status 134"),
]

failures = 0
with tempfile.TemporaryDirectory() as src:
    os.mkdir(os.path.join(src, "examples"))
    for name, text, status, shown in CASES:
        open(os.path.join(src, name), "w").write(text)
        r = subprocess.run([sys.executable, os.path.join(here, "examples.py"), bindir, src, name],
                           capture_output=True, text=True)
        got = r.stdout + r.stderr
        if r.returncode != status or shown not in got:
            failures += 1
            print("FAIL: %s: status %d (wanted %d), printed:\n%s" % (name, r.returncode, status, got))
if failures:
    sys.exit(1)
print("examples.py: %d pages" % len(CASES))
