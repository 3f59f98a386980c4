#!/bin/sh
# docs/batch.md's Slurm job array on a real Slurm: a one-node cluster of its
# own (munged, slurmctld and slurmd as root, configured in WORKDIR, no
# accounting daemon), the page's array script and its sbatch, scontrol, sacct
# and find lines as the page gives them (with the job's id for JOBID), over
# seven "FOUR" files: the third cut inside a record, the sixth with more
# levels than wavamp holds, the seventh one whose square overflows. Every
# good task must be COMPLETED 0:0 with an output and a listing byte for byte
# those of the same run on its own; the damaged one FAILED 2:0, with the unit
# I/O layer's report in its slurm-JOBID_TASK.out, the other two FAILED 134:0
# and 136:0; their slurm-JOBID_TASK.out files the only ones not empty. Every process the test started is ended by its id on the way
# out, whatever happened.
#   slurm_test.sh BINDIR SRCDIR WORKDIR
# (exit 77, a skip, when not root or Slurm or munge is missing)
set -eu
bin=$1 src=$2 work=$3
PATH="$bin:$PATH:/usr/sbin:/sbin"
export PATH
skip() { echo "skipped: $*"; exit 77; }
fail() { echo "FAIL: $*" >&2; exit 1; }

[ "$(id -u)" -eq 0 ] || skip "slurmctld and slurmd run as root here, and this is not root"
for c in munged slurmctld slurmd sbatch scontrol squeue sinfo sacct scancel python3; do
  command -v "$c" > /dev/null 2>&1 \
    || skip "$c not found (Debian packages slurm-wlm and munge; make deps installs them)"
done
# The script asks for 2 GB a task; the node offers up to 8 GB, four tasks
# at a time.
mem=$(awk '/^MemTotal:/ { print int($2 / 1024) }' /proc/meminfo)
[ "$mem" -gt 8192 ] && mem=8192
[ "$mem" -ge 2048 ] || skip "the array script asks for 2 GB a task; this machine has less"

start=$(date +%s)
# wait_for SECONDS WHAT COMMAND...: polls COMMAND until it succeeds, within
# SECONDS and within 90 s from the start.
wait_for() {
  limit=$(($(date +%s) + $1)) what=$2
  shift 2
  [ $limit -le $((start + 90)) ] || limit=$((start + 90))
  until "$@"; do
    [ "$(date +%s)" -lt $limit ] || fail "$what: not within the time allowed"
    sleep 0.2
  done
}

rm -rf "$work"
mkdir -p "$work/munge" "$work/state" "$work/spool" "$work/log" "$work/run/in" "$work/alone"
chmod 700 "$work/munge"
# Every daemon, and through slurmd every slurmstepd and job process, carries
# this mark, so that what is left of them on the way out is found by id.
mark="WAVAMP_SLURM_TEST=$work"
pids=""
marked() {
  for e in /proc/[0-9]*/environ; do
    if { tr '\0' '\n' < "$e"; } 2> /dev/null | grep -qxF "$mark"; then
      p=${e#/proc/}
      echo "${p%/environ}"
    fi
  done
}
# True while one of the processes runs (a zombie, ended but not yet
# reaped, does not count).
alive() {
  for p in "$@"; do
    st=$(sed 's/.*) //' "/proc/$p/stat" 2> /dev/null | cut -c1)
    [ -n "$st" ] && [ "$st" != Z ] && return 0
  done
  return 1
}
stop() {
  status=$?
  trap - EXIT INT TERM
  # shellcheck disable=SC2086
  if [ -n "${jobid:-}" ] && alive $pids && running; then scancel "$jobid" 2> /dev/null || :; fi
  left=$(marked)
  # shellcheck disable=SC2086
  [ -z "$left$pids" ] || kill $left $pids 2> /dev/null || :
  n=0
  # shellcheck disable=SC2086
  while alive $left $pids && [ $n -lt 50 ]; do
    sleep 0.2
    n=$((n + 1))
  done
  left="$left $pids $(marked)"
  # shellcheck disable=SC2086
  alive $left && { kill -9 $left 2> /dev/null || :; }
  # shellcheck disable=SC2086
  [ -z "$pids" ] || wait $pids 2> /dev/null || :
  if [ $status -ne 0 ] && [ $status -ne 77 ]; then
    for f in "$work"/log/*; do
      echo "== $f"
      tail -n 20 "$f"
    done
  fi
  exit $status
}
trap stop EXIT
trap 'exit 1' INT TERM

# A munge key of this cluster's own, and a socket only it uses.
dd if=/dev/urandom of="$work/munge/key" bs=1024 count=1 status=none
chmod 600 "$work/munge/key"
chmod 711 "$work/munge"
env "$mark" munged --foreground --force --key-file="$work/munge/key" \
  --socket="$work/munge/socket" --pid-file="$work/munge/pid" \
  --log-file="$work/log/munged.log" --seed-file="$work/munge/seed" \
  > "$work/log/munged.out" 2>&1 &
pids="$!"
wait_for 10 "munged's socket" test -S "$work/munge/socket"

node=$(hostname -s)
ports=$(python3 -c 'import socket
s = [socket.socket() for _ in range(2)]
for x in s: x.bind(("127.0.0.1", 0))
print(" ".join(str(x.getsockname()[1]) for x in s))')
# shellcheck disable=SC2086
set -- $ports
cat > "$work/slurm.conf" << END
ClusterName=wavamptest
SlurmctldHost=$node(127.0.0.1)
SlurmctldPort=$1
SlurmdPort=$2
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$work/munge/socket
StateSaveLocation=$work/state
SlurmdSpoolDir=$work/spool
SlurmctldPidFile=$work/slurmctld.pid
SlurmdPidFile=$work/slurmd.pid
SlurmctldLogFile=$work/log/slurmctld.log
SlurmdLogFile=$work/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
SelectType=select/cons_tres
SelectTypeParameters=CR_Core_Memory
NodeName=$node NodeAddr=127.0.0.1 CPUs=4 RealMemory=$mem State=UNKNOWN
PartitionName=test Nodes=$node Default=YES MaxTime=INFINITE State=UP
END
SLURM_CONF="$work/slurm.conf"
export SLURM_CONF
env "$mark" slurmctld -D -i -f "$SLURM_CONF" > "$work/log/slurmctld.out" 2>&1 &
pids="$pids $!"
env "$mark" slurmd -D -f "$SLURM_CONF" > "$work/log/slurmd.out" 2>&1 &
pids="$pids $!"
idle() { [ "$(sinfo -h -n "$node" -o %T 2> /dev/null)" = idle ]; }
wait_for 30 "the node to come up idle" idle

# The page's script, its submit line and its reading lines.
page="$src/docs/batch.md"
awk '/^## A Slurm job array/ { s = 1; next } /^## / { s = 0 }
     s && /^```bash( .*)?$/ { b = 1; next } b && /^```$/ { exit } b' "$page" > "$work/run/wavamp-array.sh"
grep -q '^wavamp ' "$work/run/wavamp-array.sh" || fail "no array script in $page"
line() {
  awk -v w="$1" '/^## A Slurm job array/ { s = 1; next } /^## / { s = 0 }
                 s && /^```sh( .*)?$/ { b = 1; next } b && /^```$/ { b = 0 } b && index($0, w) == 1' "$page"
}
submit=$(line "sbatch ")
states=$(line "scontrol ")
account=$(line "sacct ")
outputs=$(line "find ")
for l in "$submit" "$states" "$account" "$outputs"; do
  [ -n "$l" ] || fail "the page's sbatch, scontrol, sacct and find lines"
done

# Seven inputs, the third cut inside the data record of its eighth record
# (12 records of 72 + 2056 bytes); in the seventh the real part of the one
# coefficient becomes 1e200.
cd "$work/run"
genfour in/small.four
genfour in/packed.four npack=2
genfour whole.four
head -c $((7 * 2128 + 72 + 1000)) whole.four > in/cut.four
genfour in/t63.four lm=64 nlat=96 nlev=17 sets=2
genfour in/fcov.four lm=5 nlat=7 nlev=4 sets=3 npack=0 name=FCOV
genfour in/levels.four lm=1 nlat=1 nlev=101 sets=1
genfour in/fpe.four lm=1 nlat=1 nlev=1 sets=1
printf '\132\142\327\327\030\347\164\151' | dd of=in/fpe.four bs=1 seek=76 conv=notrunc status=none
printf 'in/%s.four\n' small packed cut t63 fcov levels fpe > files.txt
# task, name, state and exit code expected
expected="1 small COMPLETED 0:0
2 packed COMPLETED 0:0
3 cut FAILED 2:0
4 t63 COMPLETED 0:0
5 fcov COMPLETED 0:0
6 levels FAILED 134:0
7 fpe FAILED 136:0"

# No core files from the aborts (sbatch hands the job its limits); the
# job's processes carry the mark too (sbatch hands the job its
# environment).
# shellcheck disable=SC3045
ulimit -c 0
out=$(WAVAMP_SLURM_TEST=$work && export WAVAMP_SLURM_TEST && eval "$submit") \
  || fail "$submit: $out"
jobid=${out#Submitted batch job }
[ "$jobid" != "$out" ] || fail "sbatch printed '$out'"
running() { [ -n "$(squeue -h -j "$jobid" 2> /dev/null)" ]; }
done_() { ! running; }
wait_for 60 "the array's tasks to end" done_

# States as the controller tells them (no accounting daemon).
got=$(eval "$(echo "$states" | sed "s/JOBID/$jobid/g")" \
  | sed -n 's/^ArrayTaskId=\([0-9]*\) JobState=\([A-Z]*\) ExitCode=\([0-9:]*\)$/\1 \2 \3/p' | sort -n)
[ "$got" = "$(echo "$expected" | awk '{ print $1, $3, $4 }')" ] \
  || fail "task states: got
$got"
st=0
acct=$(eval "$(echo "$account" | sed "s/JOBID/$jobid/g")" 2>&1) || st=$?
[ "$acct" = "Slurm accounting storage is disabled" ] || fail "sacct said '$acct' (status $st)"
nonempty=$(eval "$(echo "$outputs" | sed "s/JOBID/$jobid/g")")
[ "$(echo "$nonempty" | sort)" = "$(printf './slurm-%s_%s.out\n' "$jobid" 3 "$jobid" 6 "$jobid" 7)" ] \
  || fail "non-empty task outputs: '$nonempty'"
grep -q 'cut.four' "slurm-${jobid}_3.out" || fail "the damaged task's report does not name its file"

# Every good output and listing as the same run alone, with the same
# relative names.
cd "$work/alone"
ln -s ../run/in in
mkdir zonl listings
echo "$expected" | while read -r task name state _; do
  [ "$state" = COMPLETED ] || continue
  wavamp "in/$name.four" "zonl/$name.zonl" "listings/$name.lst" \
    || fail "$name: alone, status $?"
  [ -s "zonl/$name.zonl" ] || fail "$name: no output"
  cmp "zonl/$name.zonl" "../run/zonl/$name.zonl" || fail "$name (task $task): output differs"
  cmp "listings/$name.lst" "../run/listings/$name.lst" || fail "$name: listing differs"
done
echo "Slurm array of seven files: outputs as alone; FAILED 2:0, 134:0, 136:0 as the page says," \
  "in $(($(date +%s) - start)) s"
