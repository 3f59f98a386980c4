# A listing file that cannot be opened is named with the open's error; a
# mistyped input is created empty, said on standard error, and the run ends
# with WAVAMP -1 (the abort's status 134); /dev/null as the output and the
# listing discards both.
genfour f.rec > /dev/null
wavamp f.rec z.rec nodir/log 2>&1; echo "status $?"
wavamp inx z.rec 2>&1; echo "status $?"
wavamp f.rec /dev/null output=/dev/null 2>&1; echo "status $?"
