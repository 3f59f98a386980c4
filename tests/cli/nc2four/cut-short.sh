# A netCDF file cut short (a copy or a download not finished) is refused
# before anything is written, with the sizes: netCDF-C would read zeros past
# the end of a classic file, so nc2four measures it against its header. The
# file below takes 428 bytes in the classic format, by hand: a header of
# 252 (magic and record count 8, three dimensions 44, no global attribute 8,
# the variable list 8, lat 72, lon 68, z 44), lat's 16 bytes of data, lon's
# 32, and z's two records of 64; 12 more in the 64-bit-offset format, whose
# offsets take 8 bytes. Each format whole is read; each cut by 8 bytes (the
# last value) is refused, status 2, and the record file of an earlier run
# stays as it was. A netCDF-4 file cut short is refused by HDF5 itself, and
# one cut inside its classic header by netCDF-C.
cat > t.cdl <<'CDL'
netcdf t {
dimensions: time = UNLIMITED ; lat = 2 ; lon = 4 ;
variables:
  double lat(lat) ; lat:units = "degrees_north" ;
  double lon(lon) ; lon:units = "degrees_east" ;
  double z(time, lat, lon) ;
data:
  lat = 45, -45 ; lon = 0, 90, 180, 270 ;
  z = 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16 ;
}
CDL
ncgen -o t.nc t.cdl
nc2four t.nc old.rec --var=z > /dev/null
cksum old.rec
for k in classic "64-bit offset" cdf5 netCDF-4; do
  echo "== $k"
  ncgen -k "$k" -o t.nc t.cdl
  wc -c < t.nc
  nc2four t.nc whole.rec --var=z
  echo "status $?"
  truncate -s -8 t.nc
  nc2four t.nc old.rec --var=z 2>&1
  echo "status $?"
  cksum old.rec
done
echo "== cut in the header"
ncgen -k classic -o t.nc t.cdl
truncate -s 100 t.nc
nc2four t.nc old.rec --var=z 2>&1
echo "status $?"
cksum old.rec
rm whole.rec
ls -A
