# Names of any length the system takes: an output and an input whose paths
# pass 1,024 bytes, and one near the system's 4,095, are written and read.
# A temporary file's name holds only plain characters, also where a link's
# target holds "%" or a newline. File names reach messages escaped: no
# control byte of a name goes to the terminal (the listing's echo keeps
# the name as given).
d=$(printf 'd%.0s' $(seq 1 200))
long=.
i=0
while [ $i -lt 6 ]; do long=$long/$d; i=$((i + 1)); done
mkdir -p "$long"
echo "== genfour and recdump, a path of $(printf '%s/out.rec' "$long" | wc -c) bytes"
genfour "$long/out.rec" lm=1 nlat=2 nlev=1 sets=1; echo "status $?"
recdump "$long/out.rec" 2>&1 | head -n 1 | sed "s|$long|<long>|"
longer=$long
while [ $i -lt 19 ]; do longer=$longer/$d; i=$((i + 1)); done
mkdir -p "$longer"
echo "== genfour, a path of $(printf '%s/o.rec' "$longer" | wc -c) bytes"
genfour "$longer/o.rec" lm=1 nlat=2 nlev=1 sets=1; echo "status $?"
wc -c < "$longer/o.rec"
rm -rf ./d*
echo "== a link to \"a%nb<newline>c.rec\", 32 KiB at most"
target=$(printf 'a%%nb\nc.rec')
ln -s "$target" link.rec
(ulimit -f 64; exec genfour link.rec lm=64 nlat=96 nlev=17) > said 2>&1
echo "status $?"
sed 's/genfour-[^"]*/genfour-XXXXXX/' said
ls -A
rm said
echo "== wavamp on a name with an escape sequence and a newline: standard error"
odd=$(printf 'in\033[31m\nred')
wavamp "$odd" out.rec 2>&1 >/dev/null
echo "== the listing (a file here, not a terminal)"
wavamp "$odd" out.rec 2>/dev/null | od -An -c | head -n 2
