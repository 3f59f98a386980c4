// The view of a density-2 record that recup2 decodes through the width-32
// kernel (the 64-bit word model, a kind other than "SPEC"): where its words
// are, its bounds and step, how a value is taken from its word, and the
// wave-0 rule of a "FOUR" record. recup2 decodes such a record through it
// (density2_view, recpack.h), and a program that makes what it needs
// straight from a record's words (wavamp's amplitudes) takes the values the
// same way, so that the two cannot part.
//
// Value v (from 0) is the upper field of words[v / 2] when v is even, the
// lower one when odd (31 value bits each), decoded as
// packing::value_of(field, xmin, xmax, xscal, test). For a "FOUR" record
// of `row` coefficients a row (its dim1), the imaginary part of each row's
// first coefficient, the wave-number-0 term, is then cleared: it is
// decoded all the same (its decoding can overflow alone, and a caller that
// holds the traps must see it), then +0.
//
// The helpers have internal linkage, as in quantized.h: each file builds
// them with its own instruction set.
#pragma once

#include <cstdint>
#include <span>

#include "packing/quantized.h"

namespace packing {

struct Density2View {
  const std::int64_t* words = nullptr;
  std::int64_t count = 0;  // values, at least 1
  std::int64_t row = 0;    // "FOUR": coefficients a row (dim1, at least 1); 0 for other kinds
  double xmin = 0.0, xmax = 0.0, xscal = 0.0, test = 0.0;
};

namespace {

// Value v of the view.
inline double view_value(const Density2View& v, std::int64_t i) {
  const std::uint64_t w = static_cast<std::uint64_t>(v.words[i / 2]);
  return value_of(i % 2 == 0 ? upper_field32(w) : lower_field32(w), v.xmin, v.xmax, v.xscal,
                  v.test);
}

// The wave-0 rule: coefficient k (values 2k and 2k + 1) is the first of
// its row, whose imaginary part the decoding clears.
inline bool wave0_cleared(const Density2View& v, std::int64_t k) {
  return v.row > 0 && k % v.row == 0;
}

// Coefficient k of the view as recup2 leaves it: its real part, and its
// imaginary part, +0 under the wave-0 rule (decoded first all the same;
// the empty asm keeps the compiler from dropping that decoding). A caller
// that knows which coefficients begin their rows says so with `first`
// (wave0_cleared() of k), which keeps the test out of its loop.
struct Coefficient {
  double re, im;
};
inline Coefficient view_coefficient(const Density2View& v, std::int64_t k, bool first) {
  const std::uint64_t w = static_cast<std::uint64_t>(v.words[k]);
  const double re = value_of(upper_field32(w), v.xmin, v.xmax, v.xscal, v.test);
  double im = value_of(lower_field32(w), v.xmin, v.xmax, v.xscal, v.test);
  if (first) {
    asm volatile("" : "+m"(im));
    im = 0.0;
  }
  return {re, im};
}

}  // namespace

// The wave-0 rule on values already decoded, for every quantized density:
// value 2 * dim1 * r + 1 of a "FOUR" record of dim1 by dim2 coefficients
// set to 0 for each row r, as far as it lies among the first nwds values
// (dimensions that wrap around clear no more). Nothing when dim1 or dim2
// is below 1.
void clear_wave0(std::span<double> values, std::int64_t dim1, std::int64_t dim2, std::int64_t nwds);

}  // namespace packing
