#!/bin/sh
# The reading examples of examples/ against recdump -v, on files in both
# byte orders at densities 0, 1 and 2 and on wavamp's output: the same labels
# and the same doubles.
#   readers.sh BINDIR SRCDIR python
#   readers.sh BINDIR SRCDIR fortran READER   (READER "none": skipped, 77)
set -u
bin=$1
src=$2
what=$3
reader=${4:-none}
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
exit $status
