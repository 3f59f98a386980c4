#!/bin/sh
# rec2nc against its floor (bench/nc_floor.cpp) on T63 files: 64 waves, 96
# latitudes, 17 levels, 100 sets, "FOUR" from genfour and "ZONL" from
# wavamp, uncompressed (-z 0) and at the default compression. The floor
# is netCDF writing the same variables from memory (create to close,
# median of 9), with netCDF's chunk cache and without it (as rec2nc
# writes), plus the start of a process that loads netCDF (rec2nc
# --version); rec2nc is timed as a whole run, median of 9. Every run makes
# a new file. Then rec2nc's peak resident
# memory for 100 and 1,000 sets (GNU time). Files go to
# ${TMPDIR:-/tmp}/wavamp-bench-rec2nc, made once.
#   rec2nc_vs_floor.sh BINDIR [OLD_BINDIR]
# With OLD_BINDIR, the runs of the two builds alternate (one run of each in
# turn, median of 9 each), so that both see the same load of a shared machine.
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

# median N COMMAND...: the median wall time of N runs, in seconds (on a
# shared machine it moves less from one run of the script to the next than
# the shortest does). Each run
# writes a new file (the last argument, removed before it, untimed) after a
# sync, so that no run waits for the write-back of another's, with its
# input read just before (this machine's memory reclaim may have dropped it
# from the page cache; the floor's input is in memory), as the floor does: replacing a file adds what the file system takes to free the
# old one and to write the new one out (ext4 does that at a rename over an
# existing file), the same for rec2nc as for any program.
median() {
  n=$1
  shift
  python3 - "$n" "$@" <<'EOF'
import os, subprocess, sys, time
def warm(cmd):
    for a in cmd[1:-1]:
        if os.path.isfile(a):
            with open(a, "rb") as f:
                while f.read(1 << 24):
                    pass
n, cmd = int(sys.argv[1]), sys.argv[2:]
b = []
for _ in range(n):
    if os.path.exists(cmd[-1]):
        os.remove(cmd[-1])
    warm(cmd)
    os.sync()
    t = time.perf_counter()
    subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
    b.append(time.perf_counter() - t)
b.sort()
print("%.3f" % b[len(b) // 2])
EOF
}

# alternate N NEW_COMMAND -- OLD_COMMAND: the two run in turn N times, each
# run's output (its last argument) removed before it; prints the median
# wall time of each, in seconds.
alternate() {
  n=$1
  shift
  python3 - "$n" "$@" <<'EOF'
import os, subprocess, sys, time
def warm(cmd):
    for a in cmd[1:-1]:
        if os.path.isfile(a):
            with open(a, "rb") as f:
                while f.read(1 << 24):
                    pass
n, args = int(sys.argv[1]), sys.argv[2:]
cut = args.index("--")
cmds, times = [args[:cut], args[cut + 1:]], [[], []]
for _ in range(n):
    for i, cmd in enumerate(cmds):
        if os.path.exists(cmd[-1]):
            os.remove(cmd[-1])
        warm(cmd)
        os.sync()
        t = time.perf_counter()
        subprocess.run(cmd, stdout=subprocess.DEVNULL, check=True)
        times[i].append(time.perf_counter() - t)
print("%.3f %.3f" % tuple(sorted(t)[len(t) // 2] for t in times))
EOF
}

start=$(median 9 "$bin/rec2nc" --version "$dir/none")
echo "process start with netCDF loaded: $start s"
echo "floor: netCDF's defaults; floor-nc: without a chunk cache, as rec2nc writes"
if [ -n "$old" ]; then
  printf '%-5s %-9s %10s %9s %9s %9s %9s %6s %6s %6s\n' kind deflate bytes rec2nc old floor \
    floor-nc ratio ratio-nc old
else
  printf '%-5s %-9s %10s %9s %9s %9s %6s %6s\n' kind deflate bytes rec2nc floor floor-nc ratio \
    ratio-nc
fi
for kind in zonl four; do
  for z in 0 default; do
    opt=""
    [ $z = default ] || opt="-z $z"
    if [ -n "$old" ]; then
      # shellcheck disable=SC2086
      set -- $(alternate 9 "$bin/rec2nc" $opt ${kind}100.rec $kind.nc -- \
        "$old/rec2nc" $opt ${kind}100.rec old.nc)
      t=$1 o=$2
    else
      # shellcheck disable=SC2086
      t=$(median 9 "$bin/rec2nc" $opt ${kind}100.rec $kind.nc)
    fi
    f=$("$bin/rec2nc_floor" $kind.nc floor.nc 9)
    g=$("$bin/rec2nc_floor" $kind.nc floor.nc 9 no-cache)
    floor=$(python3 -c "print('%.3f' % ($f + $start))")
    floor_nc=$(python3 -c "print('%.3f' % ($g + $start))")
    ratio=$(python3 -c "print('%.2f' % ($t / ($f + $start)))")
    ratio_nc=$(python3 -c "print('%.2f' % ($t / ($g + $start)))")
    if [ -n "$old" ]; then
      ratio_old=$(python3 -c "print('%.2f' % ($o / ($f + $start)))")
      printf '%-5s %-9s %10d %9s %9s %9s %9s %6s %6s %6s\n' $kind $z "$(stat -c %s $kind.nc)" \
        "$t" "$o" "$floor" "$floor_nc" "$ratio" "$ratio_nc" "$ratio_old"
    else
      printf '%-5s %-9s %10d %9s %9s %9s %6s %6s\n' $kind $z "$(stat -c %s $kind.nc)" "$t" \
        "$floor" "$floor_nc" "$ratio" "$ratio_nc"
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
