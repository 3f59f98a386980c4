#!/bin/sh
# rec2nc against its floor (bench/nc_floor.cpp) on T63 files: 64 waves, 96
# latitudes, 17 levels, 100 sets, "FOUR" from genfour and "ZONL" from
# wavamp, uncompressed (-z 0) and at the default compression. The floor
# is netCDF writing the same variables from memory (create to close, best
# of 5) plus the start of a process that loads netCDF (rec2nc --version);
# rec2nc is timed as a whole run, best of 5. Then rec2nc's peak resident
# memory for 100 and 1,000 sets (GNU time). Files go to
# ${TMPDIR:-/tmp}/wavamp-bench-rec2nc, made once.
#   rec2nc_vs_floor.sh BINDIR [OLD_BINDIR]
# With OLD_BINDIR, the runs of the two builds alternate (one run of each in
# turn, best of 5 each), so that both see the same load of a shared machine.
set -eu
bin=$1
old=${2:-}
dir=${TMPDIR:-/tmp}/wavamp-bench-rec2nc
mkdir -p "$dir"
cd "$dir"
for sets in 100 1000; do
  [ -s four$sets.rec ] || "$bin/genfour" four$sets.rec lm=64 nlat=96 nlev=17 sets=$sets
  [ -s zonl$sets.rec ] || "$bin/wavamp" four$sets.rec zonl$sets.rec > /dev/null
done

# best N COMMAND...: the shortest wall time of N runs, in seconds.
best() {
  n=$1
  shift
  python3 - "$n" "$@" <<'EOF'
import subprocess, sys, time
n, cmd = int(sys.argv[1]), sys.argv[2:]
b = 1e30
for _ in range(n):
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    b = min(b, time.perf_counter() - t)
print("%.3f" % b)
EOF
}

# alternate N NEW_COMMAND -- OLD_COMMAND: the two run in turn N times;
# prints the best wall time of each, in seconds.
alternate() {
  n=$1
  shift
  python3 - "$n" "$@" <<'EOF'
import subprocess, sys, time
n, args = int(sys.argv[1]), sys.argv[2:]
cut = args.index("--")
cmds, best = [args[:cut], args[cut + 1:]], [1e30, 1e30]
for _ in range(n):
    for i, cmd in enumerate(cmds):
        t = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        best[i] = min(best[i], time.perf_counter() - t)
print("%.3f %.3f" % tuple(best))
EOF
}

start=$(best 9 "$bin/rec2nc" --version)
echo "process start with netCDF loaded: $start s"
if [ -n "$old" ]; then
  printf '%-5s %-9s %10s %9s %9s %9s %6s %6s\n' kind deflate bytes rec2nc old floor ratio old
else
  printf '%-5s %-9s %10s %9s %9s %6s\n' kind deflate bytes rec2nc floor ratio
fi
for kind in zonl four; do
  for z in 0 default; do
    opt=""
    [ $z = default ] || opt="-z $z"
    if [ -n "$old" ]; then
      # shellcheck disable=SC2086
      set -- $(alternate 5 "$bin/rec2nc" $opt ${kind}100.rec $kind.nc -- \
        "$old/rec2nc" $opt ${kind}100.rec old.nc)
      t=$1 o=$2
    else
      # shellcheck disable=SC2086
      t=$(best 5 "$bin/rec2nc" $opt ${kind}100.rec $kind.nc)
    fi
    f=$("$bin/rec2nc_floor" $kind.nc floor.nc 5)
    floor=$(python3 -c "print('%.3f' % ($f + $start))")
    ratio=$(python3 -c "print('%.2f' % ($t / ($f + $start)))")
    if [ -n "$old" ]; then
      ratio_old=$(python3 -c "print('%.2f' % ($o / ($f + $start)))")
      printf '%-5s %-9s %10d %9s %9s %9s %6s %6s\n' $kind $z "$(stat -c %s $kind.nc)" "$t" "$o" \
        "$floor" "$ratio" "$ratio_old"
    else
      printf '%-5s %-9s %10d %9s %9s %6s\n' $kind $z "$(stat -c %s $kind.nc)" "$t" "$floor" "$ratio"
    fi
  done
done
rm -f floor.nc old.nc

echo "peak resident memory (KiB), uncompressed:"
for kind in zonl four; do
  for sets in 100 1000; do
    m=$(/usr/bin/time -f %M "$bin/rec2nc" -z 0 ${kind}${sets}.rec m.nc 2>&1 > /dev/null | tail -1)
    if [ -n "$old" ]; then
      mo=$(/usr/bin/time -f %M "$old/rec2nc" -z 0 ${kind}${sets}.rec m.nc 2>&1 > /dev/null | tail -1)
      m="$m (old: $mo)"
    fi
    echo "$kind $sets sets: $m"
  done
done
rm -f m.nc
