# needs: nc2four wavamp
# The cross-sections of nc2four's records carry no grid record (wavamp
# copies no text record); with --steps-from their file takes the "FOUR"
# file's: the netCDF file's own latitudes (3 rows north to south, not the
# Gaussian ones of the default), its levels in hPa as pressure, and its
# times, 6 hours a step, as a CF time; the listing says so. An option goes
# before the record (--lev-units, the time options), but --lat, which the
# record makes of no effect, as for a record in the input itself.
cat > t.cdl <<'CDL'
netcdf t {
dimensions: time = UNLIMITED ; plev = 2 ; lat = 3 ; lon = 4 ;
variables:
  double time(time) ; time:units = "hours since 2000-01-01 00:00:00" ;
  double plev(plev) ; plev:units = "Pa" ;
  double lat(lat) ; lat:units = "degrees_north" ;
  double lon(lon) ; lon:units = "degrees_east" ;
  float t(time, plev, lat, lon) ;
data:
  time = 6, 12 ; plev = 85000, 50000 ; lat = 60, 0, -60 ;
  lon = 0, 90, 180, 270 ;
  t = 251, 250, 249, 250,  252, 250, 248, 250,  253, 250, 247, 250,
      261, 260, 259, 260,  262, 260, 258, 260,  263, 260, 257, 260,
      252, 250, 248, 250,  253, 250, 247, 250,  254, 250, 246, 250,
      262, 260, 258, 260,  263, 260, 257, 260,  264, 260, 256, 260 ;
}
CDL
ncgen -o t.nc t.cdl
nc2four t.nc t.rec --var=t --step-length=6h > /dev/null
wavamp t.rec z.rec > /dev/null
rec2nc z.rec z.nc --steps-from=t.rec
echo "status $?"
ncdump z.nc | sed -n '/^\tdouble time/,/^\tint wave/p;/^\tdouble lat(/,/comment/p;/^\t[a-z]* lev(/,/units/p;/^data:/,/^ lat =/p' |
  grep -v ':_\|wave\|^$'
rec2nc z.rec z2.nc --steps-from=t.rec --lat=regular --lev-units=m --time-units="days since 2000-01-01" --step-length=0.25
echo "status $?"
ncdump -v time,lat z2.nc | sed -n '/^data:/,$p' | grep -v '^$'
