#!/bin/sh
# make demo: the Debian packages of the build (tools/deps.sh), the build, and
# the programs run on the sample that ships with the sources
# (examples/four.rec: 4 sets of 3 levels of "FOUR" records, 8 waves by 16
# latitudes, made by genfour) in build/demo.
#
#   sh tools/demo.sh BUILDDIR JOBS [CMAKE_FLAG...]
#
# The terminal shows each step and what it made: the run's listing, the
# first output records, the netCDF file's line and the picture's. The package
# manager's and the build's lines go to build/demo.log, which is printed
# whole when a step fails (the demo then ends with status 1).
set -eu
cd "$(dirname "$0")/.."
build=$1
jobs=$2
shift 2
top=$(pwd)
bin="$top/$build/bin"
log="$top/build/demo.log"
mkdir -p build
: > "$log"

# step WHAT COMMAND...: the command's lines into the log, the log whole if
# it fails.
step() {
  what=$1
  shift
  echo "== $what" >> "$log"
  if ! "$@" >> "$log" 2>&1; then
    echo "make demo: $what failed; its lines and those before it ($log):" >&2
    cat "$log" >&2
    exit 1
  fi
}

echo "== the Debian packages of the build and the tools (tools/deps.sh)"
step "tools/deps.sh" sh tools/deps.sh build
# The script's own lines (what it installed, or the command to install what
# is missing), not the package manager's.
grep '^make deps:\|^  sudo ' "$log" || echo "all installed"

echo "== cmake: the programs, in $build/bin"
# A new build leaves the tests out (a third of the time); make test builds
# them in the same folder. A build already configured keeps its setting.
[ -f "$build/CMakeCache.txt" ] || set -- -DWAVAMP_TESTS=OFF "$@"
step "cmake -S . -B $build" cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "$@"
step "cmake --build $build" cmake --build "$build" -j "$jobs"
# The programs built (those with a manual page), and what the configuration
# left out, and why (a tool whose packages are missing).
built=""
for page in docs/man/*.1; do
  p=$(basename "$page" .1)
  [ -x "$bin/$p" ] && built="$built $p"
done
echo "built:$built"
sed -n 's/^-- \(.* not built: .*\)/\1/p' "$log"

rm -rf build/demo
mkdir -p build/demo
cp examples/four.rec build/demo/
cd build/demo
# The programs by name, so that the listing echoes them as a user's run does.
PATH="$bin:$PATH"
export PATH
made="four.rec (the sample's Fourier coefficients), zonl.rec (the cross-sections)"

echo "== wavamp four.rec zonl.rec"
wavamp four.rec zonl.rec
echo "== recdump zonl.rec records=1-6"
recdump zonl.rec records=1-6
if [ -x "$bin/rec2nc" ]; then
  echo "== rec2nc zonl.rec zonl.nc"
  rec2nc zonl.rec zonl.nc
  made="$made, zonl.nc (netCDF)"
else
  echo "== rec2nc was not built (its Debian packages are missing: make deps)"
fi
if [ -x "$bin/recplot" ]; then
  echo "== recplot zonl.rec zonl.png"
  recplot zonl.rec zonl.png
  made="$made, zonl.png (the picture)"
else
  echo "== recplot was not built (its Debian packages are missing: make deps)"
fi

echo
echo "Made in $top/build/demo: $made."
echo "The programs are in $bin; to run them by name in this shell:"
echo "    export PATH=\"$bin:\$PATH\""
echo "(make install puts them in ~/.local/bin, with their manual pages.)"
echo "The package manager's and the build's lines are in $log."
