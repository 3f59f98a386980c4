# spectrum=red through wavamp gives back the values genfour(1) states. Two
# rows: mu = -1/2 and 1/2. Level 850 (l = 1), set 0: zonal mean
# 250 - 15 (3/4 - 1) = 253.75, wave 1 64 (1/4)(3/4) + 1/2 = 12.5, wave 2
# 12.5 / 4 = 3.125; level 200 (l = 2) one kelvin colder and 1/2 more eddy.
# The sets' steps are step0 + s dstep: 12 and 18, their numbers in the run
# n = step / dstep 2 and 3, which add n / 100 to each value (before the
# wave's 1/k^2): 253.77, 12.52, 3.13 at 850 in the first set.
genfour f.rec spectrum=red lm=3 nlat=2 levels=850,200 sets=2 step0=12 dstep=6 npack=0
recdump -h f.rec
wavamp f.rec z.rec > /dev/null
recdump -v z.rec
