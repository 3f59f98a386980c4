#!/bin/sh
# wavamp against a plain copy of its input: the copy reads every input byte
# and writes as many, which is the cost floor of a pass over the file.
#
#   bench/wavamp_vs_copy.sh BINDIR [SCRATCH]
#
# Writes T63 inputs (64 waves, 96 latitudes, 20 levels) of about 512 MiB at
# densities 1 and 2, and one of 64 MiB at density 1, into SCRATCH (default
# ${TMPDIR:-/tmp}/wavamp-bench, outside the checkout; kept for later runs).
# Runs wavamp and `cat input > copy` alternately, RUNS times each (default
# 7), and prints the median wall times, the median of the runs' ratios and
# wavamp's peak resident memory. For reference it also times `dd bs=256k`
# copying the input: the same bytes as cat, but read into the process and
# written from it, as any program that looks at the data must (GNU cat
# copies a regular file inside the kernel with copy_file_range).
set -eu
bin=$1
scratch=${2:-${TMPDIR:-/tmp}/wavamp-bench}
runs=${RUNS:-7}
mkdir -p "$scratch"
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

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# Wall time of one command, after a sync: it starts with no dirty pages of
# another command's output waiting for write-back, so that none pays for
# another's writes. Each clock stops when its command ends (its own output
# may still be on its way to the disk, as for every command of a job).
timed() {  # file command... -> appends the seconds to file
  out=$1
  shift
  sync
  t0=$(now)
  "$@"
  t1=$(now)
  awk "BEGIN { print $t1 - $t0 }" >> "$out"
}
run_wavamp() { /usr/bin/time -f %M -o rss.one "$bin/wavamp" "$1" out.rec > /dev/null; }
run_cat() { cat "$1" > copy.rec; }
run_dd() { dd if="$1" of=copy.rec bs=256k status=none; }

# input -> "wavamp_median copy_median dd_median ratio_median peak_kib", the
# ratio being the median of the runs' wavamp / copy (a run's two commands
# one right after the other).
measure() {
  : > w.times; : > c.times; : > d.times; : > w.rss
  i=0
  while [ $i -lt "$runs" ]; do
    timed w.times run_wavamp "$1"
    timed c.times run_cat "$1"
    timed d.times run_dd "$1"
    cat rss.one >> w.rss
    i=$((i + 1))
  done
  ratio=$(paste w.times c.times | awk '{ print $1 / $2 }' | median)
  echo "$(median < w.times) $(median < c.times) $(median < d.times) $ratio $(sort -n w.rss | tail -1)"
  rm -f out.rec copy.rec
}

printf '%-16s %6s %9s %9s %7s %9s %8s %9s\n' input MiB wavamp_s copy_s ratio dd_s dd_ratio peak_MiB
for f in t63_d1_512.rec t63_d2_512.rec t63_d1_64.rec; do
  set -- $(measure "$f")
  mib=$(($(stat -c %s "$f") / 1048576))
  printf '%-16s %6s %9.3f %9.3f %7.2f %9.3f %8.2f %9.1f\n' "$f" "$mib" "$1" "$2" "$4" \
    "$3" "$(awk "BEGIN { print $3 / $2 }")" "$(awk "BEGIN { print $5 / 1024 }")"
done
echo "ratio: the median of the runs' wavamp / copy; dd_ratio: dd's median over the copy's"
