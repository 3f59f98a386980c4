# An input ending inside a record is a failed read, never a normal end. Met
# by the level scan (which reads on to the first level met again), it ends
# the run there, before anything is written: the scan's warning in the
# listing, the layer's report once, status 2. Met later, the run ends after
# the count of the complete sets, with status 2 in place of the status
# line. A cut between records is a clean end: status 0.
genfour f.rec lm=2 nlat=3 nlev=1 sets=3
head -c 300 f.rec > cut.rec
wavamp cut.rec z.rec 2>&1; echo "status $?"
head -c 400 f.rec > cut.rec
wavamp cut.rec z.rec 2>&1; echo "status $?"
head -c 352 f.rec > cut.rec
wavamp cut.rec z.rec 2>&1; echo "status $?"
