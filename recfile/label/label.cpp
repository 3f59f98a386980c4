// The record label: lengths and densities, setting words, listing lines.
#include "recfile/label.h"

#include <cstring>

#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"

namespace {

// Labels come from files, so the dimensions may be anything: the arithmetic
// on them wraps around instead of overflowing.
std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

// The kinds with rules of their own, as character words. Made on first use;
// making them also sets up the machine model that the lengths depend on.
struct Kinds {
  std::int64_t kfour, kspec, klabl, kchar;
};
const Kinds& kinds() {
  static const Kinds k{nc4to8("FOUR"), nc4to8("SPEC"), nc4to8("LABL"), nc4to8("CHAR")};
  return k;
}

// The first four bytes of a character word's memory image: its four
// characters on either byte order.
void put_chars(unitio::Line& line, std::int64_t word) {
  char c[sizeof word];
  std::memcpy(c, &word, sizeof word);
  line.text(std::string_view(c, 4));
}

}  // namespace

namespace {
// The label line and the LBLCHK status line for a density beyond 32; out of
// line, so that lblchk itself stays small.
[[noreturn, gnu::cold, gnu::noinline]] void unusable_density(std::span<const std::int64_t> ibuf) {
  unitio::Line line;
  line.text(" ");
  lblline(line, ibuf);
  unitio::write_line(unitio::kStdout, line.view());
  xit("LBLCHK", -1);
}
}  // namespace

void lblchk(std::int64_t& len, std::int64_t& nwds, std::int64_t& npack,
            std::span<const std::int64_t> ibuf) {
  const Kinds& k = kinds();
  const std::int64_t word8 = ibuf[kNpack];
  if (word8 < -32 || word8 > 32) unusable_density(ibuf);
  npack = word8 < 0 ? -word8 : word8;

  const std::int64_t kind = ibuf[kKind];
  nwds = wrap_mul(ibuf[kDim1], ibuf[kDim2]);
  if (kind == k.kfour || kind == k.kspec) nwds = wrap_mul(nwds, 2);
  if (kind == k.klabl) nwds = 10;

  const std::int64_t machine = machtyp.machine;
  const std::int64_t intsize = machtyp.intsize;
  if (npack == 0) {
    len = kind == k.kchar ? wrap_mul(wrap_add(nwds, 8), machine)
                          : wrap_add(wrap_mul(intsize, nwds), 8 * machine);
  } else if (npack == 1) {
    len = wrap_mul(wrap_add(nwds, 8), machine);
  } else {
    const Density& d = density_entry(npack);
    const std::int64_t lenwds = kind == k.kspec ? wrap_add(packed_words(wrap_add(nwds, -1), d), 11)
                                                : wrap_add(packed_words(nwds, d), 10);
    len = wrap_mul(lenwds, machine);
  }
}

void lblline(unitio::Line& line, std::span<const std::int64_t> ibuf) {
  put_chars(line, ibuf[kKind]);
  line.num(ibuf[kNstep], 10).blanks(2);
  put_chars(line, ibuf[kName]);
  for (std::size_t w = kLevel; w <= kNpack; ++w) line.num(ibuf[w], 6);
}

void setlab(std::span<std::int64_t> ibuf, std::int64_t i1, std::int64_t i2, std::int64_t i3,
            std::int64_t i4, std::int64_t i5, std::int64_t i6, std::int64_t i7, std::int64_t i8) {
  const std::int64_t values[kLabelWords] = {i1, i2, i3, i4, i5, i6, i7, i8};
  for (std::size_t w = 0; w < kLabelWords; ++w) {
    if (values[w] != -1) ibuf[w] = values[w];
  }
}

void prtline(unitio::Line& line, std::span<const std::int64_t> ibuf) {
  line.text(" ");
  put_chars(line, ibuf[kKind]);
  line.num(ibuf[kNstep], 10).blanks(2);
  put_chars(line, ibuf[kName]);
  line.num(ibuf[kLevel], 10);
  for (std::size_t w = kDim1; w <= kNpack; ++w) line.num(ibuf[w], 8);
}

void prtlab(std::span<const std::int64_t> ibuf) {
  unitio::Line line;
  prtline(line, ibuf);
  unitio::write_line(unitio::kStdout, line.view());
}
