// The view of a density-2 record that recup2 decodes through the width-32
// kernel (the 64-bit word model, a kind other than "SPEC"): where its words
// are, its bounds and step, how a value is taken from its word, and the
// wave-0 rule of a "FOUR" record. recup2 decodes such a record through it
// (density2_view, recpack.h), and a program that makes what it needs
// straight from a record's words (wavamp's amplitudes) takes the values and
// the rule the same way, so that the two cannot part.
//
// Value v (from 0) is the upper field of words[v / 2] when v is even, the
// lower one when odd (31 value bits each), decoded as
// packing::value_of(field, xmin, xmax, xscal, test): coefficient k is the
// pair of fields of words[k].
//
// The wave-0 rule: in a "FOUR" record of `row` coefficients a row (its
// dim1), the imaginary part of each row's first coefficient, the
// wave-number-0 term, is +0 once decoded. It is decoded all the same (its
// decoding can overflow alone, and a caller that holds the traps must see
// it). The rule has one form for each way of decoding, all here:
// view_row_first() for one coefficient, wave0_keep4() for four in a vector
// register, clear_wave0() for values already decoded (every quantized
// density, recup2).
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
  std::int64_t row = 0;    // "FOUR": coefficients a row (dim1, at least 1); 0: no wave-0 rule
  double xmin = 0.0, xmax = 0.0, xscal = 0.0, test = 0.0;
};

namespace {

// Coefficient k of the view as decoded, for a coefficient that does not
// begin a row.
struct Coefficient {
  double re, im;
};
inline Coefficient view_coefficient(const Density2View& v, std::int64_t k) {
  const std::uint64_t w = static_cast<std::uint64_t>(v.words[k]);
  return {value_of(upper_field32(w), v.xmin, v.xmax, v.xscal, v.test),
          value_of(lower_field32(w), v.xmin, v.xmax, v.xscal, v.test)};
}

// Coefficient k, the first of its row (k a multiple of v.row), as recup2
// leaves it: under the wave-0 rule its imaginary part +0, decoded first all
// the same (the empty asm keeps the compiler from dropping that decoding).
inline Coefficient view_row_first(const Density2View& v, std::int64_t k) {
  Coefficient c = view_coefficient(v, k);
  if (v.row > 0) {
    asm volatile("" : "+m"(c.im));
    c.im = 0.0;
  }
  return c;
}

// The wave-0 rule on the imaginary parts of four coefficients of a row
// from its first, in wave order, as lane masks: all ones in a lane whose
// value stays, 0 in the lane the rule clears (the value decoded before it
// is masked).
inline const std::int64_t* wave0_keep4(const Density2View& v) {
  alignas(32) static constexpr std::int64_t kRule[4] = {0, -1, -1, -1};
  alignas(32) static constexpr std::int64_t kNone[4] = {-1, -1, -1, -1};
  return v.row > 0 ? kRule : kNone;
}

}  // namespace

// The wave-0 rule on values already decoded, for every quantized density:
// value 2 * row * r + 1 of a "FOUR" record of `row` (dim1) by dim2
// coefficients set to 0 for each row r, as far as it lies among the first
// nwds values (dimensions that wrap around clear no more). Nothing when row
// or dim2 is below 1 (a row of 0: a kind without the rule).
void clear_wave0(std::span<double> values, std::int64_t row, std::int64_t dim2, std::int64_t nwds);

}  // namespace packing
