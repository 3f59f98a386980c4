# Options where file names go, and option values that cannot be used: each
# refused before any file is opened or created (status 2, the reason and
# the usage line); an earlier output keeps its bytes and no file appears.
# --help is answered wherever it stands, opening nothing.
genfour z.rec lm=2 nlat=3 nlev=2 sets=2
rec2nc z.rec z.nc > /dev/null
cp z.nc before.nc
try() {
  printf "== rec2nc %s\n" "$*"
  rec2nc "$@" > said 2>&1
  s=$?
  head -3 said
  echo "status $s"
  if cmp -s z.nc before.nc; then echo "z.nc: the same bytes"; else echo "z.nc: replaced"; fi
}
try -v z.rec z.nc
try z.rec -v z.nc
try z.rec z.nc -v
try z.rec z.nc out.nc
try z.rec
try z.rec z.nc --lat
try z.rec z.nc --lat=north
try z.rec lat=gauss
try z.rec z.nc double=yes
try z.rec z.nc --bogus
try -z 12 z.rec z.nc
try -f nc3 z.rec z.nc
try --time-units=hours z.rec z.nc
try --step-length=6 z.rec z.nc
try "--time-units=days since 2000-01-01" --step-length=0 z.rec z.nc
try --calendar=noleap z.rec z.nc
try --calendar=mars z.rec z.nc
try --lev-positive=left z.rec z.nc
try -b -l z.rec z.nc
try --double=yes z.rec z.nc
try z.rec --help z.nc
rm said
ls -A
