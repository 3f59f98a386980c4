# needs: nc2four wavamp
# recplot on the cross-sections of nc2four's records, which carry no grid
# record: with --steps-from the "FOUR" file's gives the latitudes (3 rows
# north to south), the levels in hPa (pressure by value) and the dates of
# the sets, 6 hours a step, and the listing says so; --lev-units goes
# before the record. The netCDF file in place of the "FOUR" file is named
# as such, status 2, and no picture is written.
ncgen -o t.nc "$CLI_DATA/grid-t.cdl"
nc2four t.nc t.rec --var=t --step-length=6h > /dev/null
wavamp t.rec z.rec > /dev/null
recplot z.rec z.png --steps-from=t.rec --set=1 --waves=1
echo "status $?"
recplot z.rec z2.png --steps-from=t.rec --set=1 --waves=1 --lev-units=mbar
echo "status $?"
recplot z.rec z3.png --steps-from=t.nc 2>&1
echo "status $?"
ls
