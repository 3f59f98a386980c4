#!/bin/sh
# Two builds of wavamp on the same inputs: the output file, the listing, the
# standard error and the exit status of every run compared byte for byte,
# with WAVAMP_ISA unset, baseline and avx2.
#
#   sh bench/compare_builds.sh OLD_BINDIR NEW_BINDIR [CORPUS_DIR]
#
# OLD_BINDIR and NEW_BINDIR hold each build's wavamp (NEW_BINDIR's genfour
# makes the inputs). The reference build of a change is made outside the
# worktree, for example
#   git archive BASE | tar -x -C /tmp/base && cmake -S /tmp/base -B /tmp/base/build \
#     -G Ninja -DCMAKE_BUILD_TYPE=Release -DWAVAMP_TESTS=OFF && cmake --build /tmp/base/build
# CORPUS_DIR (default fuzz/corpus/wavamp beside this script) adds every file
# of a fuzz corpus as an input.
#
# Inputs: T63 (64 waves by 96 latitudes, 17 levels) at densities 0, 1 and
# 2, odd shapes at densities 1 and 2, densities 3 to 32 (those above 4 made
# here: genfour writes at most 4), "FCOV" and "TRIP", 193 and 194 latitudes,
# 100 and 101 levels, big-endian files read as such, inputs cut at many
# offsets, an empty input, and the hand-made invalid inputs whose runs are
# meant to differ (names beginning "invalid-", listed at the end).
#
# Each run happens in a directory of its own, by name through PATH (so that
# the listings echo "wavamp(in.rec,out.rec)" for both), with an earlier
# output in place, so that what a run leaves of it is compared too.
# Prints one line per difference and a summary; exit status 1 when a run
# differs otherwise than by the rules below or as an invalid input.
set -u
[ $# -ge 2 ] || { echo "usage: sh $0 OLD_BINDIR NEW_BINDIR [CORPUS_DIR]" >&2; exit 2; }
old=$(cd "$1" && pwd) || exit 2
new=$(cd "$2" && pwd) || exit 2
here=$(cd "$(dirname "$0")" && pwd)
corpus=${3:-$here/../fuzz/corpus/wavamp}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
in=$work/inputs
mkdir -p "$in"

gen() {  # name genfour-arguments...
  n=$1
  shift
  "$new/genfour" "$in/$n" "$@" > /dev/null || { echo "genfour $* failed" >&2; exit 2; }
}

# A file of "FOUR" records at a quantized density (any of 2 to 32), the
# fields' levels spread over the whole range, in the layout of the format:
# fields never cross a 32-bit half, the first in the upper half, the first
# of a half in its top bits.
packed() {  # name npack lm nlat nlev sets
  python3 - "$in/$1" "$2" "$3" "$4" "$5" "$6" <<'EOF'
import struct, sys
path, npack, lm, nlat, nlev, sets = sys.argv[1], *map(int, sys.argv[2:])
nbits = 64 // npack
per_half = 32 // nbits
per_word = max(2 * per_half, 1)
top = (1 << min(nbits, 31)) - 1
def frame(b): return struct.pack('<i', len(b)) + b + struct.pack('<i', len(b))
def word(s): return struct.unpack('<q', (s + '    ').encode()[::-1])[0]
out = bytearray()
seed = 12345
for s in range(sets):
    for l in range(nlev):
        n = 2 * lm * nlat
        levels = []
        for i in range(n):
            seed = (seed * 6364136223846793005 + 1442695040888963407) % (1 << 64)
            levels.append((seed >> 33) % (top + 1))
        words = [struct.unpack('<q', struct.pack('<d', -3.0 - l))[0],
                 struct.unpack('<q', struct.pack('<d', 5.0 + s))[0]]
        for w in range(0, n, per_word):
            v = 0
            for p in range(min(per_word, n - w)):
                half, q = (1, p) if p < per_half else (0, p - per_half)
                v |= levels[w + p] << (32 * half + (per_half - 1 - q) * nbits)
            words.append(struct.unpack('<q', struct.pack('<Q', v))[0])
        label = [word('FOUR'), s, word('TEMP'), 100 * (nlev - l), lm, nlat, 0, npack]
        out += frame(struct.pack('<8q', *label)) + frame(struct.pack('<%dq' % len(words), *words))
open(path, 'wb').write(out)
EOF
}


# The valid inputs.
for d in 0 1 2; do gen t63-d$d lm=64 nlat=96 nlev=17 sets=3 npack=$d; done
for shape in "1 1" "2 3" "5 7" "13 3" "3 13" "17 9" "4 4" "1 193" "31 5"; do
  set -- $shape
  for d in 1 2; do gen "shape-$1x$2-d$d" lm=$1 nlat=$2 nlev=3 sets=2 npack=$d; done
done
for d in 3 4; do gen "dens-$d" lm=9 nlat=11 nlev=4 sets=2 npack=$d; done
for d in 3 4 5 6 7 8 9 10 11 12 13 16 17 21 22 32; do packed "dens-$d-byhand" $d 9 11 4 2; done
for name in FCOV TRIP; do
  for d in 1 2; do gen "$name-d$d" lm=6 nlat=10 nlev=3 sets=2 npack=$d name=$name; done
done
for nlat in 193 194; do gen "lat-$nlat" lm=3 nlat=$nlat nlev=2 sets=2; done
for nlev in 100 101; do gen "lev-$nlev" lm=2 nlat=3 nlev=$nlev sets=2; done
for d in 1 2; do gen "big-d$d" lm=7 nlat=9 nlev=3 sets=2 npack=$d order=big; done
: > "$in/empty"
# Cuts: inside the first label, inside a data record, just after a label,
# at a record boundary inside the first set, after the first set, inside
# the last set.
for d in 1 2; do
  f=$in/t63-d$d
  rec=$((72 + 8 + 8 * (d == 1 ? 12288 : 6146)))  # bytes of one record, both frames
  for c in 3 40 72 80 5000 $((rec - 1)) $((rec + 40)) $((17 * rec)) $((17 * rec + 100)) \
    $((20 * rec)) $((20 * rec + 7)) $((51 * rec - 1)); do
    head -c $c "$f" > "$in/cut-d$d-$c"
  done
done
if [ -d "$corpus" ]; then
  for f in "$corpus"/*; do [ -f "$f" ] && cp "$f" "$in/corpus-$(basename "$f")"; done
fi

# The invalid inputs whose runs are meant to differ. A "ZONL" file (the
# output of a run) given as the input; "FOUR" records of levels 300 200 100
# | 300 100 | 300 200 100 (a missing level) and of a field changing inside a
# set; an input with only a "LABL" record; 101 levels (the refusal names
# its cause now).
"$new/genfour" "$work/f.rec" lm=2 nlat=3 nlev=1 sets=1 > /dev/null
(cd "$work" && PATH=$new:/usr/bin:/bin wavamp f.rec "$in/invalid-zonl-input" > /dev/null 2>&1)
gen lev3 lm=2 nlat=3 nlev=3 sets=3
python3 - "$in/lev3" "$in/invalid-missing-level" "$in/invalid-field-change" <<'EOF'
import struct, sys
data = open(sys.argv[1], 'rb').read()
recs, i = [], 0
while i < len(data):
    start = i
    for _ in range(2):
        n = struct.unpack('<i', data[i:i + 4])[0]
        i += 8 + n
    recs.append(bytearray(data[start:i]))
open(sys.argv[2], 'wb').write(b''.join(recs[:4] + recs[5:]))
recs[4][4 + 16:4 + 24] = b'    POEG'   # the name word of the set's second record
open(sys.argv[3], 'wb').write(b''.join(recs))
EOF
rm -f "$in/lev3"
gen invalid-lev-101 lm=2 nlat=3 nlev=101 sets=1
rm -f "$in/lev-101"
python3 - "$in/invalid-labl-only" <<'EOF'
import struct, sys
def frame(b): return struct.pack('<i', len(b)) + b + struct.pack('<i', len(b))
def word(s): return struct.unpack('<q', (s + '    ').encode()[::-1])[0]
label = struct.pack('<8q', word('LABL'), 0, word('TEXT'), 0, 10, 1, 0, 1)
open(sys.argv[1], 'wb').write(frame(label) + frame(struct.pack('<10q', *[word('ABCD')] * 10)))
EOF

# One run: the input copied in, an earlier output beside it.
run_one() {  # bindir input isa dir
  mkdir -p "$4"
  cp "$2" "$4/in.rec"
  printf 'an earlier output\n' > "$4/out.rec"
  case $(basename "$2") in big-*) conv=big_endian ;; *) conv= ;; esac
  (
    cd "$4" || exit 99
    ulimit -c 0
    if [ "$3" = unset ]; then unset WAVAMP_ISA; else WAVAMP_ISA=$3; export WAVAMP_ISA; fi
    if [ -n "$conv" ]; then GFORTRAN_CONVERT_UNIT=$conv; export GFORTRAN_CONVERT_UNIT
    else unset GFORTRAN_CONVERT_UNIT; fi
    PATH="$1:/usr/bin:/bin" LC_ALL=C exec wavamp in.rec out.rec > listing 2> stderr < /dev/null
  )
  echo $? > "$4/status"
}

# The differences the mending of unsafe behaviour brought, each found by
# its own rule, so that nothing else passes for one:
#   kept    the old build cut the output at binding time; the new one keeps
#           an earlier output when the run ends before its first write
#           (old output empty, new output the earlier bytes, a failure
#           status);
#   cause   the new build adds lines of its own on standard error ("WAVAMP:
#           ..."), naming the cause of a refusal or the records of a set
#           left out at a clean end inside it;
#   read-failed  a read that failed ends the run with status 2 (the
#           unit I/O layer's change; the conditions where it is tested);
#   not-four  an input whose first data record is not "FOUR" is refused
#           (status 134, the line naming the record) where the old build
#           read the "FOUR" records after it.
kept_output() {  # old-dir new-dir
  [ ! -s "$1/out.rec" ] && [ "$(cat "$2/out.rec")" = "an earlier output" ] &&
    [ "$(cat "$2/status")" != 0 ]
}
added_cause() {  # old-dir new-dir
  grep -v '^WAVAMP: ' "$2/stderr" | cmp -s - "$1/stderr" && ! cmp -s "$1/stderr" "$2/stderr"
}

runs=0 same=0 intended=0 ruled=0 unexpected=0
for f in "$in"/*; do
  name=$(basename "$f")
  for isa in unset baseline avx2; do
    run_one "$old" "$f" $isa "$work/old" 2> /dev/null
    run_one "$new" "$f" $isa "$work/new" 2> /dev/null
    runs=$((runs + 1))
    what="" rules=""
    for part in out.rec listing stderr status; do
      cmp -s "$work/old/$part" "$work/new/$part" && continue
      if [ $part = out.rec ] && kept_output "$work/old" "$work/new"; then
        rules="$rules kept"
      elif [ $part = stderr ] && added_cause "$work/old" "$work/new"; then
        rules="$rules cause"
      else
        what="$what $part"
      fi
    done
    # A read that failed (a record cut short, a damaged frame) ends the
    # run with status 2 now, where the old build went on (a normal end, or
    # a refusal or a trap at what it read after): the listing a prefix of
    # the old one (the status line, and after a failure in the level scan
    # the count line, left out), the output the same or, when the level
    # scan failed, the earlier output kept, nothing on standard error but
    # the unit I/O layer's reports and wavamp's lines.
    if [ -n "$what" ] && [ "$(cat "$work/new/status")" = 2 ] &&
      grep -qx 'UNITIO: the run ends with a failure status: a read failed (reported above)' \
        "$work/new/stderr" &&
      head -c "$(wc -c < "$work/new/listing")" "$work/old/listing" | cmp -s - "$work/new/listing" &&
      { cmp -s "$work/old/out.rec" "$work/new/out.rec" ||
        [ "$(cat "$work/new/out.rec")" = "an earlier output" ]; } &&
      ! grep -v -e '^UNITIO: ' -e '^WAVAMP: ' "$work/new/stderr" | grep -q .; then
      rules="$rules read-failed" what=""
    fi
    # An input whose first data record is not "FOUR" (a corpus file that
    # begins with a "SPEC" record) is refused now, before any write.
    if [ -n "$what" ] && grep -q 'record, not "FOUR"$' "$work/new/stderr" &&
      [ "$(cat "$work/new/status")" = 134 ]; then
      rules="$rules not-four" what=""
    fi
    if [ -z "$what$rules" ]; then
      same=$((same + 1))
    elif [ -z "$what" ]; then
      ruled=$((ruled + 1))
      echo "differs by rule:$rules: $name ($isa)"
    else
      case $name in
        invalid-*) intended=$((intended + 1)); echo "differs as meant: $name ($isa):$what$rules" ;;
        *) unexpected=$((unexpected + 1)); echo "DIFFERS: $name ($isa):$what$rules" ;;
      esac
    fi
    rm -rf "$work/old" "$work/new"
  done
done
echo "$runs runs of $(ls "$in" | wc -l) inputs: $same the same, $ruled different by the rules above only," \
  "$intended invalid inputs different as meant, $unexpected different otherwise"
[ $unexpected -eq 0 ]
