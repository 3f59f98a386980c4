# The listing is appended only to a text file: a record file named for it
# (an earlier output, by "output=" or in third place) would fail every
# later read with a text line after its records, and a run has one
# listing. Both are refused before any file is opened or created (status
# 2, the usage line): every file keeps its bytes, inode and mode, and no
# file appears. A text listing is still appended to, and an empty file or
# one too short for a length field is taken as text.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
wavamp four.rec zonl.rec > /dev/null
cp zonl.rec zz.rec
genfour big.rec lm=2 nlat=3 nlev=1 sets=1 order=big > /dev/null
stat -c '%n %i %a' four.rec zonl.rec zz.rec big.rec > inodes.then
cksum four.rec zz.rec big.rec
for args in "four.rec output=zz.rec" "four.rec o.rec zz.rec" "four.rec o.rec output=zz.rec" \
  "four.rec o.rec big.rec" "four.rec output=x.log o.rec" "four.rec output=x.log output=y.log" \
  "output=x.log four.rec o.rec"; do
  echo "== wavamp $args"
  wavamp $args 2>&1
  echo "status $?"
done
echo "== recsel four.rec o.rec zz.rec input=cards"
recsel four.rec o.rec zz.rec input=cards 2>&1
echo "status $?"
cksum four.rec zz.rec big.rec
stat -c '%n %i %a' four.rec zonl.rec zz.rec big.rec | cmp -s inodes.then - &&
  echo "inodes and modes as before"
rm inodes.then
ls
printf 'abc' > short.log
: > empty.log
wavamp four.rec o.rec short.log
wavamp four.rec o2.rec output=empty.log
echo "status $?"
cat short.log empty.log
