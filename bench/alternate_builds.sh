#!/bin/bash
# Two builds of wavamp timed alternately on the same T63 inputs, for a
# change that must not make the run slower.
#
#   bash bench/alternate_builds.sh OLD_BINDIR NEW_BINDIR [ROUNDS] [SCRATCH]
#
# Writes T63 inputs (64 waves, 96 latitudes, 20 levels) of about 512 MiB at
# densities 1 and 2 into SCRATCH (default ${TMPDIR:-/tmp}/wavamp-alternate,
# kept for later runs) with NEW_BINDIR's genfour. ROUNDS (21) times, each
# density: the old build's wavamp, then the new build's, each over its own
# previous output after a sync (as a job run again writes). Prints the
# medians of the wall, user and system times (bash's time, milliseconds).
set -eu
old=$(cd "$1" && pwd) new=$(cd "$2" && pwd) rounds=${3:-21}
scratch=${4:-${TMPDIR:-/tmp}/wavamp-alternate}
mkdir -p "$scratch"
cd "$scratch"
for d in 1 2; do
  per=$((20 * (8 * 12288 + 8 + 8 * 8 + 16)))
  [ $d = 2 ] && per=$((20 * (8 * (12288 / 2 + 2) + 8 + 8 * 8 + 16)))
  [ -f t63_d$d.rec ] || "$new/genfour" t63_d$d.rec lm=64 nlat=96 nlev=20 \
    sets=$((512 * 1048576 / per)) npack=$d > /dev/null
done
TIMEFORMAT='%3R %3U %3S'
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
for d in 1 2; do
  : > old_d$d.times
  : > new_d$d.times
  for _ in $(seq "$rounds"); do
    for b in old new; do
      bin=${!b}
      sync
      { time "$bin/wavamp" t63_d$d.rec out_$b.rec > /dev/null 2>&1; } 2>> ${b}_d$d.times
    done
  done
  for b in old new; do
    t=${b}_d$d.times
    echo "density $d, $b: wall $(awk '{print $1}' $t | median) s, user $(awk '{print $2}' $t | median) s," \
      "system $(awk '{print $3}' $t | median) s (medians of $rounds)"
  done
done
