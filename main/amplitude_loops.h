// The amplitudes as plain loops, which the compiler vectorizes:
// amplitudes_baseline.cpp builds them for the baseline x86-64 vector
// instructions, amplitudes_avx2.cpp for AVX2 (the row, and the waves and
// latitudes beyond its last whole tile). Internal linkage throughout, so
// that each file keeps its own copy, built with its instruction set (a
// copy shared between the files would be one chosen by the linker).
#pragma once

#include <cmath>
#include <cstdint>

#include "packing/quantized.h"
#include "packing/recpack.h"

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

// Latitudes j to j + count - 1 of level l, waves `from` to `to` - 1,
// into the rows of a group of waves that starts at wave m0; with wave 0
// among them, its real parts into first.
inline void waves_part(const double* __restrict fl, std::int64_t lm, std::int64_t nlat,
                       std::int64_t m0, std::int64_t nlev, std::int64_t l, double* __restrict out,
                       double* __restrict first, std::int64_t j, std::int64_t count,
                       std::int64_t from, std::int64_t to) {
  const std::int64_t row = nlev * (nlat + 1);
  for (std::int64_t k = j; k < j + count; ++k) {
    const double* c = fl + 2 * k * lm;
    double* o = out + l * (nlat + 1) + k;
    if (from == 0 && to > 0) first[k] = c[0];
    for (std::int64_t m = from; m < to; ++m) {
      o[(m - m0) * row] = twice_modulus(c[2 * m], c[2 * m + 1]);
    }
  }
}

inline void waves_loop(const double* __restrict fl, std::int64_t lm, std::int64_t nlat,
                       std::int64_t m0, std::int64_t count, std::int64_t nlev, std::int64_t l,
                       double* __restrict out, double* __restrict first) {
  waves_part(fl, lm, nlat, m0, nlev, l, out, first, 0, nlat, m0, m0 + count);
}

// The same from a density-2 record's words. Wave 0's amplitude is that of
// its real part and +0, and its real part goes to first. Its imaginary
// part is decoded all the same, as recup2 decodes it before clearing it:
// the top level of a range near the largest real overflows, so a field can
// raise alone (the empty asm keeps the compiler from dropping it unused).
inline void waves32_part(const Width32Fields& w, std::int64_t lm, std::int64_t nlat,
                         std::int64_t m0, std::int64_t nlev, std::int64_t l, double* __restrict out,
                         double* __restrict first, std::int64_t j, std::int64_t count,
                         std::int64_t from, std::int64_t to) {
  const std::int64_t row = nlev * (nlat + 1);
  const auto value = [&w](std::int32_t field) {
    return packing::value_of(field, w.xmin, w.xmax, w.xscal, w.test);
  };
  for (std::int64_t k = j; k < j + count; ++k) {
    const std::int64_t* __restrict c = w.words + k * lm;
    double* o = out + l * (nlat + 1) + k;
    std::int64_t m = from;
    if (m == 0 && m < to) {
      const std::uint64_t word = static_cast<std::uint64_t>(c[0]);
      const double re = value(packing::upper_field32(word));
      double im = value(packing::lower_field32(word));
      asm volatile("" : "+m"(im));
      first[k] = re;
      o[0] = twice_modulus(re, 0.0);  // from = 0, so m0 = 0
      m = 1;
    }
    for (; m < to; ++m) {
      const std::uint64_t word = static_cast<std::uint64_t>(c[m]);
      o[(m - m0) * row] =
          twice_modulus(value(packing::upper_field32(word)), value(packing::lower_field32(word)));
    }
  }
}

inline void waves32_loop(const Width32Fields& w, std::int64_t lm, std::int64_t nlat,
                         std::int64_t m0, std::int64_t count, std::int64_t nlev, std::int64_t l,
                         double* __restrict out, double* __restrict first) {
  waves32_part(w, lm, nlat, m0, nlev, l, out, first, 0, nlat, m0, m0 + count);
}

}  // namespace
