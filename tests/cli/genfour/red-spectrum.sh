# spectrum=red through wavamp gives back the values genfour(1) states. Two
# rows: mu = -1/2 and 1/2. Level 850 (l = 1), set 0: zonal mean
# 250 - 15 (3/4 - 1) = 253.75, wave 1 64 (1/4)(3/4) + 1/2 = 12.5, wave 2
# 12.5 / 4 = 3.125; level 200 (l = 2) one kelvin colder and 1/2 more eddy;
# set 1 adds 0.01 to each before the wave's 1/k^2. The sets' steps are
# step0 + s dstep: 10 and 16.
genfour f.rec spectrum=red lm=3 nlat=2 levels=850,200 sets=2 step0=10 dstep=6 npack=0
recdump -h f.rec
wavamp f.rec z.rec > /dev/null
recdump -v z.rec
