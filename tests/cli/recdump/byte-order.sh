# The byte order: found from the first length field (both orders), named by
# -b or -l, or taken from GFORTRAN_CONVERT_UNIT; the first line says which.
# The known record of zonl-*.hex: values 1 and -0.5.
unhex "$CLI_DATA/zonl-little.hex" > little.rec
unhex "$CLI_DATA/zonl-big.hex" > big.rec
for args in little.rec big.rec "-l little.rec" "-b big.rec" "-b -b big.rec"; do
  echo "== recdump $args"
  recdump -v $args
done
echo "== GFORTRAN_CONVERT_UNIT=big_endian recdump big.rec"
GFORTRAN_CONVERT_UNIT=big_endian recdump big.rec
echo "== GFORTRAN_CONVERT_UNIT=big_endian:1 recdump big.rec"
GFORTRAN_CONVERT_UNIT=big_endian:1 recdump big.rec
echo "== GFORTRAN_CONVERT_UNIT= recdump big.rec (empty: as unset)"
GFORTRAN_CONVERT_UNIT= recdump big.rec
