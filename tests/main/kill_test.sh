#!/bin/sh
# wavamp killed with SIGKILL at many points of a run: afterwards its output
# file holds a byte prefix of what the uninterrupted run writes (this run's
# records, possibly fewer, the last possibly torn, nothing after them), and
# the file is the same file with the same mode and links. A killed process
# runs no code, so this holds only if no byte of an earlier output ever lies
# after the write point.
#
#   sh tests/main/kill_test.sh BINDIR syscalls|timed|control [OLD]
#
# syscalls: killed at the K-th pwrite64, ftruncate, fallocate, openat and
#   close, for every K up to the run's count, and at every pread64 up to
#   the run's first write (strace's fault injection; exit 77, skipped,
#   without a working strace); a FIFO and /dev/null as the output keep what
#   they are. The run's first call that changes the output (its first
#   pwrite64, ftruncate or fallocate) must come after its first read of the
#   input; a kill at a call before it must leave the old output exactly as
#   it was: bytes, inode, mode; one after it, a prefix of the run's output,
#   never the old one.
# timed:    killed by the parent at instants spread over the run.
# control:  the same check against the floor program (bench/floor.cpp)
#   writing over its old output in place (plain, or each block poisoned
#   ahead of the data) must fail, and cutting it first must pass: the check
#   sees the fault it is there for (exit 77 where the floor is not built).
# Each way of killing runs over an old output (OLD: long, short, none;
# default all three) longer than the new one, a shorter one and none. The old outputs are wavamp's own from another input
# with the same latitudes: the same frames at the same offsets, other values.
set -u
bin=$(cd "$1" && pwd) || exit 2
what=$2
olds=${3:-long short none}
work=$(mktemp -d "${TMPDIR:-/tmp}/wavamp-kill.XXXXXX") || exit 2
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2
failures=0
checks=0

fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

identity() { stat -c '%i %f %h %u' "$1"; }  # inode, type and mode, links, owner

"$bin/genfour" in.rec lm=21 nlat=32 nlev=10 sets=40 2>/dev/null || exit 2
"$bin/genfour" long_in.rec lm=15 nlat=32 nlev=10 sets=80 2>/dev/null || exit 2
"$bin/genfour" short_in.rec lm=15 nlat=32 nlev=10 sets=6 2>/dev/null || exit 2
"$bin/wavamp" in.rec ref.rec >/dev/null || exit 2
"$bin/wavamp" long_in.rec old_long.rec >/dev/null || exit 2
"$bin/wavamp" short_in.rec old_short.rec >/dev/null || exit 2
ref_size=$(stat -c %s ref.rec)
[ "$(stat -c %s old_long.rec)" -gt "$ref_size" ] || exit 2
[ "$(stat -c %s old_short.rec)" -lt "$ref_size" ] || exit 2

# Lays out the old output OLD (long, short, none) as out.rec, mode 0640.
lay_out() {
  rm -f out.rec
  if [ "$1" != none ]; then
    cp "old_$1.rec" out.rec
    chmod 640 out.rec
  fi
}

# After a killed run: out.rec is a prefix of REF, or the old output OLD
# untouched (killed before the run's first write), and keeps the identity
# it had before (ID; empty: no file before, any new file is fine).
check_prefix() {  # label ref old id
  checks=$((checks + 1))
  if [ ! -e out.rec ]; then
    [ -z "$4" ] || fail "$1: the output file is gone"
    return
  fi
  size=$(stat -c %s out.rec)
  if [ "$3" != none ] && cmp -s out.rec "old_$3.rec"; then
    :
  elif [ "$size" -gt "$(stat -c %s "$2")" ]; then
    fail "$1: $size bytes, more than the whole run writes"
  elif ! cmp -s -n "$size" out.rec "$2"; then
    fail "$1: the $size bytes are not the start of the run's output"
  fi
  if [ -n "$4" ] && [ "$(identity out.rec)" != "$4" ]; then
    fail "$1: was '$4', now '$(identity out.rec)'"
  fi
}

# The order of the calls the kills hit, in an uninterrupted run over old
# output OLD: calls.order holds one call name a line; `first` is the line of
# the first call that changes out.rec (0: none).
kinds=pread64,pwrite64,ftruncate,fallocate,openat,close
call_order() {  # old
  lay_out "$1"
  strace -f -qq -o order.txt -e trace="$kinds" "$bin/wavamp" in.rec out.rec >/dev/null 2>&1
  sed 's/^[0-9]* *//' order.txt | grep -E "^($(echo "$kinds" | tr , '|'))\\(" > calls.txt
  sed 's/(.*//' calls.txt > calls.order
  # (the binding's look at the file's first bytes opens it for reading first)
  fd=$(sed -n 's/^openat(AT_FDCWD, "out.rec", O_RDWR.*= \([0-9]*\)$/\1/p' calls.txt | head -n 1)
  first=$(grep -nE "^(pwrite64|ftruncate|fallocate)\($fd," calls.txt | head -n 1 | cut -d: -f1)
  first=${first:-0}
  # Nothing touches the output before the run has read its input: the cut
  # comes with the first write, never with the open.
  read1=$(awk '/^openat\(AT_FDCWD, "in.rec",/ { fd = $NF; next }
    fd != "" && index($0, "pread64(" fd ",") == 1 { print NR; exit }' calls.txt)
  checks=$((checks + 1))
  [ "$first" -gt "${read1:-0}" ] \
    || fail "old $1: the output is changed (call $first) before the input is read (call $read1)"
}

# Where the K-th call CALL stands in calls.order.
call_line() {  # call k
  awk -v c="$1" -v k="$2" '$0 == c && ++n == k { print NR; exit }' calls.order
}

# After a kill at line P of calls.order: before the first change, the old
# output exactly as it was; at it, either; after it, a prefix of the run's
# output that is not the old one.
check_kill() {  # label old id p
  if [ "$first" -eq 0 ] || [ "$4" -le "$first" ]; then
    check_prefix "$1" ref.rec "$2" "$3"
    [ "$first" -ne 0 ] && [ "$4" -eq "$first" ] && return
    [ "$2" = none ] && return
    cmp -s out.rec "old_$2.rec" || fail "$1: killed before the first write, the old output changed"
    return
  fi
  check_prefix "$1" ref.rec none "$3"
}

at_syscalls() {
  if ! command -v strace >/dev/null 2>&1 || ! strace -qq -o /dev/null true 2>/dev/null; then
    echo "no working strace: the kills at system calls are skipped"
    exit 77
  fi
  for old in $olds; do
    call_order "$old"
    for call in pwrite64 ftruncate fallocate openat close pread64; do
      n=$(grep -cx "$call" calls.order)
      if [ "$call" = pread64 ]; then
        # The reads before the first write, and one after it.
        n=$(head -n "$first" calls.order | grep -cx pread64)
        n=$((n + 1))
      fi
      k=1
      while [ "$k" -le "$n" ]; do
        lay_out "$old"
        id=""
        [ -e out.rec ] && id=$(identity out.rec)
        strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=KILL:when=$k" \
          "$bin/wavamp" in.rec out.rec >/dev/null 2>&1
        p=$(call_line "$call" "$k")
        check_kill "old $old, killed at $call $k of $n (call $p, first write $first)" "$old" "$id" \
          "${p:-999999}"
        k=$((k + 1))
      done
    done
  done
  # Streams and devices (with the runs that have no old output): no cut, no
  # reservation, no change of what they are.
  case " $olds " in *" none "*) ;; *) return ;; esac
  mkfifo out.fifo
  id=$(identity out.fifo)
  cat out.fifo >fifo.bytes &
  reader=$!
  strace -f -qq -o /dev/null -e trace=write -e inject=write:signal=KILL:when=3 \
    "$bin/wavamp" in.rec out.fifo >/dev/null 2>&1
  wait "$reader"
  checks=$((checks + 1))
  [ "$(identity out.fifo)" = "$id" ] || fail "the FIFO was '$id', now '$(identity out.fifo)'"
  size=$(stat -c %s fifo.bytes)
  cmp -s -n "$size" fifo.bytes ref.rec || fail "the FIFO's reader got bytes not of the run"
  id=$(identity /dev/null)
  strace -f -qq -o /dev/null -e trace=pwrite64,write -e inject=pwrite64,write:signal=KILL:when=2 \
    "$bin/wavamp" in.rec /dev/null >/dev/null 2>&1
  "$bin/wavamp" in.rec /dev/null >/dev/null || fail "a run writing /dev/null failed"
  checks=$((checks + 1))
  [ "$(identity /dev/null)" = "$id" ] || fail "/dev/null was '$id', now '$(identity /dev/null)'"
}

# Kills from the parent after DELAY seconds, the run started on old OLD.
kill_after() {  # old delay
  lay_out "$1"
  id=""
  [ -e out.rec ] && id=$(identity out.rec)
  "$bin/wavamp" in.rec out.rec >/dev/null 2>&1 &
  pid=$!
  sleep "$2"
  kill -KILL "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  check_prefix "old $1, killed after $2 s" ref.rec "$1" "$id"
}

timed() {
  # The run's wall time, in milliseconds, sets the spread of the instants.
  lay_out long
  t0=$(date +%s%N)
  "$bin/wavamp" in.rec out.rec >/dev/null
  ms=$((($(date +%s%N) - t0) / 1000000 + 1))
  for old in $olds; do
    i=0
    while [ "$i" -lt 20 ]; do
      kill_after "$old" "$(awk -v i="$i" -v ms="$ms" 'BEGIN { printf "%.4f", i * ms / 16000 }')"
      i=$((i + 1))
    done
  done
}

control() {
  floor=$bin/wavamp_floor
  [ -x "$floor" ] || { echo "no floor program in $bin: skipped"; exit 77; }
  rm -f floor_ref.rec
  "$floor" in.rec floor_ref.rec "$ref_size" || exit 2
  for mode in inplace poison cut; do
    before=$failures
    # At the first write nothing is written yet: the old output is untouched.
    for k in 2 3 4; do
      lay_out long
      id=$(identity out.rec)
      strace -f -qq -o /dev/null -e trace=pwrite64 -e inject="pwrite64:signal=KILL:when=$k" \
        "$floor" in.rec out.rec "$ref_size" "$mode" >/dev/null 2>&1
      check_prefix "floor $mode, old long, killed at pwrite64 $k" floor_ref.rec long "$id" >/dev/null
    done
    caught=$((failures - before))
    failures=$before
    if [ "$mode" != cut ] && [ "$caught" -ne 3 ]; then
      fail "writing in place ($mode) failed the check $caught times of 3, not every time"
    fi
    if [ "$mode" = cut ] && [ "$caught" -ne 0 ]; then
      fail "cutting first failed the check $caught times of 3"
    fi
  done
}

case $what in
  syscalls) at_syscalls ;;
  timed) timed ;;
  control)
    command -v strace >/dev/null 2>&1 || { echo "no strace: skipped"; exit 77; }
    control
    ;;
  *)
    echo "usage: sh $0 BINDIR syscalls|timed|control" >&2
    exit 2
    ;;
esac
echo "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
