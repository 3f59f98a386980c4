# Each wrong argument is named, with the usage line; nothing is created.
for a in lm=-1 nlat=x npack=33 order=little name=TOOLONG size=3 plain; do
  genfour f.rec "$a"
  echo "status $?"
done
genfour
echo "status $?"
ls -A
# The spectrum, the levels and the steps: each slip named.
for a in spectrum=blue levels=1000,,500 levels=850,500,850 levels=x dstep=0 step0=1.5; do
  genfour f.rec "$a"
  echo "status $?"
done
genfour f.rec nlev=2 levels=1000,500,200
echo "status $?"
genfour f.rec step0=9223372036854775800 dstep=2 sets=5
echo "status $?"
ls -A
