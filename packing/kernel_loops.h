// The codec's kernels as plain loops, written so that the compiler
// vectorizes them. kernels_baseline.cpp builds them for the baseline x86-64
// vector instructions; kernels_avx2.cpp builds the same loops for AVX2
// where it has none written out with intrinsics, and for the values beyond
// the last whole group of those that it has.
//
// Everything here has internal linkage: each file that includes it gets its
// own copy, built with that file's instruction set. A function shared
// between the files (an inline function, a template instantiated in both)
// would be one copy chosen by the linker, possibly the AVX2 one for the
// baseline table. For the same reason nothing here calls a function
// template of the standard library.
#pragma once

#include <cmath>
#include <cstdint>

#include "packing/quantized.h"

namespace packing {
namespace {

// The bits of a file word as a real and back.
inline double real_of(std::int64_t w) { return __builtin_bit_cast(double, w); }
inline std::int64_t word_of(double x) { return __builtin_bit_cast(std::int64_t, x); }

constexpr std::int64_t kNegativeZero = INT64_MIN;  // 0x8000000000000000

// w, or 0 when w is negative zero. Written without a 64-bit comparison,
// which the baseline x86-64 vector instructions lack, so that the loops over
// words vectorize: u | -u has its top bit set exactly when u is not 0.
constexpr std::int64_t positive_zero(std::int64_t w) {
  const std::uint64_t u = static_cast<std::uint64_t>(w) ^ static_cast<std::uint64_t>(kNegativeZero);
  const std::uint64_t all_if_negative_zero = ((u | (0 - u)) >> 63) - 1;
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(w) & ~all_if_negative_zero);
}
static_assert(positive_zero(kNegativeZero) == 0 && positive_zero(0) == 0 && positive_zero(1) == 1 &&
              positive_zero(-1) == -1 && positive_zero(INT64_MAX) == INT64_MAX &&
              positive_zero(kNegativeZero + 1) == kNegativeZero + 1);

// The end of every form of the extremes pass: a and b, the extremes of its
// lanes, taken on over x[from..n) one value at a time, then the first zero
// of x put in place of an extreme that is a zero. The only values that
// compare equal without being the same bits are +0 and -0, and of those
// the in-order pass keeps the first it meets.
inline void finish_extremes(const double* __restrict x, std::int64_t n, std::int64_t from, double a,
                            double b, double& xmin, double& xmax) {
  for (std::int64_t i = from; i < n; ++i) {
    if (x[i] < a) a = x[i];
    if (x[i] > b) b = x[i];
  }
  if (a == 0.0 || b == 0.0) {
    std::int64_t i = 0;
    while (i < n && x[i] != 0.0) ++i;
    if (i < n && a == 0.0) a = x[i];
    if (i < n && b == 0.0) b = x[i];
  }
  xmin = a;
  xmax = b;
}

// The pass in kLanes interleaved lanes, each in order, which the compiler
// vectorizes; the lanes are then combined.
constexpr std::int64_t kLanes = 32;

inline void extremes_lanes(const double* __restrict x, std::int64_t n, double& xmin, double& xmax) {
  double lo[kLanes], hi[kLanes];
  for (std::int64_t k = 0; k < kLanes; ++k) {
    lo[k] = xmin;
    hi[k] = xmax;
  }
  const std::int64_t chunks = n / kLanes;
  for (std::int64_t c = 0; c < chunks; ++c) {
    const double* __restrict v = x + c * kLanes;
    for (std::int64_t k = 0; k < kLanes; ++k) {
      lo[k] = v[k] < lo[k] ? v[k] : lo[k];
      hi[k] = v[k] > hi[k] ? v[k] : hi[k];
    }
  }
  double a = xmin, b = xmax;
  for (std::int64_t k = 0; k < kLanes; ++k) {
    if (lo[k] < a) a = lo[k];
    if (hi[k] > b) b = hi[k];
  }
  finish_extremes(x, n, chunks * kLanes, a, b, xmin, xmax);
}

inline void quantize_loop(const double* __restrict x, std::int64_t* __restrict q, std::int64_t n,
                          double xmin, double xscali) {
  for (std::int64_t i = 0; i < n; ++i) q[i] = level_of(x[i], xmin, xscali);
}

inline void decode_loop(const std::int64_t* __restrict q, double* __restrict x, std::int64_t n,
                        double xmin, double xmax, double xscal, double test) {
  for (std::int64_t i = 0; i < n; ++i) {
    x[i] = value_of(static_cast<std::int32_t>(q[i]), xmin, xmax, xscal, test);
  }
}

// A level as the 32 bits of its field: 0 to 2^31 - 1, the only levels of
// a field of finite values, are whole with the top bit 0. Taken without
// sign extension, so that a level out of range (a NaN or an infinity
// quantized with the traps off) stays in its own half, as the AVX2 form
// stores it.
inline std::uint64_t field32(std::int32_t level) { return static_cast<std::uint32_t>(level); }

// Width 32: a pair of values a word, quantized, stored and decoded in one
// pass.
inline void pack32_loop(double* __restrict x, std::int64_t* __restrict words, std::int64_t n,
                        double xmin, double xmax, double xscali, double xscal, double test) {
  const std::int64_t pairs = n / 2;
  for (std::int64_t k = 0; k < pairs; ++k) {
    const std::int32_t a = level_of(x[2 * k], xmin, xscali);
    const std::int32_t b = level_of(x[2 * k + 1], xmin, xscali);
    words[k] = static_cast<std::int64_t>((field32(a) << 32) | field32(b));
    x[2 * k] = value_of(a, xmin, xmax, xscal, test);
    x[2 * k + 1] = value_of(b, xmin, xmax, xscal, test);
  }
  if (n % 2 != 0) {
    const std::int32_t a = level_of(x[n - 1], xmin, xscali);
    words[pairs] = static_cast<std::int64_t>(field32(a) << 32);
    x[n - 1] = value_of(a, xmin, xmax, xscal, test);
  }
}

inline void pack32_levels_loop(const double* __restrict x, std::int64_t* __restrict words,
                               std::int64_t n, double xmin, double xscali) {
  const std::int64_t pairs = n / 2;
  for (std::int64_t k = 0; k < pairs; ++k) {
    const std::int32_t a = level_of(x[2 * k], xmin, xscali);
    const std::int32_t b = level_of(x[2 * k + 1], xmin, xscali);
    words[k] = static_cast<std::int64_t>((field32(a) << 32) | field32(b));
  }
  if (n % 2 != 0) {
    words[pairs] = static_cast<std::int64_t>(field32(level_of(x[n - 1], xmin, xscali)) << 32);
  }
}

inline void unpack32_loop(double* __restrict x, const std::int64_t* __restrict words,
                          std::int64_t n, double xmin, double xmax, double xscal, double test) {
  const std::int64_t pairs = n / 2;
  for (std::int64_t k = 0; k < pairs; ++k) {
    const std::uint64_t w = static_cast<std::uint64_t>(words[k]);
    x[2 * k] = value_of(upper_field32(w), xmin, xmax, xscal, test);
    x[2 * k + 1] = value_of(lower_field32(w), xmin, xmax, xscal, test);
  }
  if (n % 2 != 0) {
    const std::uint64_t w = static_cast<std::uint64_t>(words[pairs]);
    x[n - 1] = value_of(upper_field32(w), xmin, xmax, xscal, test);
  }
}

inline void ieeepk_loop(const double* __restrict in, std::int64_t* __restrict out, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) out[i] = positive_zero(word_of(in[i]));
}

// The words normalised in place and copied bit for bit in one pass: the
// two arrays never overlap, so this is the same as normalising them all
// first and copying them afterwards.
inline void ieeeup_loop(std::int64_t* __restrict words, double* __restrict out, std::int64_t n) {
  for (std::int64_t i = 0; i < n; ++i) {
    const std::int64_t w = positive_zero(words[i]);
    words[i] = w;
    out[i] = real_of(w);
  }
}

}  // namespace
}  // namespace packing
