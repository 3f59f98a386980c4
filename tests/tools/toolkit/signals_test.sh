#!/bin/sh
# The tools and the signals their caller chose. A hang-up (strace's signal
# injection at a write) that the caller ignores, as nohup does, is left
# ignored: genfour, rec2nc and recplot go on and put their whole file in
# place, status 0. Not ignored, it ends the run as a hang-up (status 129)
# with the earlier file kept and no temporary file left. With SIGPIPE
# ignored (trap '' PIPE), a write to a pipe whose reader has gone fails and
# is reported, status 2. (Perl sets the dispositions: a shell cannot reset
# one that it was started with ignored.)
#   signals_test.sh BINDIR
set -u
bin=$(cd "$1" && pwd) || exit 1
command -v perl > /dev/null || { echo "SKIP: perl is not installed"; exit 77; }
command -v strace > /dev/null || { echo "SKIP: strace is not installed"; exit 77; }
strace -qq -o /dev/null -e trace=none true 2> /dev/null ||
  { echo "SKIP: strace cannot trace here"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
failed=0
fail() { echo "FAIL: $*"; failed=1; }

"$bin/genfour" f.rec lm=8 nlat=16 nlev=3 sets=4 > /dev/null
"$bin/wavamp" f.rec z.rec > /dev/null
echo "an earlier file" > old

# tool, the call the hang-up comes at, the output, the command line
runs="genfour:pwrite64:out:--force out lm=8 nlat=16 nlev=3 sets=4"
[ -x "$bin/rec2nc" ] && runs="$runs
rec2nc:pwrite64:out:--force z.rec out"
[ -x "$bin/recplot" ] && runs="$runs
recplot:write:out.png:--force z.rec out.png"
while IFS=: read -r tool call out args; do
  for ignored in yes no; do
    cp old "$out"
    disposition=DEFAULT
    [ $ignored = yes ] && disposition=IGNORE
    # shellcheck disable=SC2086 # the arguments are words
    perl -e "\$SIG{HUP} = '$disposition'; exec @ARGV or die" \
      strace -f -qq -o /dev/null -e trace="$call" -e inject="$call:signal=HUP:when=1" \
      "$bin/$tool" $args > said 2>&1
    status=$?
    left=$(ls -A | grep -c "^\.$out\.$tool-")
    if [ $ignored = yes ]; then
      [ $status -eq 0 ] || fail "$tool, HUP ignored: status $status ($(head -c 300 said))"
      cmp -s "$out" old && fail "$tool, HUP ignored: the earlier file is still in place"
    else
      [ $status -eq 129 ] || fail "$tool, HUP not ignored: status $status, not 129"
      cmp -s "$out" old || fail "$tool, HUP not ignored: the earlier file is gone"
    fi
    [ "$left" -eq 0 ] || fail "$tool, HUP ignored=$ignored: its temporary file is left"
    rm -f "$out" said
  done
done <<END
$runs
END

# A pipe closed by its reader, SIGPIPE ignored: the failed write is
# reported, status 2.
{
  perl -e "\$SIG{PIPE} = 'IGNORE'; exec @ARGV or die" \
    "$bin/genfour" /dev/stdout lm=64 nlat=96 nlev=17 2> said
  echo $? > status
} | head -c 1 > /dev/null
status=$(cat status)
[ "$status" -eq 2 ] || fail "genfour to a closed pipe, PIPE ignored: status $status, not 2"
grep -q "Broken pipe" said || fail "genfour to a closed pipe, PIPE ignored: no report ($(cat said))"
[ $failed -eq 0 ] && echo "ok"
exit $failed
