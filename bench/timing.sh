# Shell helpers of the benchmark scripts (sourced): the clock, the median of
# a column of numbers, and the wall time of one command.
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
