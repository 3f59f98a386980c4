#!/bin/sh
# Runs of many files side by side: eight genfour files through GNU parallel
# must give the same outputs and listings as eight runs one after another,
# and the job log must show the exit statuses as docs/batch.md says.
#   batch_parallel.sh BINDIR     (exit 77, a skip, where parallel is missing)
set -eu
command -v parallel > /dev/null 2>&1 || { echo "GNU parallel not found: skipped"; exit 77; }
bin=$1
PATH="$bin:$PATH"
export PATH
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
cd "$dir"
mkdir in one par

# name, byte-order setting of its run, genfour arguments
cat > files <<'END'
f1 native lm=8 nlat=16 npack=1
f2 native lm=8 nlat=16 npack=0
f3 native lm=8 nlat=16 npack=2
f4 native lm=5 nlat=7 nlev=4 sets=3 npack=4
f5 big_endian lm=8 nlat=16 npack=1 order=big
f6 big_endian lm=3 nlat=11 npack=2 order=big name=FCOV
f7 native lm=64 nlat=96 nlev=2 sets=2
f8 native lm=1 nlat=193 nlev=5 sets=1 name=TRIP
END
while read -r name order args; do
  # shellcheck disable=SC2086
  genfour in/$name.rec $args
  echo "$name $order" >> jobs
done < files

# One after another, then side by side, each in a working directory of its
# own kind with the same relative names, so that the listings compare too.
(cd one && while read -r name order; do
  GFORTRAN_CONVERT_UNIT=$order wavamp ../in/$name.rec $name.zonl > $name.lst 2>&1
done < ../jobs)
(cd par && parallel --joblog ../joblog --colsep ' ' \
  'GFORTRAN_CONVERT_UNIT={2} wavamp ../in/{1}.rec {1}.zonl > {1}.lst 2>&1' :::: ../jobs) \
  || fail "parallel: $? runs failed"
for name in f1 f2 f3 f4 f5 f6 f7 f8; do
  [ -s one/$name.zonl ] || fail "$name: no output"
  cmp one/$name.zonl par/$name.zonl || fail "$name: output differs"
  cmp one/$name.lst par/$name.lst || fail "$name: listing differs"
done
[ "$(awk 'NR > 1 && $7 == 0 && $8 == 0' joblog | wc -l)" -eq 8 ] || { cat joblog; fail "joblog"; }

# Statuses in the job log, for a run that ends normally (0), on a file that
# cannot be opened (2), through xit with code -1 (abort), on a
# floating-point overflow (SIGFPE) and on an input cut inside a record (2). When the shell that parallel starts waits
# for the program (always with a redirection), column 7 (Exitval) holds the
# shell's 128 + signal; when it hands over to the program (bash, for a bare
# command), column 8 (Signal) holds the signal and Exitval is 0.
genfour lev.rec lm=1 nlat=1 nlev=101 sets=1
genfour fpe.rec lm=1 nlat=1 nlev=1 sets=1
# The real part of the one coefficient becomes 1e200: its square overflows.
printf '\132\142\327\327\030\347\164\151' | dd of=fpe.rec bs=1 seek=76 conv=notrunc status=none
head -c 5000 in/f1.rec > cut.rec
printf '%s\n' 'in/f1.rec ok.zonl' 'in/f1.rec nodir/x.zonl' 'lev.rec lev.zonl' 'fpe.rec fpe.zonl' \
  'cut.rec cut.zonl' > statuses
# statuses SHELL COMMAND EXPECTED: parallel's status and each run's Seq,
# Exitval and Signal.
statuses() {
  st=0
  PARALLEL_SHELL=$1 parallel --joblog log --colsep ' ' "$2" :::: statuses > /dev/null 2>&1 || st=$?
  [ $st -eq 4 ] || fail "$1, $2: parallel status $st for four failed runs"
  [ "$(awk 'NR > 1 { print $1, $7, $8 }' log | sort)" = "$(printf "$3")" ] \
    || { cat log; fail "$1, $2: job log"; }
}
for shell in /bin/sh /bin/bash; do
  statuses $shell 'wavamp {1} {2} > run{#}.lst 2>&1' '1 0 0\n2 2 0\n3 134 0\n4 136 0\n5 2 0'
done
statuses /bin/bash 'wavamp {1} {2}' '1 0 0\n2 2 0\n3 0 6\n4 0 8\n5 2 0'
echo "eight runs through GNU parallel as alone; job-log statuses as documented"
