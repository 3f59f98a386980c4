# The listing file is appended to, run after run, and a run never writes
# its listing into a record file (here the input, under another name:
# refused before anything is opened, status 2), nor into a file named
# after an option ("--help" is answered, not opened).
genfour four.rec lm=2 nlat=3 nlev=3 sets=2 > /dev/null
wavamp four.rec zonl.rec log
wavamp four.rec zonl2.rec log
cat log
cksum four.rec
wavamp four.rec zonl.rec ./four.rec 2>&1
echo "status $?"
cksum four.rec
wavamp four.rec zonl.rec --help > /dev/null
echo "status $?"
ls
