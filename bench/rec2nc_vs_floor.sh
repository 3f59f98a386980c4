#!/bin/sh
# rec2nc against its floor (bench/nc_floor.cpp) on T63 files: 64 waves, 96
# latitudes, 17 levels, 100 sets, "FOUR" from genfour and "ZONL" from
# wavamp, uncompressed (-z 0) and at the default compression. The floor
# is netCDF writing the same variables from memory (create to close,
# median of 9), with netCDF's chunk cache and without it (as rec2nc
# writes), plus the start of a process that loads netCDF (rec2nc
# --version); rec2nc is timed as a whole run, median of 9. Every run makes
# a new file. Then rec2nc's peak resident memory for 100 and 1,000 sets
# (GNU time). Files go to ${TMPDIR:-/tmp}/wavamp-bench-rec2nc, made once.
#   rec2nc_vs_floor.sh BINDIR [OLD_BINDIR]
# The runs of rec2nc, of the floor (with and without the chunk cache) and,
# given OLD_BINDIR, of the other build go in turn, median of 9 each, so
# that all see the same load of a shared machine.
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

# median N COMMAND [-- COMMAND...]: the commands run in turn N times (so that
# all see the same load of a shared machine); prints the median wall time of
# each, in seconds (on a shared machine the median
# moves less from one run of the script to the next than the shortest
# does). Each run writes a new file (its last argument, removed before it,
# untimed), as the floor does: replacing a file adds what the file system
# takes to free the old one and to write the new one out (ext4 does that at
# a rename over an existing file), for rec2nc as for any program. Before
# each run its input is read (this machine's memory reclaim drops files
# from the page cache; the floor's input is in memory) and the file system
# synced, so that no run waits for the write-back of another's.
median() {
  n=$1
  shift
  python3 - "$n" "$@" <<'EOF'
import os, subprocess, sys, time
n, args, cmds = int(sys.argv[1]), sys.argv[2:], [[]]
for a in args:
    if a == "--":
        cmds.append([])
    else:
        cmds[-1].append(a)
times = [[] for _ in cmds]
for _ in range(n):
    for i, cmd in enumerate(cmds):
        if os.path.exists(cmd[-1]):
            os.remove(cmd[-1])
        for a in cmd[1:-1]:
            if os.path.isfile(a):
                with open(a, "rb") as f:
                    while f.read(1 << 24):
                        pass
        os.sync()
        # A command written @COMMAND prints its own time (the floor's, from
        # its create to its close); the others are timed whole.
        timed = cmd[0].startswith("@")
        run = [cmd[0][1:]] + cmd[1:] if timed else cmd
        t = time.perf_counter()
        r = subprocess.run(run, stdout=subprocess.PIPE, check=True)
        times[i].append(float(r.stdout) if timed else time.perf_counter() - t)
print(" ".join("%.4f" % sorted(t)[len(t) // 2] for t in times))
EOF
}

start=$(median 9 "$bin/rec2nc" --version "$dir/none" | cut -c1-5)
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
    # The floor writes what rec2nc wrote, its runs in turn with rec2nc's.
    # shellcheck disable=SC2086
    "$bin/rec2nc" $opt ${kind}100.rec src.nc > /dev/null
    floors="-- @$bin/rec2nc_floor src.nc floor.nc 1 -- @$bin/rec2nc_floor src.nc floor.nc 1 no-cache"
    if [ -n "$old" ]; then
      # shellcheck disable=SC2086
      set -- $(median 9 "$bin/rec2nc" $opt ${kind}100.rec $kind.nc -- \
        "$old/rec2nc" $opt ${kind}100.rec old.nc $floors)
      t=$1 o=$2 f=$3 g=$4
    else
      # shellcheck disable=SC2086
      set -- $(median 9 "$bin/rec2nc" $opt ${kind}100.rec $kind.nc $floors)
      t=$1 f=$2 g=$3
    fi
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
rm -f floor.nc old.nc src.nc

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
