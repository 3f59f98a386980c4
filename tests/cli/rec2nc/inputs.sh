# Inputs that give nothing to write: a missing file, an empty one, one cut
# inside its first record, a text, a directory, a named pipe (rec2nc reads
# its input twice): each ends before anything is written (status 1 for no
# record, 2 for an input that cannot be read: the layer's report once, then
# the line that says so), an earlier output kept whole. An input
# cut after some records gives those records, status 1, and says where the
# file ends.
genfour z.rec lm=2 nlat=3 nlev=2 sets=2
rec2nc z.rec z.nc > /dev/null
cp z.nc before.nc
: > empty.rec
head -c 50 z.rec > cut50.rec
head -c 400 z.rec > cut400.rec
echo "a text, not records" > notes.txt
mkdir d
mkfifo p
try() {
  printf "== rec2nc %s\n" "$*"
  rec2nc "$@" 2>&1
  echo "status $?"
  if cmp -s z.nc before.nc; then echo "z.nc: the same bytes"; else echo "z.nc: replaced"; fi
}
try missing.rec z.nc
try empty.rec z.nc
try cut50.rec z.nc
try notes.txt z.nc
try d z.nc
try p z.nc
try cut400.rec z.nc
ncdump -h z.nc | grep -E "UNLIMITED|TEMP_re\("
ls -A
