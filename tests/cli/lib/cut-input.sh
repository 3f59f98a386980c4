# An input cut at many offsets (head -c), over an earlier output. A cut
# inside a record always ends with status 2 and the layer's report, once:
# met by the level scan (the first set and the first level met again) the
# run ends before it writes, and the earlier output keeps its bytes, inode
# and mode; met later, the output holds the complete sets and the run ends
# after the count line, without a status line. Only a cut between records
# ends normally. 176 bytes a record, 2 levels a set, 4 records.
genfour four.rec lm=2 nlat=3 nlev=2 sets=2 > /dev/null
genfour old.rec lm=2 nlat=3 nlev=2 sets=5 > /dev/null
wavamp old.rec earlier.rec > /dev/null
chmod 640 earlier.rec
echo "earlier output: $(cksum < earlier.rec) $(stat -c '%a' earlier.rec)"
for n in 100 176 300 352 400 528 600 703 704; do
  cp -p earlier.rec out.rec
  id=$(stat -c '%i %a' out.rec)
  head -c $n four.rec > cut.rec
  echo "== cut at $n"
  wavamp cut.rec out.rec 2>&1
  echo "status $?"
  if cmp -s out.rec earlier.rec && [ "$(stat -c '%i %a' out.rec)" = "$id" ]; then
    echo "out.rec: the earlier output, same bytes, inode and mode"
  else
    echo "out.rec: $(cksum < out.rec), $(recdump -h out.rec 2>&1 | tail -n +2 | wc -l) records, same inode and mode: $([ "$(stat -c '%i %a' out.rec)" = "$id" ] && echo yes)"
  fi
done
