#!/bin/sh
# make install's script (tools/install.sh) into a fresh prefix: every
# program it installs has its manual page where man finds it from the
# program's folder on PATH, the script prints the line that puts that
# folder on PATH when it is not there, and not when it is, and the Python
# package imports with the PYTHONPATH it names.
#   install_test.sh BUILDDIR SRCDIR
set -eu
build=$1 src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

PATH=/usr/bin:/bin sh "$src/tools/install.sh" "$build" "$dir/p" "$dir/log" > "$dir/out" 2>&1 \
  || { cat "$dir/out"; fail "install.sh"; }
grep -qx "    export PATH=\"$dir/p/bin:\$PATH\"" "$dir/out" || { cat "$dir/out"; fail "no PATH line"; }
PATH="$dir/p/bin:/usr/bin:/bin" sh "$src/tools/install.sh" "$build" "$dir/p" "$dir/log" > "$dir/out2" 2>&1
! grep -q "export PATH" "$dir/out2" || { cat "$dir/out2"; fail "a PATH line for a folder on PATH"; }

# An empty prefix is refused, not taken as the build's default.
if sh "$src/tools/install.sh" "$build" "" "$dir/log" > "$dir/out3" 2>&1; then
  fail "an empty prefix accepted"
fi
grep -q "PREFIX is empty" "$dir/out3" || { cat "$dir/out3"; fail "the empty prefix's line"; }

for p in wavamp genfour recdump chkfldr recsel; do
  [ -x "$dir/p/bin/$p" ] || fail "$p not installed"
done
for prog in "$dir"/p/bin/*; do
  name=$(basename "$prog")
  [ -f "$dir/p/share/man/man1/$name.1" ] || fail "$name installed without its manual page"
  if command -v man > /dev/null; then
    found=$(PATH="$dir/p/bin:/usr/bin:/bin" env -u MANPATH man -w "$name" 2> /dev/null) || true
    [ "$found" = "$dir/p/share/man/man1/$name.1" ] || fail "man -w $name: '$found'"
  fi
done
# The Python package, where the build has one: the line the script prints
# makes it importable by the interpreter it was built for.
python=$(sed -n 's/^WAVAMP_PYTHON:INTERNAL=//p' "$build/CMakeCache.txt")
if [ -n "$python" ]; then
  path=$(sed -n 's/^Python finds the package with PYTHONPATH=//p' "$dir/out")
  [ -n "$path" ] || { cat "$dir/out"; fail "no PYTHONPATH line for the Python package"; }
  PYTHONPATH="$path" "$python" -c 'import wavamp' || fail "import wavamp from $path"
fi
echo "install.sh: $(ls "$dir/p/bin" | wc -l) programs with their pages"
