# An earlier output survives a run that ends before its first write other
# than normally (here recsel refusing an empty deck, -2), and a normal end
# that wrote nothing leaves it empty: with IN and OUT swapped no card
# selects a record of the cross-sections, the run ends with status 0 and
# four.rec is empty. What docs/library.md and recsel(1) tell a user.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
wavamp four.rec zonl.rec > /dev/null
printf ' FOUR\n' > cards
: > none
cksum four.rec
recsel zonl.rec four.rec _ input=none 2>&1
echo "status $?"
cksum four.rec
recsel zonl.rec four.rec _ input=cards 2>&1
echo "status $?"
cksum four.rec
