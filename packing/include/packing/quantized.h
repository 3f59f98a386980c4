// The arithmetic of a quantized field, for the codec's kernels and for a
// program's own kernels that decode a record's fields where it needs their
// values (wavamp makes the amplitudes of a density-2 record straight from
// its words). Per value:
//   level  trunc(xscali * (x - xmin) + 0.5), 0 to 2^31 - 1
//   value  xmin + level * xscal, set to xmax when within `test` (half a
//          step) of it
// The levels convert through 32-bit integers exactly; compilers vectorize
// those conversions and not the 64-bit ones.
//
// Internal linkage: every file that includes this builds its own copy with
// its own instruction set. An inline function shared between a baseline
// file and one built for AVX2 would be one copy chosen by the linker,
// possibly the AVX2 one for the baseline code.
#pragma once

#include <cmath>
#include <cstdint>

namespace packing {

// A range of at most this is a constant field: every value is one bound.
constexpr double kConstantRange = 1.0e-38;

namespace {

// The top level of nbits-bit fields, 2^min(nbits, 31) - 1, as a real.
constexpr double largest_level(std::int64_t nbits) {
  return static_cast<double>((std::int64_t{1} << (nbits < 31 ? nbits : 31)) - 1);
}

inline std::int32_t level_of(double x, double xmin, double xscali) {
  return static_cast<std::int32_t>(xscali * (x - xmin) + 0.5);
}

inline double value_of(std::int32_t level, double xmin, double xmax, double xscal, double test) {
  const double v = xmin + static_cast<double>(level) * xscal;
  return std::fabs(v - xmax) < test ? xmax : v;
}

// The two fields of a width-32 word, 31 value bits each: the first value
// in the upper half, the second in the lower.
inline std::int32_t upper_field32(std::uint64_t w) {
  return static_cast<std::int32_t>((w >> 32) & 0x7FFFFFFFu);
}
inline std::int32_t lower_field32(std::uint64_t w) {
  return static_cast<std::int32_t>(w & 0x7FFFFFFFu);
}

}  // namespace
}  // namespace packing

#if defined(__AVX2__)
#include <immintrin.h>

namespace packing {
namespace {

// value_of() on four levels at a time: the product, the sum, the
// difference from xmax with its sign cleared, the ordered comparison with
// test (signalling on a NaN, as `<` does), the choice of xmax.
struct Decode4 {
  Decode4(double xmin, double xmax, double xscal, double test)
      : vmin(_mm256_set1_pd(xmin)),
        vmax(_mm256_set1_pd(xmax)),
        vscal(_mm256_set1_pd(xscal)),
        vtest(_mm256_set1_pd(test)),
        sign(_mm256_set1_pd(-0.0)) {}
  __m256d values(__m128i levels) const {
    const __m256d n = _mm256_cvtepi32_pd(levels);
    const __m256d v = _mm256_add_pd(vmin, _mm256_mul_pd(n, vscal));
    const __m256d d = _mm256_andnot_pd(sign, _mm256_sub_pd(v, vmax));
    const __m256d near = _mm256_cmp_pd(d, vtest, _CMP_LT_OS);
    return _mm256_blendv_pd(v, vmax, near);
  }
  void store(__m128i levels, double* out) const { _mm256_storeu_pd(out, values(levels)); }
  __m256d vmin, vmax, vscal, vtest, sign;
};

// Four width-32 words: their upper fields (the first values) in the lower
// 128 bits, their lower fields in the upper 128 bits, 31 value bits each.
inline __m256i fields32(__m256i words) {
  const __m256i halves =
      _mm256_permutevar8x32_epi32(words, _mm256_setr_epi32(1, 3, 5, 7, 0, 2, 4, 6));
  return _mm256_and_si256(halves, _mm256_set1_epi32(0x7FFFFFFF));
}

}  // namespace
}  // namespace packing
#endif
