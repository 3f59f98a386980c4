# needs: nc2four wavamp
# The cross-sections of nc2four's records carry no grid record (wavamp
# copies no text record); with --steps-from their file takes the "FOUR"
# file's: the netCDF file's own latitudes (3 rows north to south, not the
# Gaussian ones of the default), its levels in hPa as pressure, and its
# times, 6 hours a step, as a CF time; the listing says so. An option goes
# before the record (--lev-units, the time options), but --lat, which the
# record makes of no effect, as for a record in the input itself. The
# netCDF file in place of the "FOUR" file is named as such, status 2.
ncgen -o t.nc "$CLI_DATA/grid-t.cdl"
nc2four t.nc t.rec --var=t --step-length=6h > /dev/null
wavamp t.rec z.rec > /dev/null
rec2nc z.rec z.nc --steps-from=t.rec
echo "status $?"
ncdump z.nc | sed -n '/^\tdouble time/,/^\tint wave/p;/^\tdouble lat(/,/comment/p;/^\t[a-z]* lev(/,/units/p;/^data:/,/^ lat =/p' |
  grep -v ':_\|wave\|^$'
rec2nc z.rec z2.nc --steps-from=t.rec --lat=regular --lev-units=m --time-units="days since 2000-01-01" --step-length=0.25
echo "status $?"
ncdump -v time,lat z2.nc | sed -n '/^data:/,$p' | grep -v '^$'
rec2nc z.rec z3.nc --steps-from=t.nc
echo "status $?"
ls z3.nc
