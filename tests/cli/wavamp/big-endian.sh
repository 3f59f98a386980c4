# A big-endian job: one setting for genfour, wavamp and the reader; recdump
# finds the order by itself. FCOV: every wave gives the signed real part.
export GFORTRAN_CONVERT_UNIT=big_endian
genfour b.rec lm=2 nlat=3 nlev=1 sets=1 npack=2 name=FCOV
wavamp b.rec z.rec
unset GFORTRAN_CONVERT_UNIT
recdump b.rec
recdump z.rec
