# --help comes before the byte-order setting is read.
GFORTRAN_CONVERT_UNIT=bogus wavamp --version
