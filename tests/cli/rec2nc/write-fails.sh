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

# The same on the way from one pass to two (a "ZONL" file with a second,
# smaller field after it: the file begun as it is read is dropped): every
# write of the run failed in turn (strace injects EIO) ends with status 2
# and the cause, or with a whole file where the failed write was of the
# file dropped; never a crash, and nothing left beside the output.
genfour f.rec lm=5 nlat=8 nlev=3 sets=4 > /dev/null
wavamp f.rec zonl.rec > /dev/null
genfour g.rec lm=3 nlat=4 nlev=1 sets=1 > /dev/null
cat zonl.rec g.rec > mix.rec
rm f.rec zonl.rec g.rec
strace -f -qq -o writes -e trace=pwrite64 rec2nc mix.rec m.nc > /dev/null
n=$(grep -c pwrite64 writes)
rm writes m.nc
w=1
while [ $w -le "$n" ]; do
  strace -f -qq -o /dev/null -e inject=pwrite64:error=EIO:when=$w rec2nc mix.rec m.nc > said 2>&1
  status=$?
  if [ $status -eq 0 ]; then
    echo "status 0, a whole file"
  else
    echo "status $status, $(grep -c 'Input/output error\|could not be closed' said) cause named"
  fi
  rm -f m.nc
  w=$((w + 1))
done | sort -u
rm said
# A file-size limit meets it there too: the cause, status 2, nothing left.
(
  trap '' XFSZ
  ulimit -f 8
  rec2nc -z 0 mix.rec m.nc 2>&1
  echo "status $?"
)
ls -A
