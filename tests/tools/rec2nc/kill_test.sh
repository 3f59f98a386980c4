#!/bin/sh
# rec2nc killed with SIGKILL at many instants of its run (strace's fault
# injection: at the K-th call of each of the system calls that open, read,
# write, cut, close and rename files, for every K the run reaches): the
# file under the output's name is, after every kill, either the earlier
# file byte for byte or the new file whole (ncdump prints it as a run that
# was not killed prints it). A kill can leave only the hidden temporary
# file beside it. A run ended by SIGTERM removes that file too.
#   kill_test.sh BINDIR
set -u
bin=$1
command -v strace > /dev/null || { echo "SKIP: strace is not installed"; exit 77; }
command -v ncdump > /dev/null || { echo "SKIP: ncdump is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
"$bin/genfour" f.rec lm=8 nlat=16 nlev=3 sets=4 > /dev/null
"$bin/wavamp" f.rec z.rec > /dev/null
"$bin/rec2nc" --lev-units=hPa z.rec old.nc > /dev/null
"$bin/rec2nc" z.rec new.nc > /dev/null
strace -qq -o /dev/null -e trace=none true 2> /dev/null ||
  { echo "SKIP: strace cannot trace here"; exit 77; }
dump() { ncdump "$1" 2> /dev/null | sed -e '1d' -e '/:history = /d'; }
dump new.nc > new.cdl
strace -f -c -o calls.txt "$bin/rec2nc" z.rec probe.nc > /dev/null
rm -f probe.nc
failed=0
kills=0
old_kept=0
new_whole=0
for call in openat pread64 pwrite64 ftruncate fchmod renameat close write; do
  n=$(awk -v c="$call" '$NF == c {print $4}' calls.txt)
  [ -n "$n" ] || { echo "FAIL: a run makes no $call call"; failed=1; continue; }
  k=1
  while [ "$k" -le "$n" ]; do
    cp old.nc z.nc
    strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$k" \
      "$bin/rec2nc" z.rec z.nc > /dev/null 2>&1
    kills=$((kills + 1))
    if cmp -s z.nc old.nc; then
      old_kept=$((old_kept + 1))
    elif dump z.nc | cmp -s - new.cdl; then
      new_whole=$((new_whole + 1))
    else
      echo "FAIL: killed at $call $k: z.nc is neither the old file nor the new one whole"
      failed=1
    fi
    for f in $(ls -A); do
      case $f in
        f.rec | z.rec | old.nc | new.nc | new.cdl | calls.txt | z.nc | .z.nc.rec2nc-*) ;;
        *) echo "FAIL: killed at $call $k: $f left"; failed=1 ;;
      esac
    done
    rm -f .z.nc.rec2nc-*
    k=$((k + 1))
  done
done
[ "$new_whole" -gt 0 ] && [ "$old_kept" -gt 0 ] ||
  { echo "FAIL: the kills did not fall on both sides of the rename"; failed=1; }

# SIGTERM: the temporary file goes with the run. (A run of 100 sets at T63
# lasts long enough to be caught in its writes.)
"$bin/genfour" big.rec lm=64 nlat=96 nlev=17 sets=20 > /dev/null
cp old.nc t.nc
"$bin/rec2nc" -z 9 big.rec t.nc > /dev/null 2>&1 &
pid=$!
sleep 0.5
kill -TERM "$pid"
wait "$pid" 2> /dev/null
status=$?
if [ $status -ne 143 ]; then
  echo "FAIL: SIGTERM: status $status, not 143"
  failed=1
fi
ls -A | grep -q '^\.t\.nc\.rec2nc-' && { echo "FAIL: SIGTERM left its temporary file"; failed=1; }
cmp -s t.nc old.nc || { echo "FAIL: SIGTERM: t.nc changed"; failed=1; }

echo "kill test: $kills kills, the old file kept $old_kept times, the new file whole $new_whole times"
exit $failed
