#!/bin/sh
# Thirty wavamp runs side by side appending their listings to one file
# (output=NAME): every run's three lines (echo, count, status line) are
# there, each whole, and the file holds nothing else. The listing is opened
# to append with O_APPEND and each line goes in one write, so no run writes
# over another's lines.
#   shared_listing.sh BINDIR
set -eu
bin=$1
PATH="$bin:$PATH"
export PATH
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$dir"
"$bin/genfour" in.rec lm=8 nlat=16 nlev=3 sets=4
: > shared.lst
i=1
while [ $i -le 30 ]; do
  wavamp in.rec out$i.rec output=shared.lst &
  i=$((i + 1))
done
wait
status=$(printf '0--------  END  WAVAMP  %s       0' \
  "$(printf -- '-%.0s' $(seq 1 72))")
[ "$(wc -l < shared.lst)" -eq 90 ] || { cat shared.lst; fail "$(wc -l < shared.lst) lines, not 90"; }
i=1
while [ $i -le 30 ]; do
  [ "$(grep -cxF " ** wavamp(in.rec,out$i.rec,output=shared.lst) **" shared.lst)" -eq 1 ] \
    || fail "run $i: its echo line"
  i=$((i + 1))
done
[ "$(grep -cxF '0   32  CROSS-SECTION(S) MADE' shared.lst)" -eq 30 ] || fail "count lines"
[ "$(grep -cxF "$status" shared.lst)" -eq 30 ] || fail "status lines"
echo "30 runs side by side: 90 whole lines in the shared listing"
