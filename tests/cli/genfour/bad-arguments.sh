# Each wrong argument is named, with the usage line; nothing is created.
for a in lm=-1 nlat=x npack=33 order=little name=TOOLONG size=3 plain; do
  genfour f.rec "$a"
  echo "status $?"
done
genfour
echo "status $?"
ls -A
