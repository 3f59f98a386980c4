# A third name: the listing is appended to that file, its echo marked " ** ".
genfour f.rec lm=2 nlat=3 nlev=1 sets=1
echo "an earlier line" > log
wavamp f.rec z.rec log
cat log
