#!/bin/sh
# The library as a family program sees it: the project installed into a
# temporary prefix, recsel configured and built there with
# find_package(wavamp), and a one-file program built with the pkg-config
# file. recsel's output must be, byte for byte, the records its cards select,
# cut out of the input by the record sizes of the file format, for densities
# 0, 1 and 2 in both byte orders.
#   package_test.sh BUILDDIR SRCDIR CXX EXTRA_FLAGS WERROR
set -eu
build=$1 src=$2 cxx=$3 extra=$4 werror=$5
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$dir/prefix" > "$dir/install.log" || fail "cmake --install"
cmake -S "$src/examples/family" -B "$dir/recsel" -G Ninja -DCMAKE_PREFIX_PATH="$dir/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" -DRECSEL_WERROR="$werror" \
  > "$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; fail "configure recsel"; }
cmake --build "$dir/recsel" > "$dir/build.log" 2>&1 || { cat "$dir/build.log"; fail "build recsel"; }
PATH="$dir/recsel:$dir/prefix/bin:$PATH"
export PATH

# One card: kind, step, name, level in the columns of a label line.
card() { printf ' %-4s%10s  %-4s%10s\n' "$1" "$2" "$3" "$4"; }

# The input: 6 records of TEMP (steps 0 and 1, levels 300, 200, 100), then 3
# of VORT (step 0); 2 waves by 3 latitudes, 12 values a record.
# The cards select records (from 0): 6 7 8 | 3 4 5 | 1 4 | 0 to 8 | none.
picks="6 7 8 3 4 5 1 4 0 1 2 3 4 5 6 7 8"
cat > "$dir/listing.expected" <<'END'
0** recsel(in.rec,out.rec)
 CARD   1 | FOUR            VORT
 CARD   2 |              1
 CARD   3 |                 TEMP       200
 CARD   4 | FOUR       999  NEXT       999
 CARD   5 | ZONL        -1  -1          -1
0CARD   1      3  RECORD(S) SELECTED
 CARD   2      3  RECORD(S) SELECTED
 CARD   3      2  RECORD(S) SELECTED
 CARD   4      9  RECORD(S) SELECTED
 CARD   5      0  RECORD(S) SELECTED
0     17  RECORD(S) COPIED
0--------  END  RECSEL  ------------------------------------------------------------------------       0
END
for order in native big; do
  for npack in 0 1 2; do
    run="$dir/run-$order-$npack"
    mkdir "$run"
    cd "$run"
    genfour a.rec lm=2 nlat=3 nlev=3 sets=2 npack=$npack order=$order
    genfour b.rec lm=2 nlat=3 nlev=3 sets=1 npack=$npack order=$order name=VORT
    cat a.rec b.rec > in.rec
    # Label record 4 + 64 + 4 bytes; data record 4 + 8 words + 4: 12 words
    # unpacked, ceil(12 / 2) + 2 header words at density 2.
    words=12
    [ "$npack" -ge 2 ] && words=8
    size=$((72 + 8 + 8 * words))
    [ "$(wc -c < in.rec)" -eq $((9 * size)) ] || fail "$order $npack: genfour's file size"
    : > expected.rec
    for i in $picks; do
      dd if=in.rec bs=$size skip="$i" count=1 status=none >> expected.rec
    done
    {
      card FOUR "" VORT ""
      card "" 1 "" ""
      card "" "" TEMP 200
      card FOUR 999 NEXT 999
      card ZONL -1 -1 -1
      echo "*EOR"
      echo " the next program's card"
    } > Input_Cards
    convert=""
    [ "$order" = big ] && convert=big_endian
    GFORTRAN_CONVERT_UNIT=$convert recsel in.rec out.rec > listing 2>&1 \
      || fail "$order $npack: recsel status $?"
    diff -u "$dir/listing.expected" listing || fail "$order $npack: listing"
    cmp expected.rec out.rec || fail "$order $npack: copied records"
    [ "$(cat Input_Cards)" = "$(printf '%-80s' " the next program's card")" ] \
      || fail "$order $npack: the deck after recsel"
  done
done

# Malformed cards: refused with one line and code -1 (abort, 134) before any
# record is copied; no card at all is code -2.
cd "$dir/run-native-1"
while IFS='|' read -r text line code; do
  printf '%s\n' "$text" > bad.cards
  rm -f bad.rec
  st=0
  recsel in.rec bad.rec _ input=bad.cards > bad.listing 2>&1 || st=$?
  [ $st -eq 134 ] || fail "card '$text': status $st"
  grep -qxF -- "$line" bad.listing || { cat bad.listing; fail "card '$text': no line '$line'"; }
  grep -qF -- "$code" bad.listing || fail "card '$text': code"
  [ ! -s bad.rec ] || fail "card '$text': records copied"
done <<'END'
 FOUR         x  TEMP       200|0RECSEL: CARD   1: COLUMNS 6-15 (STEP) HOLD NO INTEGER|      -1
 FOUR         1  TEMP       2 0|0RECSEL: CARD   1: COLUMNS 22-31 (LEVEL) HOLD NO INTEGER|      -1
 FOUR         -  TEMP|0RECSEL: CARD   1: COLUMNS 6-15 (STEP) HOLD NO INTEGER|      -1
FOUR          1  TEMP       200|0RECSEL: CARD   1: COLUMN 1 IS NOT BLANK (KIND IN COLUMNS 2-5)|      -1
 FOUR          1 TEMP       200|0RECSEL: CARD   1: COLUMNS 16-17 ARE NOT BLANK (STEP IN 6-15, NAME IN 18-21)|      -1
 FOUR         1  TEMP        200|0RECSEL: CARD   1: COLUMN 32 IS NOT BLANK (LEVEL IN 22-31)|      -1
      |0RECSEL: CARD   1: BLANK CARD (-1 IN A FIELD SELECTS ANY RECORD)|      -1
END
: > none.cards
st=0
recsel in.rec none.rec _ input=none.cards > none.listing 2>&1 || st=$?
[ $st -eq 134 ] && grep -q ' -2$' none.listing \
  && grep -qxF '0RECSEL: NO CARD IN "none.cards" (THE FILE NAMED BY input=)' none.listing \
  || fail "no card: status $st"
# With no input=, the cards come from the job's deck, and the line says so.
rm -f Input_Cards
st=0
recsel in.rec none.rec > none.listing 2>&1 || st=$?
[ $st -eq 134 ] && grep -qxF '0RECSEL: NO CARD IN THE NEXT SECTION OF ./Input_Cards (input=CARDS NAMES A FILE OF CARDS INSTEAD)' none.listing \
  || { cat none.listing; fail "no card in the deck: status $st"; }
# A card file that never ends a line ends the run after a bounded read.
st=0
recsel in.rec none.rec _ input=/dev/zero > zero.listing 2>&1 || st=$?
[ $st -eq 2 ] && grep -qF 'runs on for 1048576 bytes without an end of line' zero.listing \
  || { cat zero.listing; fail "input=/dev/zero: status $st"; }

# An earlier output survives a run that ends before its first write: a
# refused card (134), a damaged input (2: the damaged record reported once,
# though each card searches the input again). A normal end that copies
# nothing leaves it empty: it holds this run's records only.
state() { cksum < "$1"; stat -c '%i %a' "$1"; }
cp in.rec keep.rec
chmod 640 keep.rec
before=$(state keep.rec)
printf ' FOUR         x\n' > bad.cards
st=0
recsel in.rec keep.rec _ input=bad.cards > keep.listing 2>&1 || st=$?
[ $st -eq 134 ] && [ "$(state keep.rec)" = "$before" ] || fail "refused card: $st, output changed"
head -c 500 in.rec > cut.rec  # 176 bytes a record: cut in the third
{ card FOUR "" VORT ""; card ZONL "" "" ""; } > vort.cards
st=0
recsel cut.rec keep.rec _ input=vort.cards > keep.listing 2> keep.err || st=$?
[ $st -eq 2 ] && [ "$(state keep.rec)" = "$before" ] || fail "cut input: $st, output changed"
[ "$(grep -c '^UNITIO: unit 1 ' keep.err)" -eq 1 ] || { cat keep.err; fail "cut input: reports"; }
tail -n 1 keep.err | grep -qxF 'UNITIO: the run ends with a failure status: a read failed (reported above)' \
  || fail "cut input: last line"
grep -q 'END  RECSEL' keep.listing && fail "cut input: a status line"
inode_mode=$(stat -c '%i %a' keep.rec)
card ZONL "" "" "" > zonl.cards
recsel in.rec keep.rec _ input=zonl.cards > keep.listing 2>&1 || fail "no record selected: $?"
[ ! -s keep.rec ] && [ "$(stat -c '%i %a' keep.rec)" = "$inode_mode" ] \
  || fail "no record selected: output not emptied in place"

# Record I/O is a target of its own under the codec: a program that only
# reads records links wavamp::recio alone (no codec), and counts them.
mkdir "$dir/count"
cat > "$dir/count/CMakeLists.txt" <<'END'
cmake_minimum_required(VERSION 3.20)
project(count LANGUAGES CXX)
find_package(wavamp 1.0 CONFIG REQUIRED)
add_executable(count count.cpp)
target_link_libraries(count PRIVATE wavamp::recio)
get_target_property(deps wavamp::recio INTERFACE_LINK_LIBRARIES)
if(deps MATCHES "packing")
  message(FATAL_ERROR "wavamp::recio depends on the codec: ${deps}")
endif()
END
cat > "$dir/count/count.cpp" <<'END'
// count FILE: the number of records of FILE, through the record reader.
#include <array>
#include <cstdint>
#include "jobenv/jclpnt.h"
#include "jobenv/line.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "recio/reader.h"
std::array<std::int64_t, 4096> ibuf;
int main(int argc, char** argv) {
  unitio::start_run(argc, argv);
  std::int64_t nf = 2;
  jclpnt(nf, 1, 6);
  std::int64_t n = 0;
  bool ok = true;
  for (recget(-1, -1, -1, 0, -1, ibuf, 4088, ok); ok; recget(1, -1, -1, 0, -1, ibuf, 4088, ok)) ++n;
  unitio::Line line;
  line.text("0").num(n, 6).text("  RECORD(S)");
  unitio::write_line(unitio::kStdout, line.view());
  xit("COUNT", 0);
}
END
cmake -S "$dir/count" -B "$dir/count/build" -G Ninja -DCMAKE_PREFIX_PATH="$dir/prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="$extra" > "$dir/count.log" 2>&1 \
  && cmake --build "$dir/count/build" >> "$dir/count.log" 2>&1 || { cat "$dir/count.log"; fail "wavamp::recio"; }
"$dir/count/build/count" "$dir/run-native-2/in.rec" | grep -qx '0     9  RECORD(S)' \
  || fail "a program on wavamp::recio alone"

# A one-file program with the pkg-config file alone.
PKG_CONFIG_PATH="$dir/prefix/lib/pkgconfig"
export PKG_CONFIG_PATH
pkg-config --modversion wavamp | grep -qx 1.0.0 || fail "pkg-config version"
# Every installed header compiles on its own flags (none includes a header
# that stays in the source tree); the generated version header is among them.
[ -f "$dir/prefix/include/wavamp/jobenv/version.h" ] || fail "jobenv/version.h not installed"
for h in "$dir"/prefix/include/wavamp/*/*.h; do
  echo "#include \"${h#"$dir"/prefix/include/wavamp/}\""
done > "$dir/headers.cpp"
# shellcheck disable=SC2046
"$cxx" -fsyntax-only $(pkg-config --cflags wavamp) "$dir/headers.cpp" || fail "installed headers"
# shellcheck disable=SC2046
"$cxx" $extra "$src/tests/family/firstval.cpp" $(pkg-config --cflags --libs wavamp) \
  -o "$dir/recsel/firstval" || fail "build with pkg-config"
cd "$dir/run-native-2"
# Values at density 2 are quantized: the first value of a record is within
# a millionth of genfour's (a/2) cos t, a = 1 + l/2 + s/4 + 1/12, t = 1 + l/10.
firstval a.rec > firstval.listing || fail "firstval status $?"
cat > firstval.expected <<'END'
0** firstval(a.rec)
 FOUR         0  TEMP       300       2       3       0       2    359097
 FOUR         0  TEMP       200       2       3       0       2    377456
 FOUR         0  TEMP       100       2       3       0       2    345519
 FOUR         1  TEMP       300       2       3       0       2    415796
 FOUR         1  TEMP       200       2       3       0       2    422751
 FOUR         1  TEMP       100       2       3       0       2    378957
0    6  RECORD(S)
0--------  END  FIRSTVAL------------------------------------------------------------------------       0
END
diff -u firstval.expected firstval.listing || fail "firstval listing"
echo "package, recsel and pkg-config: all checks passed"
