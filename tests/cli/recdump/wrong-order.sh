# A file read in the other byte order than it was written in: by an option
# (the tool names the option to drop, nothing is read), or by the
# environment: the layer names the record, and the status is 1.
unhex "$CLI_DATA/zonl-big.hex" > big.rec
unhex "$CLI_DATA/zonl-little.hex" > little.rec
recdump -l big.rec 2>&1; echo "status $?"
recdump -b little.rec 2>&1; echo "status $?"
GFORTRAN_CONVERT_UNIT=native recdump big.rec 2>&1; echo "status $?"
