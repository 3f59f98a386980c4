# Inputs that end cleanly at a record boundary inside a set (a copy stopped
# early): the complete sets are written, the run ends normally, and one line
# on standard error says how many records of the last set were left out.
# A cut inside the first set leaves fewer levels: the level scan sees only
# the records there are (1 record: one level). Each record of this file is
# 176 bytes; a set is 3 records.
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
for records in 1 4 5 6; do
  head -c $((records * 176)) four.rec > cut.rec
  printf 'an earlier output\n' > zonl.rec
  echo "== $records records"
  wavamp cut.rec zonl.rec 2>&1
  echo "status $?"
  wc -c < zonl.rec
done
