# The field changing inside a set: the second set's middle record is of
# another field (GEOP among TEMP). The run ends at it, after the first
# set's cross-sections, with its label line and the name expected. Each
# record of these files is 176 bytes.
genfour temp.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
genfour geop.rec lm=2 nlat=3 nlev=3 sets=2 name=GEOP > /dev/null
{ head -c $((4 * 176)) temp.rec; dd if=geop.rec bs=176 skip=4 count=1 2> /dev/null
  tail -c +$((5 * 176 + 1)) temp.rec; } > mixed.rec
printf 'an earlier output\n' > zonl.rec
cksum mixed.rec zonl.rec
wavamp mixed.rec zonl.rec 2>&1
echo "status $?"
cksum mixed.rec zonl.rec
recdump zonl.rec
