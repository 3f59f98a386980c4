# A file-size limit (ulimit -f) that the output passes: the write fails
# with EFBIG and is reported (unit, file, record, offset), then the record
# writer's star status line (RECPUT -2, status 134), on standard error as
# well when the listing is a file; never a silent death by SIGXFSZ. The
# same in recsel.
genfour big.rec lm=64 nlat=96 nlev=4 sets=2 > /dev/null
printf ' FOUR        -1    -1        -1\n' > cards
(ulimit -f 40; exec wavamp big.rec out.rec) > said 2>&1
echo "status $?"
cat said
(ulimit -f 40; exec wavamp big.rec out.rec log) > said 2>&1
echo "status $?"
cat said log
(ulimit -f 40; exec recsel big.rec sel.rec input=cards) > said 2>&1
echo "status $?"
grep -v CARD said
