# An earlier output survives every refused run: wrong values, options in
# the output's place, two names, --help anywhere; each refusal names its
# cause, status 2, and OUT keeps its bytes (cksum before and after) with no
# file left beside it. sets=0 gives an empty file in OUT's place, and
# --name=value is name=value. A file that is not empty, an earlier record
# file among them, or that is read-only is refused (--force replaces the
# first), a link is written through, the file keeps its mode, and a write
# that fails (a file-size limit, as a full disk, also where the caller did
# not ignore SIGXFSZ) ends with status 2 and the old file as it was.
genfour out.rec lm=1 nlat=2 nlev=1 sets=1
cksum out.rec
for args in "out.rec lm=x" "out.rec lm=99999999999999999999" "lm=2 out.rec -v" \
    "out.rec in.rec" "out.rec --lm" "out.rec --size=3" "--help out.rec" \
    "out.rec name=" "out.rec --order=little" "out.rec nlat=100 lm=100" "lm=2"; do
  echo "== genfour $args"
  genfour $args > said 2>&1
  s=$?
  head -3 said
  echo "status $s"
  cksum out.rec
done
echo "== genfour out.rec sets=2"
genfour out.rec sets=2 2>&1; echo "status $?"
cksum out.rec
echo "== genfour out.rec --lm=1 --nlat 2 nlev=1 sets=1 --force"
genfour out.rec --lm=1 --nlat 2 nlev=1 sets=1 --force; echo "status $?"
cksum out.rec
echo "== genfour out.rec sets=0 --force"
genfour out.rec sets=0 --force; echo "status $?"
cksum out.rec
echo "== genfour out.rec (empty)"
genfour out.rec lm=1 nlat=2 nlev=1 sets=1; echo "status $?"
cksum out.rec
: > out.rec
echo hello > notes.txt
cp out.rec ro.rec
chmod 444 ro.rec
for args in "notes.txt" "ro.rec" "-b -l out.rec" "out.rec -l order=big"; do
  echo "== genfour $args"
  genfour $args 2>&1 | head -1
  cksum notes.txt ro.rec out.rec
done
echo "== genfour --force notes.txt sets=1"
genfour --force notes.txt sets=1; echo "status $?"
recdump notes.txt | head -1
chmod 640 out.rec
ln -s out.rec link.rec
echo "== genfour link.rec -b sets=1 --force"
genfour link.rec -b sets=1 --force; echo "status $?"
ls -l link.rec | sed 's/.* link.rec/link.rec/'
ls -l out.rec | cut -c1-10
recdump out.rec | head -1
cksum out.rec
for trap in "trap '' XFSZ" ":"; do
  echo "== genfour --force out.rec lm=64 nlat=96 nlev=17, 32 KiB at most ($trap)"
  (eval "$trap"; ulimit -f 64; exec genfour --force out.rec lm=64 nlat=96 nlev=17) > said 2>&1
  echo "status $?"
  sed 's/genfour-[^"]*/genfour-XXXXXX/' said
done
cksum out.rec
rm said
mkdir d
echo "== genfour d"
genfour d 2>&1; echo "status $?"
ls -A . d
