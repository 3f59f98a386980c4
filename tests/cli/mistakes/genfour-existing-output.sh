# An earlier output survives every refused run: wrong values, options in
# the output's place, two names, --help anywhere; each refusal names its
# cause, status 2, and OUT keeps its bytes (cksum before and after) with no
# file left beside it. sets=0 gives an empty file in OUT's place, and
# --name=value is name=value.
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
echo "== genfour out.rec --lm=1 --nlat 2 nlev=1 sets=1"
genfour out.rec --lm=1 --nlat 2 nlev=1 sets=1; echo "status $?"
cksum out.rec
echo "== genfour out.rec sets=0"
genfour out.rec sets=0; echo "status $?"
cksum out.rec
rm said
mkdir d
echo "== genfour d"
genfour d 2>&1; echo "status $?"
ls -A . d
