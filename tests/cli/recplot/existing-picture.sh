# recplot never costs a file: every refused or failed run leaves the old
# picture and the record files with their bytes (cksum before and after),
# names its cause and ends with a failure status; nothing is left beside
# the picture. A file that is not a picture (notes.pdf holding "hello") or
# is read-only is refused before anything is read; --force replaces the
# first.
genfour four.rec lm=2 nlat=4 nlev=2 sets=1
wavamp four.rec zonl.rec > /dev/null
genfour wide.rec lm=300 nlat=2 nlev=1 sets=1
wavamp wide.rec widez.rec > /dev/null
recplot zonl.rec old.png --waves=0 > /dev/null
printf 'hello\n' > notes.pdf
cp old.png ro.png
chmod 444 ro.png
cp zonl.rec zonl.png
ln -s /dev/full full.png
cksum four.rec zonl.rec old.png zonl.png notes.pdf ro.png
for args in "old.png zonl.rec" "zonl.rec zonl.png" "zonl.png zonl.png" "-v zonl.rec old.png" \
    "zonl.rec old.png --help" "zonl.rec old.png --waves" "missing.rec old.png" "four.rec old.png --kind=ZONL" \
    "zonl.rec old.png --waves=9223372036854775800-9223372036854775807" \
    "zonl.rec old.png --waves=0-1 --size=200x200" "zonl.rec old.png --set=5" \
    "zonl.rec old.png --contours=0" "zonl.rec nodir/old.png" \
    "widez.rec old.png --waves=0-299" "zonl.rec old.png --range=3,1" "zonl.rec full.png" "zonl.rec notes.pdf" \
    "missing.rec notes.pdf" "zonl.rec ro.png" "zonl.rec x.png level=500"; do
  echo "== recplot $args"
  recplot $args > said 2>&1
  s=$?
  sed -n "1,2p;3,\$ { \$p }" said | cut -c1-100
  echo "status $s"
  cksum four.rec zonl.rec old.png zonl.png notes.pdf ro.png
done
rm said
echo "== recplot --force zonl.rec notes.pdf"
recplot --force zonl.rec notes.pdf | tail -1
head -c 5 notes.pdf; echo
ls -A
