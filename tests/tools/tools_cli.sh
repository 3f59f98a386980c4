#!/bin/sh
# genfour, wavamp and recdump as a user runs them; the output must match
# tools_cli.expected exactly.   tools_cli.sh BINDIR EXPECTED
set -u
bin=$1
expected=$2
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"
{
  echo "== genfour f.rec lm=2 nlat=3 nlev=2 sets=2"
  "$bin/genfour" f.rec lm=2 nlat=3 nlev=2 sets=2; echo "status $?"
  echo "== recdump f.rec"
  "$bin/recdump" f.rec; echo "status $?"
  echo "== wavamp f.rec z.rec"
  "$bin/wavamp" f.rec z.rec > listing; st=$?
  sed 's/^0\*\* .*wavamp(/0** wavamp(/' listing; echo "status $st"
  echo "== recdump z.rec"
  "$bin/recdump" z.rec; echo "status $?"
  echo "== genfour b.rec lm=2 nlat=3 nlev=1 sets=1 npack=2 order=big name=FCOV"
  "$bin/genfour" b.rec lm=2 nlat=3 nlev=1 sets=1 npack=2 order=big name=FCOV; echo "status $?"
  echo "== recdump -b b.rec"
  "$bin/recdump" -b b.rec; echo "status $?"
  echo "== GFORTRAN_CONVERT_UNIT=big_endian recdump b.rec"
  GFORTRAN_CONVERT_UNIT=big_endian "$bin/recdump" b.rec; echo "status $?"
  echo "== recdump b.rec (the wrong byte order)"
  "$bin/recdump" b.rec 2>&1; echo "status $?"
  echo "== genfour x.rec lm=200 nlat=100"
  "$bin/genfour" x.rec lm=200 nlat=100 2>&1; echo "status $?"
} > actual 2>&1
diff -u "$expected" actual
