# Input fourstat cannot average is refused with a line naming the file and
# the cause, the star status line and status 134 (2 for a wrong command
# line), and an earlier output keeps its bytes: wavamp's output given as
# the input, sets beyond the input's end, two inputs of other levels or of
# more sets than the other, options out of place, two inputs without
# --cospectrum (the second would be the output, the third the listing: the
# input stays as it was). A file cut inside a set gives the sets before
# it, saying what was left out.
genfour four.rec lm=3 nlat=4 nlev=2 sets=4 > /dev/null
genfour three.rec lm=3 nlat=4 nlev=3 sets=4 > /dev/null
genfour five.rec lm=3 nlat=4 nlev=2 sets=5 > /dev/null
wavamp four.rec zonl.rec > /dev/null
fourstat four.rec out.rec > /dev/null
cksum out.rec
for args in "zonl.rec out.rec" "four.rec out.rec sets=2-9" "four.rec out.rec sets=7-" \
    "four.rec three.rec out.rec --cospectrum" "five.rec four.rec out.rec --cospectrum" \
    "four.rec out.rec --quadrature" "four.rec out.rec sets=3-1" "four.rec out.rec -v"; do
  echo "== fourstat $args"
  fourstat $args 2>&1
  echo "status $?"
  cksum out.rec
done
echo "== fourstat four.rec five.rec log"
cksum five.rec
fourstat four.rec five.rec log 2>&1; echo "status $?"
cat log
cksum five.rec
echo "== fourstat five.rec four.rec out.rec --cospectrum sets=0-3"
fourstat five.rec four.rec out.rec --cospectrum sets=0-3; echo "status $?"
head -c 2000 four.rec > cut.rec
echo "== fourstat cut.rec out.rec"
fourstat cut.rec out.rec 2>&1; echo "status $?"
head -c 1904 four.rec > short.rec
echo "== fourstat short.rec out.rec (3 sets and a record)"
fourstat short.rec out.rec 2>&1; echo "status $?"
echo "== fourstat empty.rec out.rec"
: > empty.rec
fourstat empty.rec out.rec 2>&1; echo "status $?"
