// The machine model of the run, character words and byte reversal.
#include "jobenv/machtyp.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "jobenv/host.h"
#include "jobenv/unitio.h"

Machtyp machtyp;

namespace {

// The types of the word model: an integer word, a real, and the 64-bit IEEE
// double of a file word.
using IntegerWord = std::int64_t;
using Real = double;
using FileReal = double;

// sqrt(2) as a 64-bit IEEE double.
constexpr std::uint64_t kSqrt2Bits = 0x3FF6A09E667F3BCDull;

// Puts `value` into the storage of one integer word and takes it out again
// as a `T`. Equal to `value` exactly when an integer word is as wide as a T:
// a narrower word keeps only part of the bytes.
template <class T>
T through_integer_word(T value) {
  IntegerWord word = 0;
  T back{};
  const std::size_t n = std::min(sizeof word, sizeof value);
  std::memcpy(&word, &value, n);
  std::memcpy(&back, &word, n);
  return back;
}

// Saved state of nc4to8, set up on its first call and kept for the process.
struct Nc4to8State {
  std::int64_t iflag = 0;       // -99 once set up
  int iordr[4] = {0, 0, 0, 0};  // character positions (1 to 4), shift order
  std::int64_t kstrt = 0;       // first half of the loop over the halves
  std::int64_t kfnsh = 0;       // last half
  std::int64_t kincr = 0;       // step
};
Nc4to8State nc4to8_state;

constexpr char kCblank[4] = {' ', ' ', ' ', ' '};

void nc4to8_setup(Nc4to8State& s) {
  machtyp.machine = me32o64(0);
  machtyp.intsize = inteflt(0);
  const std::int64_t halves = (machtyp.machine == 1 && machtyp.intsize == 1) ? 2 : 1;
  if (lendian()) {
    const int order[4] = {4, 3, 2, 1};
    std::copy(order, order + 4, s.iordr);
    s.kstrt = halves;
    s.kfnsh = 1;
    s.kincr = -1;
  } else {
    const int order[4] = {1, 2, 3, 4};
    std::copy(order, order + 4, s.iordr);
    s.kstrt = 1;
    s.kfnsh = halves;
    s.kincr = 1;
  }
  s.iflag = -99;
}

}  // namespace

bool lendian() { return host::kLittleEndian; }

std::int64_t me32o64(std::int64_t /*idummy*/) {
  // A 64-bit file word's real held in one integer word.
  const FileReal value = std::bit_cast<FileReal>(kSqrt2Bits);
  return through_integer_word(value) == value ? 1 : 2;
}

std::int64_t inteflt(std::int64_t /*idummy*/) {
  // A real of the program held in one integer word.
  const Real value = static_cast<Real>(std::bit_cast<FileReal>(kSqrt2Bits));
  return through_integer_word(value) == value ? 1 : 2;
}

std::int64_t nc4to8(std::string_view cho4) {
  Nc4to8State& s = nc4to8_state;
  if (s.iflag != -99) nc4to8_setup(s);

  // Half 1: the name, blank-padded or cut to four characters; half 2: blanks.
  char name[4] = {' ', ' ', ' ', ' '};
  std::copy_n(cho4.data(), std::min<std::size_t>(cho4.size(), 4), name);
  const char* half[2] = {name, kCblank};

  std::uint64_t word = 0;
  for (std::int64_t k = s.kstrt; k != s.kfnsh + s.kincr; k += s.kincr) {
    const char* h = half[k - 1];
    for (int i = 0; i < 4; ++i) {
      word = (word << 8) | static_cast<unsigned char>(h[s.iordr[i] - 1]);
    }
  }
  return static_cast<std::int64_t>(word);
}

void reverse(std::int64_t& ix, std::int64_t nbytes) {
  const std::uint64_t u = static_cast<std::uint64_t>(ix);
  if (nbytes == 8) {
    ix = static_cast<std::int64_t>(host::bswap64(u));
  } else if (nbytes == 4) {
    ix = static_cast<std::int64_t>(host::bswap32(static_cast<std::uint32_t>(u & 0xFFFFFFFFu)));
  } else {
    unitio::fail_run("REVERSE CALLED WITH INVALID NBYTES");
  }
}

Realtyp realtyp = {
    static_cast<std::int64_t>(8 * sizeof(Real)),
    std::bit_cast<std::uint64_t>(static_cast<Real>(std::bit_cast<FileReal>(kSqrt2Bits)))};
