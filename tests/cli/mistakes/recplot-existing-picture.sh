# recplot never costs a file: every refused or failed run leaves the old
# picture and the record files with their bytes (cksum before and after),
# names its cause and ends with a failure status; nothing is left beside
# the picture.
genfour four.rec lm=2 nlat=4 nlev=2 sets=1
wavamp four.rec zonl.rec > /dev/null
genfour wide.rec lm=300 nlat=2 nlev=1 sets=1
wavamp wide.rec widez.rec > /dev/null
printf 'an older picture\n' > old.png
cp zonl.rec zonl.png
ln -s /dev/full full.png
cksum four.rec zonl.rec old.png zonl.png
for args in "old.png zonl.rec" "zonl.rec zonl.png" "zonl.png zonl.png" "-v zonl.rec old.png" \
    "zonl.rec old.png --help" "zonl.rec old.png --waves" "missing.rec old.png" "four.rec old.png --kind=ZONL" \
    "zonl.rec old.png --waves=9223372036854775800-9223372036854775807" \
    "zonl.rec old.png --waves=0-1 --size=200x200" "zonl.rec old.png --set=5" \
    "zonl.rec old.png --contours=0" "zonl.rec nodir/old.png" \
    "widez.rec old.png --waves=0-299" "zonl.rec old.png --range=3,1" "zonl.rec full.png"; do
  echo "== recplot $args"
  recplot $args > said 2>&1
  s=$?
  sed -n "1,2p;3,\$ { \$p }" said | cut -c1-100
  echo "status $s"
  cksum four.rec zonl.rec old.png zonl.png
done
rm said
ls -A
