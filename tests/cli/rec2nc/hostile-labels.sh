# Labels that cannot be true (a negative dimension, a product that wraps in
# 64 bits, more values than the file holds, an unknown density): rec2nc
# names each and leaves it out (status 1), writes the two good records (one
# of a field named with a terminal escape, whose netCDF name is v__2J_amp),
# and keeps the input's bytes. A file whose every record is left out (its first two) gives
# no netCDF file at all, as a file without records does.
unhex "$CLI_DATA/hostile-labels-little.hex" > h.rec
cksum h.rec
rec2nc h.rec h.nc 2>&1
echo "status $?"
ncdump -v TEMP_amp h.nc | sed -n '/^data:/,$p'
cksum h.rec
head -c 192 h.rec > bad.rec
rec2nc bad.rec bad.nc 2>&1
echo "status $?"
ls -A
