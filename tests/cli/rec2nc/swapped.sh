# rec2nc's two names swapped: the record file in the output's place is not
# netCDF by its first bytes, so it is refused (status 2) and keeps its
# bytes, with or without an earlier netCDF file; --force lets it be
# replaced, but the netCDF file is named as no record file, so
# nothing is written even then (status 2). No file is left beside them.
genfour z.rec lm=2 nlat=3 nlev=2 sets=2
cksum z.rec
echo "== rec2nc z.nc z.rec (no z.nc)"
rec2nc z.nc z.rec 2>&1; echo "status $?"
cksum z.rec
rec2nc z.rec z.nc > /dev/null
cp z.nc before.nc
echo "== rec2nc z.nc z.rec"
rec2nc z.nc z.rec 2>&1; echo "status $?"
cksum z.rec
cmp z.nc before.nc && echo "z.nc: the same bytes"
echo "== rec2nc --force z.nc z.rec"
rec2nc --force z.nc z.rec 2>&1; echo "status $?"
cksum z.rec
echo "== rec2nc z.rec z.rec"
rec2nc z.rec z.rec 2>&1; echo "status $?"
cksum z.rec
ls -A
