# A run killed before its first write leaves an earlier output exactly as it
# was (bytes, inode, mode): the output is cut at the first write, never when
# it is opened. The run here is held at its first listing line, written to
# a FIFO that nobody reads yet, then killed with SIGKILL.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
genfour old.rec lm=2 nlat=3 nlev=3 sets=5 > /dev/null
wavamp old.rec out.rec > /dev/null
chmod 640 out.rec
before="$(cksum < out.rec) $(stat -c '%i %a' out.rec)"
mkfifo listing
# (The shell's own "Killed" notice, which it prints or not by timing, is
# sent away with the subshell's standard error.)
(
  wavamp four.rec out.rec listing &
  pid=$!
  sleep 0.2
  kill -KILL $pid
  wait $pid
  echo "status $?"
) 2> /dev/null
after="$(cksum < out.rec) $(stat -c '%i %a' out.rec)"
[ "$before" = "$after" ] && echo "out.rec: the earlier output, same bytes, inode and mode"
# The same run, let through: the output holds this run's records only.
cat listing > got.lst &
wavamp four.rec out.rec listing
echo "status $?"
wait
cat got.lst
cmp out.rec old.rec > /dev/null || echo "out.rec: this run's records ($(recdump -h out.rec | tail -n +2 | wc -l)), same inode and mode: $([ "$(stat -c '%i %a' out.rec)" = "${before#* * }" ] && echo yes)"
