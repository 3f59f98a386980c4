# An input the work storage cannot hold: one line naming the record and the
# limit, the star status line, exit status 134 (abort).
genfour f.rec lm=1 nlat=194 nlev=1 sets=1
wavamp f.rec z.rec
