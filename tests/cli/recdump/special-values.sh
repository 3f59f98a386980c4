# A record holding a NaN and an infinity is shown as it is, not ended by a
# floating-point trap (recdump is no run of the chain).
unhex "$CLI_DATA/special-little.hex" > s.rec
recdump s.rec
recdump -v s.rec
