# -h: the labels alone, in both byte orders.
genfour f.rec lm=2 nlat=3 nlev=2 sets=2
genfour b.rec lm=2 nlat=3 nlev=2 sets=1 order=big
recdump -h f.rec
recdump -h b.rec
