# A named pipe whose writer has written everything and gone before recdump
# reads: the byte order is found from the pipe's own bytes, read once
# through one open (a second open would wait for ever for a new writer);
# the same through an unnamed pipe. Both byte orders.
genfour f.rec lm=1 nlat=2 nlev=1 sets=1
genfour b.rec lm=1 nlat=2 nlev=1 sets=1 order=big
mkfifo p
for f in f.rec b.rec; do
  cat $f > p &
  timeout 20 recdump -v p
  echo "status $?"
  wait
  cat $f | timeout 20 recdump -h /dev/stdin > said
  s=$?
  sed 's/^recdump [^:]*:/recdump STDIN:/' said
  echo "status $s"
done
