# A set missing one level (levels 300 200 100 | 300 100 | 300 200 100): the
# run ends at the record that is not at its set's level, after the first
# set's cross-sections, with its label line and the level expected. No
# record is written under a level that is not its own (recdump shows what
# the output holds). Each record of this file is 176 bytes.
genfour four.rec lm=2 nlat=3 nlev=3 sets=3 > /dev/null
{ head -c $((4 * 176)) four.rec; tail -c +$((5 * 176 + 1)) four.rec; } > missing.rec
printf 'an earlier output\n' > zonl.rec
cksum missing.rec zonl.rec
wavamp missing.rec zonl.rec 2>&1
echo "status $?"
cksum missing.rec zonl.rec
recdump zonl.rec
