# Command lines the binding refuses: one line on standard error names the
# cause (the argument and its position, the two names of one file), then
# the star status line under JCLPNT (status 134). Nothing is opened for
# writing first: the files keep their bytes, inode and mode.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
wavamp four.rec zonl.rec > /dev/null
ln -s four.rec link.rec
stat -c '%n %i %a' four.rec zonl.rec > inodes.then
cksum four.rec zonl.rec
for args in "four.rec zonl.rec log extra" "four.rec four.rec" "four.rec ./four.rec" \
  "four.rec link.rec" "four.rec zonl.rec zonl.rec" "four.rec input=cards"; do
  echo "== wavamp $args"
  wavamp $args 2>&1
  echo "status $?"
done
cksum four.rec zonl.rec
stat -c '%n %i %a' four.rec zonl.rec | cmp -s inodes.then - && echo "inodes and modes as before"
ls
