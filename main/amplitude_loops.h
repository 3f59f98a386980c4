// The amplitudes as plain loops, which the compiler vectorizes:
// amplitudes_baseline.cpp builds them for the baseline x86-64 vector
// instructions, amplitudes_avx2.cpp for AVX2 (the row, and the waves and
// latitudes beyond its last whole tile). Internal linkage throughout, so
// that each file keeps its own copy, built with its instruction set (a
// copy shared between the files would be one chosen by the linker).
#pragma once

#include <cmath>
#include <cstdint>

#include "packing/density2.h"

namespace {

// re * re + im * im, and when both squares are NaNs, the one of im * im:
// the NaN of a sum of two NaNs is whichever operand the instruction takes
// first, and the compiler may put either first (IEEE addition commutes
// otherwise), so the choice is made here, the same in every set.
inline double sum_of_squares(double re, double im) {
  const double ii = im * im;
  const double sum = re * re + ii;
  return ii != ii ? ii : sum;
}

// Twice the modulus of a coefficient, in this order: s = sqrt(re * re +
// im * im), then s + s.
inline double twice_modulus(double re, double im) {
  const double s = std::sqrt(sum_of_squares(re, im));
  return s + s;
}

inline void row_loop(const double* __restrict c, std::int64_t stride, std::int64_t nlat,
                     double* __restrict g) {
  for (std::int64_t j = 0; j < nlat; ++j) g[j] = twice_modulus(c[j * stride], c[j * stride + 1]);
}

// A real of level l's field: from its values, or from the words of its
// density-1 record as read, whose bits are the values' (the copy of the
// bits is the only way the words are read as reals).
inline double real_at(const double* p, std::int64_t i) { return p[i]; }
inline double real_at(const std::int64_t* p, std::int64_t i) {
  return __builtin_bit_cast(double, p[i]);
}

// Latitudes j to j + count - 1 of level l, waves `from` to `to` - 1,
// into the rows of a group of waves that starts at wave m0; with wave 0
// among them, its real parts into first. fl: the field's values (double)
// or the words of its density-1 record (std::int64_t).
template <typename Field>
inline void waves_part(const Field* __restrict fl, std::int64_t lm, std::int64_t nlat,
                       std::int64_t m0, std::int64_t nlev, std::int64_t l, double* __restrict out,
                       double* __restrict first, std::int64_t j, std::int64_t count,
                       std::int64_t from, std::int64_t to) {
  const std::int64_t row = nlev * (nlat + 1);
  for (std::int64_t k = j; k < j + count; ++k) {
    const Field* c = fl + 2 * k * lm;
    double* o = out + l * (nlat + 1) + k;
    if (from == 0 && to > 0) first[k] = real_at(c, 0);
    for (std::int64_t m = from; m < to; ++m) {
      o[(m - m0) * row] = twice_modulus(real_at(c, 2 * m), real_at(c, 2 * m + 1));
    }
  }
}

template <typename Field>
inline void waves_loop(const Field* __restrict fl, std::int64_t lm, std::int64_t nlat,
                       std::int64_t m0, std::int64_t count, std::int64_t nlev, std::int64_t l,
                       double* __restrict out, double* __restrict first) {
  waves_part(fl, lm, nlat, m0, nlev, l, out, first, 0, nlat, m0, m0 + count);
}

// The same from a density-2 record's view, its values and its wave-0 rule
// taken as the codec takes them (view_row_first for wave 0, whose
// amplitude is then that of its real part and +0, view_coefficient for
// the others): wave 0's real part to first. The view's rows are the
// field's (w.row = lm, which the caller sees to), so the coefficients of
// wave 0 are those that begin the view's rows.
inline void waves32_part(const packing::Density2View& w, std::int64_t lm, std::int64_t nlat,
                         std::int64_t m0, std::int64_t nlev, std::int64_t l, double* __restrict out,
                         double* __restrict first, std::int64_t j, std::int64_t count,
                         std::int64_t from, std::int64_t to) {
  const std::int64_t row = nlev * (nlat + 1);
  for (std::int64_t k = j; k < j + count; ++k) {
    double* o = out + l * (nlat + 1) + k;
    std::int64_t m = from;
    if (m == 0 && m < to) {
      const packing::Coefficient c = packing::view_row_first(w, k * lm);
      first[k] = c.re;
      o[0] = twice_modulus(c.re, c.im);  // from = 0, so m0 = 0
      m = 1;
    }
    for (; m < to; ++m) {
      const packing::Coefficient c = packing::view_coefficient(w, k * lm + m);
      o[(m - m0) * row] = twice_modulus(c.re, c.im);
    }
  }
}

inline void waves32_loop(const packing::Density2View& w, std::int64_t lm, std::int64_t nlat,
                         std::int64_t m0, std::int64_t count, std::int64_t nlev, std::int64_t l,
                         double* __restrict out, double* __restrict first) {
  waves32_part(w, lm, nlat, m0, nlev, l, out, first, 0, nlat, m0, m0 + count);
}

}  // namespace
