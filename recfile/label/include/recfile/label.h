// The record label: its eight words, the density table, and the operations
// lblchk, setlab and prtlab (layout in docs/record-format.md).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace unitio {
class Line;
}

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

// Bits a value and values a 64-bit word for a packing density of magnitude
// 0 to 32 (either sign; lblchk rejects any other label before it gets here).
struct Density {
  std::int64_t nbits;    // 64 div max(npack, 1)
  std::int64_t npack32;  // 32 div nbits
  std::int64_t npack64;  // max(2 * npack32, 1)
  int shift;             // log2(npack64) when npack64 is a power of 2, else -1
};

namespace label_detail {
constexpr Density make_density(std::int64_t m) {
  Density d{};
  d.nbits = 64 / (m > 1 ? m : 1);
  d.npack32 = 32 / d.nbits;
  d.npack64 = 2 * d.npack32 > 1 ? 2 * d.npack32 : 1;
  d.shift = -1;
  for (int s = 0; s < 63; ++s) {
    if (d.npack64 == std::int64_t{1} << s) d.shift = s;
  }
  return d;
}
// Every density a label may hold, worked out once: the lengths are worked
// out for every record read and written, and divisions are slow.
inline constexpr auto kDensities = [] {
  std::array<Density, 33> t{};
  for (std::int64_t m = 0; m <= 32; ++m) t[static_cast<std::size_t>(m)] = make_density(m);
  return t;
}();
}  // namespace label_detail

// The entry of density magnitude m, 0 to 32 (as lblchk leaves npack).
inline const Density& density_entry(std::int64_t m) {
  return label_detail::kDensities[static_cast<std::size_t>(m)];
}

inline Density density(std::int64_t npack) {
  const std::int64_t m = npack < 0 ? -npack : npack;
  return m <= 32 ? label_detail::kDensities[static_cast<std::size_t>(m)]
                 : label_detail::make_density(m);
}

// ceil(n / d.npack64): the 64-bit words of n packed values. For any n (a
// count from a damaged label may be negative): below 1 it is n / npack64
// rounded toward zero. Runs for every record read and written, so the
// usual densities (npack64 of 1, 2, 4, 8, ...) take a shift, not a division.
inline std::int64_t packed_words(std::int64_t n, const Density& d) {
  if (n >= 0 && d.shift >= 0) {
    return (n >> d.shift) + ((n & (d.npack64 - 1)) != 0 ? 1 : 0);
  }
  return n / d.npack64 + (n % d.npack64 > 0 ? 1 : 0);
}

// From label words 1, 5, 6, 8 of ibuf: the record length `len` in integer
// words (label included), the number of values `nwds` and the density
// `npack` (magnitude of word 8). A density above 32 prints the label line
// (" " then lblline) and ends the run with xit("LBLCHK", -1). The dimensions
// are not checked: a product or length beyond 64 bits wraps around.
// `ibuf` holds at least the 8 label words.
void lblchk(std::int64_t& len, std::int64_t& nwds, std::int64_t& npack,
            std::span<const std::int64_t> ibuf);

// Appends the label words of ibuf to `line` as the 50 characters that follow
// column 1 of the label line of lblchk (and of the reader's "BUFFER IS TOO
// SMALL" line, whose column 1 is "0"): the first four characters of `kind`
// (4 columns), `nstep` (10), two blanks, the first four characters of `name`
// (4), then `level`, `dim1`, `dim2`, `extra` and word 8 with its sign (6
// columns each). Numbers are right-justified; one too wide is asterisks.
void lblline(unitio::Line& line, std::span<const std::int64_t> ibuf);

// Sets label word k to ik unless ik is -1.
void setlab(std::span<std::int64_t> ibuf, std::int64_t i1, std::int64_t i2, std::int64_t i3,
            std::int64_t i4, std::int64_t i5, std::int64_t i6, std::int64_t i7, std::int64_t i8);

// Writes label words 1 to 8 as one 63-column line to unit 6: a blank, `kind`
// (4 columns), `nstep` (10), two blanks, `name` (4), `level` (10), then
// `dim1`, `dim2`, `extra` and `npack` (8 columns each).
void prtlab(std::span<const std::int64_t> ibuf);
// Appends that same 63-column line to `line` (for tools that print more
// after the label).
void prtline(unitio::Line& line, std::span<const std::int64_t> ibuf);
