# Every value of a record at densities 0, 1, 2, 4 (genfour) and 16 (a
# hand-made record whose values are 0, 5, 10, 15), in both byte orders. At
# densities 0 and 1 the values are exactly genfour's; at 2 and above they
# are quantized (the first imaginary part of each row cleared).
for order in native big; do
  for npack in 0 1 2 4; do
    genfour --force f.rec lm=2 nlat=1 nlev=1 sets=1 npack=$npack order=$order
    recdump -v f.rec
  done
done
unhex "$CLI_DATA/dens16-little.hex" > d16l.rec
unhex "$CLI_DATA/dens16-big.hex" > d16b.rec
recdump -v d16l.rec
recdump -v d16b.rec
