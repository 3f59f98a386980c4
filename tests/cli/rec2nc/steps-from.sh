# --steps-from and the per-field options as a user slips with them. The
# cross-sections of a.rec take its steps (6, 12); a "FOUR" file that does
# not belong with them (another field, other levels, latitudes, waves, a
# set fewer) is named with what differs, status 1, and no file is
# written; a field that IN does not hold, named by --units or --attr,
# status 2; a unit that is no pressure is said to be so.
genfour a.rec spectrum=red lm=3 nlat=4 levels=850,500 sets=2 step0=6 dstep=6
wavamp a.rec za.rec > /dev/null
genfour u.rec spectrum=red lm=3 nlat=4 levels=850,500 sets=2 name=U
genfour l.rec spectrum=red lm=3 nlat=4 levels=850,500,200 sets=2
genfour n.rec spectrum=red lm=3 nlat=6 levels=850,500 sets=2
genfour w.rec spectrum=red lm=4 nlat=4 levels=850,500 sets=2
genfour s.rec spectrum=red lm=3 nlat=4 levels=850,500 sets=1
rec2nc --steps-from=a.rec za.rec z.nc
echo "status $?"
ncdump -v time z.nc | sed -n '/^data:/,$p'
rm z.nc
for f in u l n w s za; do
  rec2nc --steps-from=$f.rec za.rec z.nc
  echo "status $?"
done
rec2nc --steps-from=a.rec a.rec z.nc
echo "status $?"
rec2nc --steps-from=missing.rec za.rec z.nc
echo "status $?"
for o in --units=U:m --attr=U:long_name=wind --attr=TEMP_x:units=K --attr=TEMP:long_name \
    --attr=TEMP:_FillValue=0 --units=TEMP:K,:m; do
  rec2nc "$o" za.rec z.nc
  echo "status $?"
done
rec2nc --float --double za.rec z.nc
echo "status $?"
rec2nc --lev-units=m za.rec z.nc
echo "status $?"
ls
