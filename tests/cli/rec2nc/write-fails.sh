# A write that fails (a file-size limit, as a full disk would) ends the run
# with status 2 and the cause; the earlier output keeps its bytes and the
# temporary file is removed.
genfour z.rec lm=64 nlat=96 nlev=17 sets=2
rec2nc z.rec z.nc > /dev/null
cp z.nc before.nc
(
  trap '' XFSZ
  ulimit -f 300
  rec2nc -z0 z.rec z.nc 2>&1
  echo "status $?"
)
cmp z.nc before.nc && echo "z.nc: the same bytes"
ls -A
