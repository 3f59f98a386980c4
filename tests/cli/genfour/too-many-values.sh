# More values than a record of the family may hold: refused before OUT is
# created, with the usage line.
genfour x.rec lm=200 nlat=100
echo "status $?"
ls -A
