#!/bin/sh
# The reading examples of examples/ against recdump -v, on files in both
# byte orders at densities 0, 1 and 2 and on wavamp's output: the same labels
# and the same doubles.
# Then the code blocks of docs/record-format.md section 10 on the files they
# name: they must run and print the labels.
#   readers.sh BINDIR SRCDIR python
#   readers.sh BINDIR SRCDIR fortran READER FC   (READER "none": skipped, 77)
set -u
bin=$1
src=$2
what=$3
reader=${4:-none}
fc=${5:-}
py=/usr/bin/python3
if [ "$what" = fortran ] && [ "$reader" = none ]; then
  echo "no Fortran compiler: the gfortran example is not built"
  exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
unset GFORTRAN_CONVERT_UNIT
status=0
for order in little big; do
  go=native
  [ $order = big ] && go=big
  "$bin/genfour" d1.rec lm=3 nlat=4 nlev=2 sets=2 order=$go
  "$bin/genfour" d0.rec lm=2 nlat=3 nlev=1 sets=2 npack=0 order=$go name=TRIP
  "$bin/genfour" d2.rec lm=2 nlat=3 nlev=2 sets=1 npack=2 order=$go
  env=""
  [ $order = big ] && env="GFORTRAN_CONVERT_UNIT=big_endian"
  env $env "$bin/wavamp" d1.rec z.rec > /dev/null
  for f in d1.rec d0.rec d2.rec z.rec; do
    "$bin/recdump" -v $f > want || status=1
    case $what in
      python)
        for ex in read_numpy read_scipy; do
          "$py" "$src/examples/python/$ex.py" $f $order > got && "$py" "$src/tests/examples/compare.py" want got ||
            { echo "$ex.py $f ($order) disagrees"; status=1; }
        done ;;
      fortran)
        env $env "$reader" $f > got && "$py" "$src/tests/examples/compare.py" want got ||
          { echo "read_records $f ($order) disagrees"; status=1; } ;;
    esac
  done
  rm -f ./*.rec
done

# The page's code blocks: zonl.rec (little-endian "ZONL" records), big.rec
# (a big-endian "FOUR" file).
"$bin/genfour" f.rec lm=2 nlat=3 nlev=2 sets=1
"$bin/wavamp" f.rec zonl.rec > /dev/null
"$bin/genfour" big.rec lm=2 nlat=3 nlev=1 sets=1 order=big
"$py" "$src/tests/examples/snippets.py" "$src/docs/record-format.md" . || exit 1
case $what in
  python)
    for sn in snippet1.py snippet2.py; do
      "$py" $sn > out || status=1
      grep -q -e '^ZONL 0 TEMP 200' -e '^FOUR 0 TEMP 100' out || { echo "$sn:"; cat out; status=1; }
    done ;;
  fortran)
    if "$fc" -o snippet snippet.f90; then
      ./snippet > out || status=1
      grep -q '^ ZONL  *0 TEMP  *200' out || { echo "snippet.f90:"; cat out; status=1; }
    else
      status=1
    fi ;;
esac
exit $status
