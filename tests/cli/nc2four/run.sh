# nc2four on a file made by ncgen: 4 columns from 90 E and the cyclic
# column, 3 rows north to south, 2 pressure levels in Pa, 2 times 6 hours
# apart; the field 250 + 10 l + a cos(lon - 90), a = 2 r + t on row r,
# time t. The records (levels in hPa, steps of 6 hours) follow the grid
# record; wavamp gives back the zonal means and the amplitudes a, and
# fourstat the ridge at 90 E.
cat > t.cdl <<'CDL'
netcdf t {
dimensions: time = UNLIMITED ; plev = 2 ; lat = 3 ; lon = 5 ;
variables:
  double time(time) ; time:units = "hours since 2000-01-01 00:00:00" ;
  double plev(plev) ; plev:units = "Pa" ;
  double lat(lat) ; lat:units = "degrees_north" ;
  double lon(lon) ; lon:units = "degrees_east" ;
  float t(time, plev, lat, lon) ;
data:
  time = 0, 6 ; plev = 85000, 50000 ; lat = 60, 0, -60 ;
  lon = 90, 180, 270, 360, 450 ;
  t = 252, 250, 248, 250, 252,
      254, 250, 246, 250, 254,
      256, 250, 244, 250, 256,
      262, 260, 258, 260, 262,
      264, 260, 256, 260, 264,
      266, 260, 254, 260, 266,
      253, 250, 247, 250, 253,
      255, 250, 245, 250, 255,
      257, 250, 243, 250, 257,
      263, 260, 257, 260, 263,
      265, 260, 255, 260, 265,
      267, 260, 253, 260, 267 ;
}
CDL
ncgen -o t.nc t.cdl
nc2four t.nc t.rec --var=t --lm=2 --step-length=6h; echo "status $?"
recdump t.rec | cut -c1-64
wavamp t.rec z.rec > /dev/null
recdump -v z.rec level=850
fourstat t.rec s.rec > /dev/null
recdump -v s.rec name=SPHA step=1
