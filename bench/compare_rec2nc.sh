#!/bin/sh
# Two builds of rec2nc on the same inputs and options: the exit status, the
# standard output and error, and the netCDF file (ncdump -s, which shows
# the values, types, attributes, chunks and compression, less the
# `history` attribute and the file's name) compared.
#
#   sh bench/compare_rec2nc.sh OLD_BINDIR NEW_BINDIR
#
# NEW_BINDIR's genfour and wavamp make the inputs: "FOUR" and "ZONL" files
# at densities 0 to 2, in either byte order, of one and of several sets and
# fields (one after the other and set by set), a set cut short, a file cut
# inside a record, and the options that change the definitions (--double,
# -f nc4c, --time-units, --time-start, -z). Prints one line per difference
# and a summary; exit status 1 when any run differs.
set -u
[ $# -eq 2 ] || { echo "usage: sh $0 OLD_BINDIR NEW_BINDIR" >&2; exit 2; }
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
work=$(mktemp -d "${TMPDIR:-/tmp}/compare-rec2nc.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 2

g() { "$new/genfour" "$@" > /dev/null; }
for d in 0 1 2; do
  g f$d.rec lm=5 nlat=8 nlev=3 sets=4 npack=$d
  "$new/wavamp" f$d.rec z$d.rec > /dev/null
done
g big.rec lm=5 nlat=8 nlev=3 sets=3 order=big
g one.rec lm=5 nlat=8 nlev=3 sets=1
"$new/wavamp" one.rec zone.rec > /dev/null
g t63.rec lm=64 nlat=96 nlev=17 sets=3
"$new/wavamp" t63.rec zt63.rec > /dev/null
cat f1.rec f2.rec > mixed.rec          # densities 1 then 2, steps again from 0
cat z1.rec zone.rec > zmixed.rec       # a ZONL file, then one set more
head -c 9000 f1.rec > cut.rec          # cut inside a record
head -c "$(($(stat -c %s z1.rec) - 520))" z1.rec > zshort.rec  # the last set short
cp z1.rec zbefore.rec
cat zbefore.rec z0.rec > ztwo.rec      # a second file's sets after the first's

# with K BIN IN OUT: BIN's rec2nc with the K-th set of options.
kinds=7
with() {
  k=$1 bin=$2
  shift 2
  case $k in
    1) "$bin/rec2nc" "$@" ;;
    2) "$bin/rec2nc" -z 0 "$@" ;;
    3) "$bin/rec2nc" --double "$@" ;;
    4) "$bin/rec2nc" -f nc4c "$@" ;;
    5) "$bin/rec2nc" --time-units="hours since 2000-01-01" --step-length=6 "$@" ;;
    6) "$bin/rec2nc" --time-start=0.5 "$@" ;;
    7) "$bin/rec2nc" --time-start=10 -z 0 "$@" ;;
  esac
}

n=0 same=0
for in in f0 f1 f2 z0 z1 z2 big one zone t63 zt63 mixed zmixed cut zshort ztwo; do
  k=1
  while [ $k -le $kinds ]; do
    n=$((n + 1))
    for b in old new; do
      eval "bin=\$$b"
      rm -f $b.nc
      with $k "$bin" $in.rec $b.nc > $b.out 2>&1
      echo "status $?" >> $b.out
      sed -i "s/$b\.nc/OUT.nc/g" $b.out
      if [ -f $b.nc ]; then
        ncdump -s $b.nc | sed -e 1d -e '/:history = /d' > $b.cdl
      else
        echo "(no file)" > $b.cdl
      fi
    done
    if cmp -s old.out new.out && cmp -s old.cdl new.cdl; then
      same=$((same + 1))
    else
      echo "DIFFERENT: options $k, $in.rec"
      diff old.out new.out | head -5
      diff old.cdl new.cdl | head -5
    fi
    k=$((k + 1))
  done
done
echo "$n runs: $same the same, $((n - same)) different"
[ "$same" -eq "$n" ]
