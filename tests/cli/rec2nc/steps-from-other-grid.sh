# needs: nc2four wavamp
# A "FOUR" file with a grid record given to --steps-from for cross-sections
# it was not made from (4 latitudes here, 3 there): the refusal names what
# differs, alone, with no note on latitudes of that record that do not fit
# rows it was never meant for; status 1 and no file.
ncgen -o t.nc "$CLI_DATA/grid-t.cdl"
nc2four t.nc t.rec --var=t --step-length=6h > /dev/null
genfour g.rec lm=2 nlat=4 levels=850,500 sets=2 name=T > /dev/null
wavamp g.rec z.rec > /dev/null
rec2nc z.rec z.nc --steps-from=t.rec 2>&1
echo "status $?"
ls
