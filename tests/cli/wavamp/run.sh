# A run as the README shows it: genfour's analytic waves, wavamp, recdump.
# 2 waves, 3 latitudes, 2 levels, 2 sets: 4 cross-sections, 8 "ZONL"
# records, steps 0 and 1 (the wave number less one).
genfour f.rec lm=2 nlat=3 nlev=2 sets=2
recdump f.rec
wavamp f.rec z.rec
recdump z.rec
