"""Runs every code block of docs/library.md as a reader pastes it.

    library_blocks.py BUILDDIR SRCDIR CXXFLAGS WERROR

In a fresh directory that stands for the top of the source tree (examples/
from the sources, build/release the build under test, HOME a directory of
its own, so that the page's prefix is a fresh one):

- each ```cpp block is the file its first line names ("// NAME.cpp: ...");
- the ```sh blocks run in order, in one bash, stopping at the first command
  that fails; their lines are the page's, with two stand-ins: configuring
  and building build/release are no-ops (the build under test is that
  build), and c++ gets CXXFLAGS (the sanitizer build's libraries need them
  in the programs that link them) and, with WERROR, -Wall -Wextra -Werror;
- each ```text block is the exact standard output of the ```sh block
  before it;
- each ```cmake block is the CMakeLists.txt of a directory holding
  examples/family's sources and the page's C++ files, configured against
  the prefix the page installed into and built; each program it names must
  answer --help.

Any other block, an indented code block among them, fails the test: every
block a reader may paste is run.
"""
import os
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages  # noqa: E402

build, src, cxxflags, werror = sys.argv[1:5]
page = os.path.join(src, "docs", "library.md")
failures = []


def fail(what):
    failures.append(what)
    print("FAIL: " + what, file=sys.stderr)


# The blocks: (line number, info string, text).
blocks, indented = pages.markdown_blocks(page)
for line in indented:
    fail("library.md:%d: an indented code block (fence it so that it runs)" % line)

kinds = {"sh", "cpp", "cmake", "text"}
for n, (where, info, _) in enumerate(blocks):
    if info not in kinds:
        fail("library.md:%d: a block of kind '%s' (one of %s)" % (where, info, sorted(kinds)))
    if info == "text" and (n == 0 or blocks[n - 1][1] != "sh"):
        fail("library.md:%d: a text block that does not follow a sh block" % where)
if failures:
    sys.exit(1)

work = tempfile.mkdtemp(prefix="library-blocks-")
try:
    top = os.path.join(work, "tree")
    state = os.path.join(work, "state")
    home = os.path.join(work, "home")
    for d in (top, state, home, os.path.join(top, "build")):
        os.makedirs(d, exist_ok=True)
    os.symlink(os.path.join(src, "examples"), os.path.join(top, "examples"))
    os.symlink(os.path.abspath(build), os.path.join(top, "build", "release"))

    cpp_files = []
    for where, info, text in blocks:
        if info == "cpp":
            m = re.match(r"// ([\w.-]+\.cpp)\b", text)
            if not m:
                fail("library.md:%d: a C++ block whose first line does not name its file" % where)
                continue
            open(os.path.join(top, m.group(1)), "w").write(text)
            cpp_files.append(m.group(1))

    flags = cxxflags + (" -Wall -Wextra -Werror" if werror in ("ON", "1", "TRUE") else "")
    driver = [
        "set -eu",
        "cmake() {",
        '  case "$*" in',
        '    "-S . -B build/release "*|"--build build/release") return 0 ;;',
        "  esac",
        '  command cmake "$@"',
        "}",
        "c++() {",
        '  command c++ %s "$@"' % flags,
        "}",
        "cd " + top,
    ]
    sh = [n for n, (_, info, _) in enumerate(blocks) if info == "sh"]
    for n in sh:
        driver += [
            "echo %d > %s/current" % (n, state),
            "{",
            blocks[n][2].rstrip("\n"),
            "} > %s/out.%d 2> %s/err.%d" % (state, n, state, n),
        ]
    driver.append('printf %%s "$PREFIX" > %s/prefix' % state)
    open(os.path.join(state, "driver.sh"), "w").write("\n".join(driver) + "\n")

    env = {k: v for k, v in os.environ.items()
           if k not in ("PKG_CONFIG_PATH", "CMAKE_PREFIX_PATH", "GFORTRAN_CONVERT_UNIT",
                        "CXXFLAGS", "MAKEFLAGS")}
    env["HOME"] = home
    env["LC_ALL"] = "C"
    env["CXXFLAGS"] = cxxflags
    run = subprocess.run(["bash", "--noprofile", "--norc", os.path.join(state, "driver.sh")],
                         env=env)
    if run.returncode != 0:
        n = int(open(os.path.join(state, "current")).read())
        where, _, text = blocks[n]
        fail("library.md:%d: the block ended with status %d:\n%s" % (where, run.returncode, text))
        for stream in ("out", "err"):
            path = os.path.join(state, "%s.%d" % (stream, n))
            if os.path.exists(path):
                sys.stderr.write(open(path).read()[-4000:])
        sys.exit(1)

    for n, (where, info, text) in enumerate(blocks):
        if info == "text":
            got = open(os.path.join(state, "out.%d" % (n - 1))).read()
            if got != text:
                fail("library.md:%d: the output shown is not the output of the block before it;"
                     " it prints:\n%s" % (where, got))

    prefix = open(os.path.join(state, "prefix")).read()
    for n, (where, info, text) in enumerate(blocks):
        if info != "cmake":
            continue
        d = os.path.join(work, "cmake.%d" % n)
        os.makedirs(d)
        open(os.path.join(d, "CMakeLists.txt"), "w").write(text)
        family = os.path.join(src, "examples", "family")
        for f in os.listdir(family):
            if f.endswith(".cpp"):
                shutil.copy(os.path.join(family, f), d)
        for f in cpp_files:
            shutil.copy(os.path.join(top, f), d)
        b = os.path.join(d, "build")
        for cmd in (["cmake", "-S", d, "-B", b, "-G", "Ninja", "-DCMAKE_PREFIX_PATH=" + prefix],
                    ["cmake", "--build", b]):
            r = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                               text=True)
            if r.returncode != 0:
                fail("library.md:%d: %s:\n%s" % (where, " ".join(cmd), r.stdout[-4000:]))
                break
        else:
            for prog in re.findall(r"add_executable\((\w+)", text):
                r = subprocess.run([os.path.join(b, prog), "--help"], stdout=subprocess.PIPE,
                                   text=True)
                if r.returncode != 0 or not r.stdout.startswith("usage: " + prog):
                    fail("library.md:%d: %s --help: status %d" % (where, prog, r.returncode))
finally:
    shutil.rmtree(work, ignore_errors=True)

if failures:
    sys.exit(1)
print("docs/library.md: %d code blocks run as pasted" % len(blocks))
