#!/bin/sh
# ncdump -hs of the demo's netCDF file (rec2nc of wavamp's output for
# examples/four.rec, as `make demo` makes it: the storage attributes show
# the chunks and the compression) against demo_header.expected; the date in
# history and the version in source are replaced, and the netCDF and HDF5
# versions of _NCProperties left out.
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
ncdump -hs zonl.nc |
  sed -e '/:_NCProperties = /d' -e 's/:history = "[0-9T:-]*Z: /:history = "DATE: /' -e 's/(wavamp) [0-9.]*"/(wavamp) VERSION"/' > header
diff -u "$src/tests/tools/rec2nc/demo_header.expected" header
