#!/bin/sh
# ncdump -h of the demo's netCDF file (rec2nc of wavamp's output for
# examples/four.rec, as `make demo` makes it) against demo_header.expected;
# the date in history and the version in source are replaced.
#   demo_header.sh BINDIR SOURCEDIR
set -eu
bin=$1
src=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
cp "$src/examples/four.rec" .
"$bin/wavamp" four.rec zonl.rec > /dev/null
"$bin/rec2nc" zonl.rec zonl.nc > /dev/null
ncdump -h zonl.nc |
  sed -e 's/:history = "[0-9T:-]*Z: /:history = "DATE: /' -e 's/(wavamp) [0-9.]*"/(wavamp) VERSION"/' > header
diff -u "$src/tests/tools/rec2nc/demo_header.expected" header
