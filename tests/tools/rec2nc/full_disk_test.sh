#!/bin/sh
# The tools on a full file system (a small tmpfs of a private mount
# namespace), filled to the brim and nearly so: genfour, rec2nc and recplot
# each end with a failure status naming the cause ("No space left on
# device"; recplot, whose PLplot devices report no write, finds its picture
# cut short), the earlier output keeps its bytes, and no temporary file is
# left. Then rec2nc without /proc.
#   full_disk_test.sh BINDIR
set -u
bin=$(cd "$1" && pwd) || exit 1
if [ "${FULL_DISK_INSIDE:-}" != 1 ]; then
  unshare -rm true 2> /dev/null || { echo "SKIP: no private mount namespace here"; exit 77; }
  FULL_DISK_INSIDE=1 exec unshare -rm sh "$0" "$@"
fi
dir=$(mktemp -d)
trap 'umount "$dir/m" 2> /dev/null; rm -rf "$dir"' EXIT
cd "$dir" || exit 1
mkdir m
mount -t tmpfs -o size=256k tmpfs m || { echo "SKIP: tmpfs cannot be mounted"; exit 77; }
"$bin/genfour" f.rec lm=64 nlat=96 nlev=17 sets=1 > /dev/null
"$bin/wavamp" f.rec z.rec > /dev/null
"$bin/genfour" small.rec lm=2 nlat=4 nlev=2 sets=1 > /dev/null
"$bin/wavamp" small.rec smallz.rec > /dev/null
"$bin/genfour" m/old.rec lm=1 nlat=1 nlev=1 sets=1
"$bin/rec2nc" smallz.rec m/old.nc > /dev/null
# recplot is built where PLplot is found.
if [ -x "$bin/recplot" ]; then
  "$bin/recplot" smallz.rec m/old.png --waves=0 > /dev/null
else
  echo "not a picture" > m/old.png
fi
cp m/old.rec m/old.nc m/old.png .
failed=0
for free in 0 20000; do
  rm -f m/fill
  head -c 1000000 /dev/zero > m/fill 2> /dev/null
  if [ "$free" -gt 0 ]; then truncate -s "-$free" m/fill; fi
  for run in "genfour --force m/old.rec lm=64 nlat=96 nlev=17:2" "rec2nc z.rec m/old.nc:2" \
      "recplot z.rec m/old.png --level=all:1"; do
    cmd=${run%:*}
    want=${run##*:}
    [ -x "$bin/${cmd%% *}" ] || continue
    $bin/$cmd > said 2>&1
    status=$?
    [ "$status" -eq "$want" ] || { echo "FAIL: $cmd, $free bytes free: status $status"; failed=1; }
    grep -q "No space left on device\|the file system may be full" said ||
      { echo "FAIL: $cmd, $free bytes free: $(cat said)"; failed=1; }
  done
  for f in old.rec old.nc old.png; do
    cmp -s "$f" "m/$f" || { echo "FAIL: $f changed ($free bytes free)"; failed=1; }
  done
  left=$(ls -A m | grep -v '^old\.\(rec\|nc\|png\)$' | grep -v '^fill$')
  [ -z "$left" ] || { echo "FAIL: left on the file system: $left"; failed=1; }
done
[ $failed -eq 0 ] && echo "full disk: every output kept, nothing left, the cause named"

# rec2nc where /proc is not mounted (an empty tmpfs over it): the netCDF
# file is written by the temporary file's own name, whole, nothing left.
if mount -t tmpfs tmpfs /proc 2> /dev/null && [ ! -e /proc/self ]; then
  "$bin/rec2nc" smallz.rec noproc.nc > said 2>&1
  status=$?
  umount /proc
  [ $status -eq 0 ] || { echo "FAIL: without /proc: status $status: $(cat said)"; failed=1; }
  ncdump -h noproc.nc > /dev/null 2>&1 || { echo "FAIL: without /proc: no netCDF file"; failed=1; }
  left=$(ls -A | grep 'rec2nc')
  [ -z "$left" ] || { echo "FAIL: without /proc: left: $left"; failed=1; }
  [ $failed -eq 0 ] && echo "without /proc: the file written, nothing left"
else
  echo "without /proc: not tried (/proc cannot be covered here)"
fi
exit $failed
