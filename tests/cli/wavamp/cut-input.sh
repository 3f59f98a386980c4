# An input ending inside a record: the layer names it on standard error, the
# set read so far is dropped, and the run ends normally (status 0). A job
# script must look at standard error (or compare the count) to notice.
genfour f.rec lm=2 nlat=3 nlev=1 sets=2
head -c 300 f.rec > cut.rec
wavamp cut.rec z.rec
