# The two record files swapped, an earlier output present: the
# cross-sections of an earlier run given as the input. The run ends before
# it writes anything, naming the file and the kind of its first record, and
# both files keep their bytes.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
wavamp four.rec zonl.rec > /dev/null
cksum four.rec zonl.rec
wavamp zonl.rec four.rec 2>&1
echo "status $?"
cksum four.rec zonl.rec
