# A wrong command line: the fault named, the usage line, status 2; a file
# that does not exist: the layer's report (it is never created), status 2.
: > f.rec
for args in "" "-x f.rec" "-v -h f.rec" "-b -l f.rec" "f.rec g.rec" \
    "kind=TOOLONG f.rec" "kind= f.rec" "step=abc f.rec" "level= f.rec" \
    "records=0 f.rec" "records=3-2 f.rec" "records=a f.rec" "records=-2 f.rec"; do
  echo "== recdump $args"
  recdump $args 2>&1
  echo "status $?"
done
echo "== recdump missing.rec"
recdump missing.rec 2>&1
echo "status $?"
ls
