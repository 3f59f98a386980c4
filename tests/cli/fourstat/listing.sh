# fourstat's listing: the echo, the sets averaged, the records written
# (three fields, each wave by level), the status line; the output's
# labels (step = the wave). sets=1- leaves out the first set; with two
# inputs the co-spectrum (and, asked for, the quadrature spectrum). Of a
# file of two fields the first is taken, the other's records counted.
genfour four.rec lm=3 nlat=4 nlev=2 sets=4 > /dev/null
fourstat four.rec stat.rec; echo "status $?"
recdump -h stat.rec
fourstat four.rec late.rec sets=1-; echo "status $?"
genfour vort.rec lm=3 nlat=4 nlev=2 sets=4 name=VORT > /dev/null
fourstat four.rec vort.rec co.rec --cospectrum --quadrature; echo "status $?"
recdump -h co.rec | cut -c1-32 | uniq -c
cat four.rec vort.rec > both.rec
fourstat both.rec temp.rec; echo "status $?"
