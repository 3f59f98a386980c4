#!/bin/sh
# The ways of replacing the old output, measured on the floor program
# (bench/floor.cpp): for each T63 input of bench/wavamp_vs_copy.sh at 512 MiB
# (made there, in the same SCRATCH), every run times the floor once in each
# mode, over an old output of this run's size that the run before left
# (written and synced), and once into a new file. Prints the median wall time
# of each mode and the median of the runs' ratios to wavamp's way (cut).
#
#   bench/replace_modes.sh BINDIR [SCRATCH]
set -eu
bin=$1
scratch=${2:-${TMPDIR:-/tmp}/wavamp-bench}
runs=${RUNS:-7}
floor=${FLOOR:-$bin/wavamp_floor}
modes="cut inplace zero punch poison prealloc ahead"
. "$(cd "$(dirname "$0")" && pwd)/timing.sh"  # now, median, timed
cd "$scratch"

for f in t63_d1_512.rec t63_d2_512.rec; do
  [ -f "$f" ] || { echo "no $f: run bench/wavamp_vs_copy.sh first"; exit 1; }
  "$bin/wavamp" "$f" modes_out.rec > /dev/null
  outbytes=$(stat -c %s modes_out.rec)
  for m in $modes new; do : > "m_$m.times"; done
  i=0
  while [ $i -lt "$runs" ]; do
    for m in $modes; do timed "m_$m.times" "$floor" "$f" modes_out.rec "$outbytes" "$m"; done
    rm -f modes_out.rec
    timed m_new.times "$floor" "$f" modes_out.rec "$outbytes"
    i=$((i + 1))
  done
  printf '%s, output %s MiB:\n' "$f" $((outbytes / 1048576))
  for m in $modes new; do
    printf '  %-9s %7.3f s  %5.2f of cut\n' "$m" "$(median < "m_$m.times")" \
      "$(paste "m_$m.times" m_cut.times | awk '{ print $1 / $2 }' | median)"
  done
  rm -f modes_out.rec
done
