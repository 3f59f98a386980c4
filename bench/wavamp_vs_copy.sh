#!/bin/sh
# wavamp against the floor of its work and against a plain copy of its
# input.
#
#   bench/wavamp_vs_copy.sh BINDIR [SCRATCH]
#
# Writes T63 inputs (64 waves, 96 latitudes, 20 levels) of about 512 MiB at
# densities 1 and 2, and one of 64 MiB at density 1, into SCRATCH (default
# ${TMPDIR:-/tmp}/wavamp-bench, outside the checkout; kept for later runs);
# also one of 4 GiB at density 1 when the file system keeps 20 GB free after
# it and its outputs (BIG=0 leaves it out), and PAR (15) inputs of 128 MiB
# for the runs side by side (PAR=0 leaves them out).
#
# The floor is BINDIR/wavamp_floor (bench/floor.cpp): it reads the input and
# writes a file of the size of wavamp's output with the unit layer's calls
# and sizes, computing nothing. Each run (RUNS, default 7) times, one after
# the other: wavamp writing over its previous output, as a job run again
# does; the floor the same way; `cat input > copy` (GNU cat copies a regular
# file inside the kernel); `dd bs=256k`, which moves the same bytes through
# a process; then wavamp and the floor each into a new file (the old output
# removed first, outside the clock). It prints the median wall times, the
# medians of the runs' ratios (each ratio between commands of one run) and
# wavamp's peak resident memory; then the cost per byte at 4 GiB against
# that at 512 MiB, and PAR wavamp runs side by side on separate files
# against PAR floors side by side. FLOOR names the floor program when
# BINDIR is a build without one.
set -eu
bin=$1
scratch=${2:-${TMPDIR:-/tmp}/wavamp-bench}
runs=${RUNS:-7}
par=${PAR:-15}
floor=${FLOOR:-$bin/wavamp_floor}  # FLOOR: the floor of another build
mkdir -p "$scratch"
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"  # now, median, timed
cd "$scratch"

# One set: 20 records of (12,288 values + 8 label words), framed.
set_bytes_d1=$((20 * (8 * 12288 + 8 + 8 * 8 + 16)))
set_bytes_d2=$((20 * (8 * (12288 / 2 + 2) + 8 + 8 * 8 + 16)))
make_input() {  # name density MiB
  [ -f "$1" ] && return 0
  per=$set_bytes_d1
  [ "$2" -ge 2 ] && per=$set_bytes_d2
  sets=$(($3 * 1048576 / per))
  "$bin/genfour" "$1" lm=64 nlat=96 nlev=20 sets=$sets npack="$2" 2>/dev/null
}
make_input t63_d1_512.rec 1 512
make_input t63_d2_512.rec 2 512
make_input t63_d1_64.rec 1 64

# The 4 GiB input, its copy and two outputs take about 13 GiB.
big=${BIG:-1}
if [ "$big" = 1 ] && [ ! -f t63_d1_4096.rec ]; then
  avail_kib=$(df -Pk . | awk 'NR == 2 { print $4 }')
  if [ "$avail_kib" -lt $(((13 + 20) * 1048576)) ]; then
    echo "(no 4 GiB case: $((avail_kib / 1048576)) GiB free, 33 needed)"
    big=0
  else
    make_input t63_d1_4096.rec 1 4096
  fi
fi

run_wavamp() { /usr/bin/time -f %M -o rss.one "$bin/wavamp" "$1" "$2" > /dev/null; }
run_floor() { "$floor" "$1" "$2" "$outbytes"; }
run_cat() { cat "$1" > copy.rec; }
run_dd() { dd if="$1" of=copy.rec bs=256k status=none; }
ratio_of() { paste "$1" "$2" | awk '{ print $1 / $2 }' | median; }

# input -> one line of medians: wavamp floor copy dd wavamp_new floor_new,
# wavamp/floor, wavamp/copy, wavamp_new/floor_new, peak KiB.
measure() {
  : > w.times; : > f.times; : > c.times; : > d.times; : > wn.times; : > fn.times; : > w.rss
  "$bin/wavamp" "$1" out.rec > /dev/null
  outbytes=$(stat -c %s out.rec)
  "$floor" "$1" floor.rec "$outbytes"
  i=0
  while [ $i -lt "$runs" ]; do
    timed w.times run_wavamp "$1" out.rec
    cat rss.one >> w.rss
    timed f.times run_floor "$1" floor.rec
    timed c.times run_cat "$1"
    timed d.times run_dd "$1"
    rm -f out.rec floor.rec
    timed wn.times run_wavamp "$1" out.rec
    timed fn.times run_floor "$1" floor.rec
    i=$((i + 1))
  done
  echo "$(median < w.times) $(median < f.times) $(median < c.times) $(median < d.times)" \
    "$(median < wn.times) $(median < fn.times) $(ratio_of w.times f.times)" \
    "$(ratio_of w.times c.times) $(ratio_of wn.times fn.times) $(sort -n w.rss | tail -1)"
  rm -f out.rec floor.rec copy.rec
}

inputs="t63_d1_512.rec t63_d2_512.rec t63_d1_64.rec"
[ "$big" = 1 ] && inputs="$inputs t63_d1_4096.rec"
printf '%-16s %5s %8s %7s %7s %7s %7s %7s %7s %7s %7s %7s %7s\n' input MiB \
  wavamp_s floor_s w/floor copy_s w/copy dd_s dd/copy new_w_s new_f_s w/f_new peakMiB
for f in $inputs; do
  set -- $(measure "$f")
  mib=$(($(stat -c %s "$f") / 1048576))
  printf '%-16s %5s %8.3f %7.3f %7.2f %7.3f %7.2f %7.3f %7.2f %7.3f %7.3f %7.2f %7.1f\n' \
    "$f" "$mib" "$1" "$2" "$7" "$3" "$8" "$4" "$(awk "BEGIN { print $4 / $3 }")" "$5" "$6" \
    "$9" "$(awk "BEGIN { print ${10} / 1024 }")"
  eval "t_${f%.rec}=\"$1 $2 $3 $(stat -c %s "$f")\""
done
echo "w/floor, w/copy, w/f_new: medians of the runs' ratios (old output overwritten; new file)"

if [ "$big" = 1 ]; then
  # Seconds per byte at 4 GiB over those at 512 MiB, density 1.
  set -- $t_t63_d1_512 $t_t63_d1_4096
  awk -v w1="$1" -v f1="$2" -v c1="$3" -v s1="$4" -v w2="$5" -v f2="$6" -v c2="$7" -v s2="$8" \
    'BEGIN { printf "cost per byte, 4 GiB / 512 MiB, density 1: wavamp %.2f, floor %.2f, copy %.2f\n",
             (w2 / s2) / (w1 / s1), (f2 / s2) / (f1 / s1), (c2 / s2) / (c1 / s1) }'
fi

if [ "$par" -gt 0 ]; then
  # PAR runs side by side, each on its own input and output, against PAR
  # floors side by side; outputs overwritten, as in the first columns.
  make_input t63_d1_128.rec 1 128
  k=1
  while [ $k -le "$par" ]; do
    [ -f "par_in_$k.rec" ] || cp t63_d1_128.rec "par_in_$k.rec"
    k=$((k + 1))
  done
  "$bin/wavamp" t63_d1_128.rec par_out_1.rec > /dev/null
  outbytes=$(stat -c %s par_out_1.rec)
  all() {  # wavamp|floor
    k=1
    while [ $k -le "$par" ]; do
      if [ "$1" = wavamp ]; then
        "$bin/wavamp" "par_in_$k.rec" "par_out_$k.rec" > /dev/null &
      else
        "$floor" "par_in_$k.rec" "par_floor_$k.rec" "$outbytes" &
      fi
      k=$((k + 1))
    done
    wait
  }
  all wavamp
  all floor
  : > pw.times; : > pf.times
  i=0
  while [ $i -lt "$runs" ]; do
    timed pw.times all wavamp
    timed pf.times all floor
    i=$((i + 1))
  done
  printf '%s runs side by side (128 MiB, density 1): wavamp %.3f s, floor %.3f s, ratio %.2f\n' \
    "$par" "$(median < pw.times)" "$(median < pf.times)" "$(ratio_of pw.times pf.times)"
  rm -f par_out_*.rec par_floor_*.rec
fi
