# Outputs that rec2nc must not replace: a device, a directory, a file that
# is read-only, one that is not netCDF (--force replaces it), a folder that
# does not exist; each named with its real cause (status 2), its bytes kept,
# nothing left beside it. A link to a netCDF file is written through (the
# link stays), an empty file is replaced (it holds nothing to lose), and a
# name holding a backslash is written as it is. A device or a pipe
# (/dev/stdout, a link through /proc) is written directly. A report that
# cannot be written (the standard output full) keeps the old file too.
genfour z.rec lm=2 nlat=3 nlev=2 sets=1
rec2nc z.rec old.nc > /dev/null
cp old.nc keep.nc
echo "notes of the run" > notes.txt
mkdir d
cp old.nc ro.nc
chmod 444 ro.nc
try() {
  printf "== rec2nc %s\n" "$*"
  rec2nc "$@" 2>&1
  echo "status $?"
}
try z.rec /dev/full
echo "== rec2nc z.rec /dev/stdout | head -c 4"
rec2nc z.rec /dev/stdout | head -c 4 | od -An -c
try z.rec d
try z.rec d/
try z.rec ro.nc
cmp ro.nc keep.nc && echo "ro.nc: the same bytes"
try z.rec notes.txt
cksum notes.txt
try z.rec missing/z.nc
try --force z.rec notes.txt
head -c 4 notes.txt | od -An -c
ln -s old.nc link.nc
try z.rec link.nc
ls -l link.nc | sed 's/.* link.nc/link.nc/'
cmp -s old.nc keep.nc || echo "old.nc: replaced through the link"
: > empty.nc
try z.rec empty.nc
head -c 4 empty.nc | od -An -c
try z.rec 'a\b.nc'
echo "== rec2nc z.rec old.nc > /dev/full"
cp keep.nc old.nc
rec2nc z.rec old.nc 2>&1 > /dev/full
echo "status $?"
cmp old.nc keep.nc && echo "old.nc: the same bytes"
ls -A . d
