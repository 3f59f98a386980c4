# Label names that netCDF names cannot hold as they are: "LABL" records
# named A-B and A.B both become LABL_A_B and keep apart (the second
# LABL_A_B_2), neither replacing the other; a field named with a terminal
# escape is named escaped in the refusal of its record of other dimensions
# (status 1). The input keeps its bytes.
unhex "$CLI_DATA/rec2nc-names-little.hex" > n.rec
cksum n.rec
rec2nc n.rec n.nc 2>&1
echo "status $?"
ncdump -h n.nc | grep -E "LABL|_3J|dimensions|lat ="
cksum n.rec
