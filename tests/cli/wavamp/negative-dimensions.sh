# A first record with a negative dimension is refused (code -2) before
# anything is written, whatever the other dimension: a hand-made "FOUR"
# record labelled -2 x -3 holds the 12 values of 6 coefficients and passes
# the label check, but makes no field. An earlier output keeps its bytes.
four() {  # dim1 dim2: one "FOUR" record of 12 values (density 1) as hex
  printf '40000000 2020202052554f46 0000000000000000 20202020504d4554'
  printf ' 6400000000000000 %s %s 0000000000000000 0100000000000000 40000000' "$1" "$2"
  printf ' 60000000'
  i=0
  while [ $i -lt 12 ]; do printf ' 000000000000f03f'; i=$((i + 1)); done
  printf ' 60000000\n'
}
m2=feffffffffffffff m3=fdffffffffffffff p2=0200000000000000 p3=0300000000000000
z=0000000000000000
printf 'an earlier output\n' > zonl.rec
for dims in "$m2 $m3" "$m2 $p3" "$p2 $m3" "$m2 $z" "$z $m3"; do
  four $dims > f.hex
  unhex f.hex > f.rec
  wavamp f.rec zonl.rec 2>&1
  echo "status $?"
done
cat zonl.rec
