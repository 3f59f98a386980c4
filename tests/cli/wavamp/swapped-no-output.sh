# The two record files swapped, no earlier output: the input name is
# created empty by the binding, the run says the input holds no data record
# and ends before it writes anything; the "FOUR" file keeps its bytes.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
cksum four.rec
wavamp zonl.rec four.rec 2>&1
echo "status $?"
cksum four.rec zonl.rec
