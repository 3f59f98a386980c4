# Options in every position, an option where the file goes, a file whose
# name begins with "-", swapped or doubled names, and empty inputs: every
# refusal names its cause with the usage line and status 2 before any file
# is opened; no file is created or changed (cksum before and after).
genfour f.rec lm=1 nlat=2 nlev=1 sets=2
: > empty.rec
cksum f.rec empty.rec
for args in "-x f.rec" "f.rec -x" "-vx f.rec" "--kind f.rec" "f.rec --kind" \
    "--verbose f.rec" "f.rec empty.rec" "--help f.rec" "f.rec --version" \
    "-- -v" "kind=ZONL" "" "--kind=ZONL -l f.rec" "--records 2 f.rec" \
    "f.rec -v -h" "f.rec -b -l" "f.rec records=2-1" "f.rec step=1e3" \
    "empty.rec" "kind=FOUR empty.rec" "f.rec size=1"; do
  echo "== recdump $args"
  recdump $args > said 2>&1
  s=$?
  sed 's/(wavamp) .*/(wavamp) VERSION/' said
  echo "status $s"
done
cp f.rec ./-v
echo "== recdump -h -- -v; recdump -h ./-v"
recdump -h -- -v && recdump -h ./-v
echo "status $?"
rm said
cksum f.rec empty.rec ./-v
ls -A
