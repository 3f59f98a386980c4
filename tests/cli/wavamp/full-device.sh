# An output that cannot be written: the write is reported with unit, file,
# record and offset, and no status line follows the count line (status 2).
genfour f.rec > /dev/null
wavamp f.rec /dev/full 2>&1; echo "status $?"
wavamp f.rec /dev/full listing 2>&1; echo "status $?"
cat listing
