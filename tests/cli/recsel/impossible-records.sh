# recsel copies each selected record whole and exactly, or not at all: a
# label with a negative dimension or a value count beyond 64 bits, and a
# data record longer or shorter than its label says, are each named in the
# listing and not copied; the counts say how many were copied and how many
# not, and the run ends with a star status line (RECSEL -4, status 134).
# The output holds exactly the two sound records, byte for byte.
label() {  # step dim1 dim2: a "FOUR" label record of TEMP at level 100, density 1
  printf '40000000 2020202052554f46 %s 20202020504d4554 6400000000000000' "$1"
  printf ' %s %s 0000000000000000 0100000000000000 40000000\n' "$2" "$3"
}
data() {  # words: a data record of that many words of 1.0
  printf '%08x' $(($1 * 8)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'
  i=0
  while [ $i -lt "$1" ]; do printf ' 000000000000f03f'; i=$((i + 1)); done
  printf ' '
  printf '%08x\n' $(($1 * 8)) | sed 's/\(..\)\(..\)\(..\)\(..\)/\4\3\2\1/'
}
s0=0000000000000000 s1=0100000000000000 s2=0200000000000000
p2=0200000000000000 p3=0300000000000000 m2=feffffffffffffff big=0000000000010000
{ label $s0 $p2 $p3; data 12; } > good0.hex
{ label $s1 $m2 $p3; data 12; } > negative.hex
{ label $s1 $big $big; data 12; } > overflow.hex
{ label $s1 $p2 $p3; data 13; } > longer.hex
{ label $s1 $p2 $p3; data 10; } > shorter.hex
{ label $s2 $p2 $p3; data 12; } > good2.hex
for f in good0 negative overflow longer shorter good2; do unhex $f.hex > $f.rec; done
cat good0.rec negative.rec overflow.rec longer.rec shorter.rec good2.rec > in.rec
cat good0.rec good2.rec > sound.rec
printf ' FOUR        -1    -1        -1\n' > cards
recsel in.rec out.rec input=cards 2>&1
echo "status $?"
cmp out.rec sound.rec && echo "out.rec holds the two sound records exactly"
