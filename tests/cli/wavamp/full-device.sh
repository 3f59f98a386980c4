# An output that cannot be written: the write is reported with unit, file,
# record and offset. Met only as the run ends (a small output), no status
# line follows the count line (status 2).
genfour f.rec > /dev/null
wavamp f.rec /dev/full 2>&1; echo "status $?"
wavamp f.rec /dev/full listing 2>&1; echo "status $?"
cat listing
# An output larger than the unit's buffer meets the failure while records
# are written: the record writer ends the run there (RECPUT, status 134),
# its star line on standard error as well, as the listing is a file.
genfour big.rec lm=64 nlat=96 nlev=4 sets=2 > /dev/null
wavamp big.rec /dev/full listing2 2>&1; echo "status $?"
cat listing2
