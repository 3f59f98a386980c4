# Damaged inputs: an empty file and a file cut inside a record leave the
# picture as it was or draw what could be read, never with status 0; the
# reader's report and the records left out are named. A file that is no
# record file (its first record cannot be read: a text, a file cut inside
# its first record) is refused with status 2, the layer's report once.
genfour four.rec lm=2 nlat=4 nlev=2 sets=2
wavamp four.rec zonl.rec > /dev/null
recplot zonl.rec old.png > /dev/null
: > empty.rec
head -c 700 zonl.rec > cut.rec
head -c 100 zonl.rec > cut100.rec
echo "a text, not records" > notes.txt
cksum old.png
echo "== recplot empty.rec old.png"
recplot empty.rec old.png 2>&1; echo "status $?"
cksum old.png
for f in notes.txt cut100.rec; do
  echo "== recplot $f old.png"
  recplot $f old.png 2>&1; echo "status $?"
  cksum old.png
done
echo "== recplot cut.rec old.png --kind=FOUR"
recplot cut.rec old.png --kind=FOUR 2>&1; echo "status $?"
cksum old.png
echo "== recplot cut.rec cut.png"
recplot cut.rec cut.png 2>&1; echo "status $?"
ls -A
