# Command lines the binding refuses, each with one line on standard error
# naming the cause, its code under JCLPNT and status 134, before any file is
# created: a fourth argument (-2), the same file twice, by name or through
# a link (-4), a standard-input binding (-5).
genfour f.rec lm=1 nlat=2 nlev=1 sets=1
ln -s f.rec link.rec
for args in "a b c d" "a b c d e" "f.rec f.rec" "f.rec link.rec" "input=x out"; do
  echo "== wavamp $args"
  wavamp $args 2>&1
  echo "status $?"
done
ls
