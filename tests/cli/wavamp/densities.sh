# The output's density follows the input's: 0 gives 0, 1 gives 1, 2 and
# above give 2 (genfour writes density 4 for 4).
for npack in 0 1 2 4; do
  echo "== npack=$npack"
  genfour f.rec lm=1 nlat=2 nlev=1 sets=1 npack=$npack
  wavamp f.rec z.rec > listing || echo "status $?"
  recdump -h f.rec
  recdump -v z.rec
  rm -f f.rec z.rec
done
