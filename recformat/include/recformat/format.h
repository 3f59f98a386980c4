// The record format: the eight words of a label, the packing densities and
// the layout of nbits-bit fields in a 64-bit word, the record length of a
// label, the places of the label words in a label record of either word
// model, the layout of a packed data section, and the character words of the
// kinds with rules of their own. Constants and layouts only: nothing here
// reads, writes or prints (the operations on labels are in recformat/label.h;
// the drawing is in docs/record-format.md).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "jobenv/host.h"

// Every name of the format is in recformat::, as callers write them
// (recformat::kKind, recformat::Density), so that a program's own names
// (an option kKind, a local density) never meet them.
namespace recformat {

// Positions of the label words in the record buffer (0-based array index).
enum LabelWord : std::size_t {
  kKind = 0,   // character word: record kind ("FOUR", "ZONL", ...)
  kNstep = 1,  // step number
  kName = 2,   // character word: variable name
  kLevel = 3,  // level
  kDim1 = 4,   // values per row
  kDim2 = 5,   // rows
  kExtra = 6,  // kind-specific word
  kNpack = 7,  // packing density; its magnitude 0 to 32 selects the layout
};
inline constexpr std::size_t kLabelWords = 8;

// Bits a value and values a 64-bit word, for a packing density or for a
// width of bit fields. Fields never cross a 32-bit half: a half holds
// npack32 of them, a word twice that. Densities 0 and 1 store one unquantized
// 64-bit value a word.
struct Density {
  std::int64_t nbits;    // 64 div max(npack, 1); for a width, the width
  std::int64_t npack32;  // 32 div nbits
  std::int64_t npack64;  // max(2 * npack32, 1)
  int shift;             // log2(npack64) when npack64 is a power of 2, else -1
};

constexpr int log2_or_minus1(std::int64_t n) {
  for (int s = 0; s < 63; ++s) {
    if (n == std::int64_t{1} << s) return s;
  }
  return -1;
}

// The layout of nbits-bit fields: nbits 1 to 32, and 64 for one value a word
// (a width of 0 holds no fields).
constexpr Density make_width(std::int64_t nbits) {
  Density d{};
  d.nbits = nbits;
  d.npack32 = nbits >= 1 ? 32 / nbits : 0;
  d.npack64 = 2 * d.npack32 > 1 ? 2 * d.npack32 : 1;
  d.shift = log2_or_minus1(d.npack64);
  return d;
}

// The bits a value of density magnitude m (any m >= 0).
constexpr std::int64_t density_bits(std::int64_t m) { return 64 / (m > 1 ? m : 1); }

// Every width of bit fields, by nbits (row 0 is no width: no fields). The
// codec's counts of words come from here: they are taken for every record,
// and divisions are slow.
inline constexpr auto kWidths = [] {
  std::array<Density, 33> t{};
  t[0] = Density{0, 0, 0, -1};
  for (std::int64_t nbits = 1; nbits <= 32; ++nbits) {
    t[static_cast<std::size_t>(nbits)] = make_width(nbits);
  }
  return t;
}();

// Every density a label may hold, by magnitude: its row of the widths, or
// for 0 and 1 the one value a word.
inline constexpr auto kDensities = [] {
  std::array<Density, 33> t{};
  for (std::int64_t m = 0; m <= 32; ++m) {
    const std::int64_t nbits = density_bits(m);
    t[static_cast<std::size_t>(m)] =
        nbits <= 32 ? kWidths[static_cast<std::size_t>(nbits)] : make_width(nbits);
  }
  return t;
}();

// The worked values of the format: density 2 is 32 bits a value and 2
// values a word, density 3 packs no more than 2, densities 11 and 12 pack 12
// values a word, density 32 is 2 bits a value and 32 a word.
constexpr bool density_row(std::int64_t lo, std::int64_t hi, std::int64_t nbits,
                           std::int64_t npack64) {
  for (std::int64_t m = lo; m <= hi; ++m) {
    const Density& d = kDensities[static_cast<std::size_t>(m)];
    if (d.nbits != nbits || d.npack64 != npack64) return false;
  }
  return true;
}
static_assert(density_row(0, 1, 64, 1) && density_row(2, 2, 32, 2) && density_row(3, 3, 21, 2) &&
              density_row(4, 4, 16, 4) && density_row(5, 5, 12, 4) && density_row(6, 6, 10, 6) &&
              density_row(7, 7, 9, 6) && density_row(8, 8, 8, 8) && density_row(9, 9, 7, 8) &&
              density_row(10, 10, 6, 10) && density_row(11, 12, 5, 12) &&
              density_row(13, 16, 4, 16) && density_row(17, 21, 3, 20) &&
              density_row(22, 32, 2, 32));
static_assert(kDensities[0].npack32 == 0 && kDensities[2].npack32 == 1 &&
              kDensities[4].npack32 == 2 && kDensities[32].npack32 == 16);
static_assert(kDensities[2].shift == 1 && kDensities[4].shift == 2 && kDensities[1].shift == 0 &&
              kDensities[6].shift == -1 && kDensities[32].shift == 5);
static_assert(kWidths[1].npack64 == 64 && kWidths[1].shift == 6 && kWidths[20].npack64 == 2 &&
              kWidths[17].npack32 == 1 && kWidths[11].npack32 == 2);

// The row of density magnitude m, 0 to 32 (as lblchk leaves npack).
constexpr const Density& density_entry(std::int64_t m) {
  return kDensities[static_cast<std::size_t>(m)];
}

// The row of a density of either sign, any magnitude.
constexpr Density density(std::int64_t npack) {
  const std::int64_t m = npack < 0 ? -npack : npack;
  return m <= 32 ? kDensities[static_cast<std::size_t>(m)] : make_width(density_bits(m));
}

// ceil(n / d.npack64): the 64-bit words of n packed values. For any n (a
// count from a damaged label may be negative): below 1 it is n / npack64
// rounded toward zero. Runs for every record read and written, so the
// usual densities (npack64 of 1, 2, 4, 8, ...) take a shift, not a division.
constexpr std::int64_t packed_words(std::int64_t n, const Density& d) {
  if (n >= 0 && d.shift >= 0) {
    return (n >> d.shift) + ((n & (d.npack64 - 1)) != 0 ? 1 : 0);
  }
  return n / d.npack64 + (n % d.npack64 > 0 ? 1 : 0);
}

// The character word of a name as it lies in memory: its four characters
// (blank-padded, or cut to four), then four blanks. It is the word nc4to8
// makes, compared as a whole integer.
constexpr std::int64_t char_word(std::string_view four) {
  std::uint64_t w = 0;
  for (std::size_t i = 0; i < 8; ++i) {
    const char c = i < 4 && i < four.size() ? four[i] : ' ';
    const std::uint64_t byte = static_cast<unsigned char>(c);
    w |= byte << (8 * (host::kLittleEndian ? i : 7 - i));
  }
  return static_cast<std::int64_t>(w);
}
static_assert(char_word("FOUR") == (host::kLittleEndian ? 0x2020202052554F46 : 0x464F555220202020));
static_assert(char_word("AB") == char_word("AB  ") && char_word("ZONLX") == char_word("ZONL"));

// The kinds with rules of their own.
inline constexpr std::int64_t kFour = char_word("FOUR");  // complex values, row by row
inline constexpr std::int64_t kSpec = char_word("SPEC");  // complex values, the first apart
inline constexpr std::int64_t kLabl = char_word("LABL");  // 10 words of characters
inline constexpr std::int64_t kChar = char_word("CHAR");  // words of characters

// A kind whose data are characters ("LABL", "CHAR"): byte-reversed like a
// character word on a little-endian host, copied rather than converted at
// density 1, passed over by the level scan.
constexpr bool is_char_kind(std::int64_t kind) { return kind == kLabl || kind == kChar; }

// Labels come from files, so the dimensions may be anything: the arithmetic
// on them wraps around instead of overflowing.
constexpr std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
constexpr std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The number of values `nwds` of a label: dim1 x dim2, twice that for the
// complex kinds, always 10 for "LABL".
constexpr std::int64_t value_count(std::int64_t kind, std::int64_t dim1, std::int64_t dim2) {
  if (kind == kLabl) return 10;
  const std::int64_t n = wrap_mul(dim1, dim2);
  return kind == kFour || kind == kSpec ? wrap_mul(n, 2) : n;
}

// The record length `len` in integer words, label included, of a record of
// `nwds` values at density magnitude `npack` (0 to 32), with `machine`
// integer words a file word and `intsize` a real. The packed forms hold the
// label, the 2 header words of the data section (3 for "SPEC", whose first
// value is kept apart) and the packed words.
constexpr std::int64_t record_length(std::int64_t kind, std::int64_t nwds, std::int64_t npack,
                                     std::int64_t machine, std::int64_t intsize) {
  if (npack == 0) {
    return kind == kChar ? wrap_mul(wrap_add(nwds, 8), machine)
                         : wrap_add(wrap_mul(intsize, nwds), 8 * machine);
  }
  if (npack == 1) return wrap_mul(wrap_add(nwds, 8), machine);
  const Density& d = density_entry(npack);
  const std::int64_t words = kind == kSpec ? wrap_add(packed_words(wrap_add(nwds, -1), d), 11)
                                           : wrap_add(packed_words(nwds, d), 10);
  return wrap_mul(words, machine);
}
// A "ZONL" record of 193 values at density 2; a "FOUR" record of 64 waves by
// 96 latitudes at density 1; "FOUR" 3 x 2 at density 2; "SPEC" 10 x 1 at
// density 4; a "LABL" record at density 1, whatever its dimensions.
static_assert(record_length(char_word("ZONL"), 193, 2, 1, 1) == 107);
static_assert(value_count(kFour, 64, 96) == 12288 && record_length(kFour, 12288, 1, 1, 1) == 12296);
static_assert(value_count(kFour, 3, 2) == 12 && record_length(kFour, 12, 2, 1, 1) == 16);
static_assert(value_count(kSpec, 10, 1) == 20 && record_length(kSpec, 20, 4, 1, 1) == 16);
static_assert(value_count(kLabl, 7, 7) == 10 && record_length(kLabl, 10, 1, 1, 1) == 18);
static_assert(record_length(kChar, 5, 0, 2, 2) == 26 && record_length(kFour, 5, 0, 2, 2) == 26 &&
              record_length(kFour, 5, 0, 2, 1) == 21);

// The label record: 8 label words in the 64-bit word model (machine 1),
// sixteen 32-bit halves in the 32-bit one (machine 2), each word in the
// second half of its pair except kind and name, which come first with four
// blanks after them. kLabelPos[machine - 1][i] is the element of the label
// record that holds label word i.
constexpr std::int64_t label_record_words(std::int64_t machine) {
  return static_cast<std::int64_t>(kLabelWords) * machine;
}
inline constexpr std::size_t kLabelPos[2][kLabelWords] = {
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 3, 4, 7, 9, 11, 13, 15},
};
static_assert(kLabelPos[1][kKind] == 0 && kLabelPos[1][kNstep] == 3 && kLabelPos[1][kName] == 4 &&
              kLabelPos[1][kLevel] == 7 && kLabelPos[1][kNpack] == 15);

// The data section: from element kData of the record buffer on. Densities 0
// and 1 hold the values one a file word (their bits as they are, or 64-bit
// IEEE words; character kinds as they are at both). Densities 2 and above
// hold header file words, xmin, xmax and for "SPEC" its first value exactly
// (as IEEE words), then the other values quantized to nbits-bit fields.
inline constexpr std::size_t kData = kLabelWords;
inline constexpr std::int64_t kXminWord = 0;   // header file word of xmin
inline constexpr std::int64_t kXmaxWord = 1;   // of xmax
inline constexpr std::int64_t kFirstWord = 2;  // of the first value of "SPEC"
constexpr std::int64_t header_words(bool is_spec) { return is_spec ? 3 : 2; }

// The layout of a data section, from the label's kind, nwds and density
// magnitude, in the elements of `machine` integer words a file word.
struct DataLayout {
  bool is_spec;        // "SPEC": the first value apart
  std::int64_t count;  // values copied (densities 0, 1) or quantized
  std::int64_t first;  // index in the values of the first copied or quantized one
  std::int64_t words;  // elements of the data section read or written
};
// nwds below 0 is no values; a packed section still has its header.
constexpr DataLayout data_layout(std::int64_t kind, std::int64_t nwds, std::int64_t npack,
                                 std::int64_t machine) {
  DataLayout l{};
  l.is_spec = kind == kSpec;
  if (npack <= 1) {
    l.count = nwds > 0 ? nwds : 0;
    l.words = l.count;
    return l;
  }
  l.first = l.is_spec ? 1 : 0;
  l.count = l.is_spec ? (nwds >= 1 ? nwds - 1 : 0) : (nwds > 0 ? nwds : 0);
  l.words = (header_words(l.is_spec) + packed_words(l.count, density_entry(npack))) * machine;
  return l;
}
// The data section of a record is the record length less the label.
static_assert(data_layout(kSpec, 20, 4, 1).words + 8 == record_length(kSpec, 20, 4, 1, 1));
static_assert(data_layout(kFour, 12, 2, 1).words == 8 && data_layout(kFour, 12, 2, 2).words == 16);
static_assert(data_layout(kSpec, 0, 2, 1).words == 3 && data_layout(kFour, -4, 2, 1).words == 2);

}  // namespace recformat
