# The same name twice: code -4 of JCLPNT, status 134.
genfour f.rec lm=1 nlat=2 nlev=1 sets=1
wavamp f.rec f.rec
