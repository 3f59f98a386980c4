# The usual slips, each named with its cause, status 2, nothing written:
# no --var, a wrong name (the fields are listed), the files swapped (the
# record file is no netCDF; the netCDF file is no record file), the input
# as the output, too many waves, a step length of no unit known; a record
# file of an earlier run stays.
cat > t.cdl <<'CDL'
netcdf t {
dimensions: lat = 2 ; lon = 4 ;
variables:
  double lat(lat) ; lat:units = "degrees_north" ;
  double lon(lon) ; lon:units = "degrees_east" ;
  double z(lat, lon) ;
data:
  lat = 45, -45 ; lon = 0, 90, 180, 270 ; z = 1, 2, 3, 4, 5, 6, 7, 8 ;
}
CDL
ncgen -o t.nc t.cdl
nc2four t.nc old.rec --var=z; echo "status $?"
cksum old.rec
for args in "t.nc old.rec" "t.nc old.rec --var=ta" "old.rec t.nc --var=z" \
    "t.nc t.nc --var=z" "t.nc old.rec --var=z --lm=4" "t.nc old.rec --var=lat" \
    "t.nc old.rec --var=z --step-length=6x"; do
  echo "== nc2four $args"
  nc2four $args > said 2>&1
  s=$?
  sed 's/^\(usage: nc2four IN.nc OUT.rec\).*/\1 .../' said
  echo "status $s"
  cksum old.rec
done
rm said
ls -A
