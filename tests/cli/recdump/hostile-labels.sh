# Labels that cannot be true (a negative dimension, a product that wraps in
# 64 bits, more values than the file holds, an unknown density) are named on
# standard error and left out, never trusted: no crash, no buffer sized from
# them, status 1; the good records around them are shown, a name holding a
# terminal escape shown escaped. The file is read, never changed.
unhex "$CLI_DATA/hostile-labels-little.hex" > h.rec
cksum h.rec
recdump h.rec 2>&1
echo "status $?"
recdump -h kind=ZONL h.rec 2>&1
echo "status $?"
cksum h.rec
