// The codec's kernels for AVX2. This file alone is built with AVX2 enabled
// (packing/CMakeLists.txt), and its table is chosen only where the
// processor has it. The extremes, the width-32 pack and unpack and
// ieeeup's pass are written out with intrinsics, doing on each value the
// operations of the plain loops in the same order; the plain loops of
// kernel_loops.h, built here for AVX2, do the rest.
//
// Nothing in this file may have external linkage but the table (see
// kernel_loops.h): tools/check_isa_objects.sh fails the build's tests when
// it defines a symbol that the linker could take for the baseline one.
#include <immintrin.h>

#include "kernel_loops.h"
#include "kernels_sets.h"

namespace packing {
namespace {

// Eight lanes in two pairs of registers, each lane in order, then combined:
// for the short fields of most records (a cross-section is one value per
// latitude), where the compiler's form of the 32 lanes spends most of its
// time combining them one by one. vminpd(v, lo) is v < lo ? v : lo and
// vmaxpd(v, hi) is v > hi ? v : hi, the choices of the in-order pass (a
// NaN is never taken, and signals as the comparison does).
void extremes(const double* __restrict x, std::int64_t n, double& xmin, double& xmax) {
  __m256d lo0 = _mm256_set1_pd(xmin), lo1 = lo0;
  __m256d hi0 = _mm256_set1_pd(xmax), hi1 = hi0;
  const std::int64_t whole = n - n % 8;
  std::int64_t i = 0;
  for (; i < whole; i += 8) {
    const __m256d v0 = _mm256_loadu_pd(x + i);
    const __m256d v1 = _mm256_loadu_pd(x + i + 4);
    lo0 = _mm256_min_pd(v0, lo0);
    hi0 = _mm256_max_pd(v0, hi0);
    lo1 = _mm256_min_pd(v1, lo1);
    hi1 = _mm256_max_pd(v1, hi1);
  }
  __m256d lo = _mm256_min_pd(lo1, lo0);
  __m256d hi = _mm256_max_pd(hi1, hi0);
  __m128d lo2 = _mm_min_pd(_mm256_extractf128_pd(lo, 1), _mm256_castpd256_pd128(lo));
  __m128d hi2 = _mm_max_pd(_mm256_extractf128_pd(hi, 1), _mm256_castpd256_pd128(hi));
  lo2 = _mm_min_sd(_mm_unpackhi_pd(lo2, lo2), lo2);
  hi2 = _mm_max_sd(_mm_unpackhi_pd(hi2, hi2), hi2);
  finish_extremes(x, n, i, _mm_cvtsd_f64(lo2), _mm_cvtsd_f64(hi2), xmin, xmax);
}

// The levels of eight values (four words) at a time: the difference from
// xmin, the product, the sum with 0.5, the truncation; stored two a word,
// the first in the upper half (field32()). The compiler's own vector code
// for the plain loop spent most of its time interleaving the halves.
struct Levels8 {
  Levels8(double xmin, double xscali)
      : vmin(_mm256_set1_pd(xmin)), vscali(_mm256_set1_pd(xscali)), half(_mm256_set1_pd(0.5)) {}
  __m128i levels(const double* x) const {
    const __m256d v = _mm256_loadu_pd(x);
    return _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(vscali, _mm256_sub_pd(v, vmin)), half));
  }
  void store(__m128i q0, __m128i q1, std::int64_t* words) const {
    const __m256i levels = _mm256_set_m128i(q1, q0);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words), _mm256_shuffle_epi32(levels, 0xB1));
  }
  __m256d vmin, vscali, half;
};

// Levels8, then the values decoded by Decode4.
void pack32(double* __restrict x, std::int64_t* __restrict words, std::int64_t n, double xmin,
            double xmax, double xscali, double xscal, double test) {
  const std::int64_t pairs = n / 2;
  const Levels8 lev(xmin, xscali);
  const Decode4 dec(xmin, xmax, xscal, test);
  const std::int64_t whole = pairs - pairs % 4;
  std::int64_t k = 0;
  for (; k < whole; k += 4) {
    const __m128i q0 = lev.levels(x + 2 * k);
    const __m128i q1 = lev.levels(x + 2 * k + 4);
    lev.store(q0, q1, words + k);
    dec.store(q0, x + 2 * k);
    dec.store(q1, x + 2 * k + 4);
  }
  pack32_loop(x + 2 * k, words + k, n - 2 * k, xmin, xmax, xscali, xscal, test);
}

void pack32_levels(const double* __restrict x, std::int64_t* __restrict words, std::int64_t n,
                   double xmin, double xscali) {
  const std::int64_t pairs = n / 2;
  const Levels8 lev(xmin, xscali);
  const std::int64_t whole = pairs - pairs % 4;
  std::int64_t k = 0;
  for (; k < whole; k += 4) lev.store(lev.levels(x + 2 * k), lev.levels(x + 2 * k + 4), words + k);
  pack32_levels_loop(x + 2 * k, words + k, n - 2 * k, xmin, xscali);
}

// A load of four words, one shuffle that puts each word's two fields in
// value order (upper half first), then Decode4 on four values at a time.
void unpack32(double* __restrict x, const std::int64_t* __restrict words, std::int64_t n,
              double xmin, double xmax, double xscal, double test) {
  const std::int64_t pairs = n / 2;
  const __m256i mask = _mm256_set1_epi32(0x7FFFFFFF);
  const Decode4 dec(xmin, xmax, xscal, test);
  const std::int64_t whole = pairs - pairs % 4;
  std::int64_t k = 0;
  for (; k < whole; k += 4) {
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k));
    w = _mm256_and_si256(_mm256_shuffle_epi32(w, 0xB1), mask);
    dec.store(_mm256_castsi256_si128(w), x + 2 * k);
    dec.store(_mm256_extracti128_si256(w, 1), x + 2 * k + 4);
  }
  unpack32_loop(x + 2 * k, words + k, n - 2 * k, xmin, xmax, xscal, test);
}

// Eight words at a time: the copy of the normalised words, and the words
// stored back only when one of the eight was a negative zero (the others
// keep their bits either way), so that a field with none costs one store a
// word instead of two.
void ieeeup(std::int64_t* __restrict words, double* __restrict out, std::int64_t n) {
  const __m256i negative_zero = _mm256_set1_epi64x(kNegativeZero);
  const std::int64_t whole = n - n % 8;
  std::int64_t i = 0;
  for (; i < whole; i += 8) {
    __m256i* w = reinterpret_cast<__m256i*>(words + i);
    const __m256i a = _mm256_loadu_si256(w);
    const __m256i b = _mm256_loadu_si256(w + 1);
    const __m256i za = _mm256_cmpeq_epi64(a, negative_zero);
    const __m256i zb = _mm256_cmpeq_epi64(b, negative_zero);
    const __m256i na = _mm256_andnot_si256(za, a);
    const __m256i nb = _mm256_andnot_si256(zb, b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), na);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i + 4), nb);
    if (!_mm256_testz_si256(_mm256_or_si256(za, zb), _mm256_or_si256(za, zb))) {
      _mm256_storeu_si256(w, na);
      _mm256_storeu_si256(w + 1, nb);
    }
  }
  ieeeup_loop(words + i, out + i, n - i);
}

}  // namespace

const Kernels kAvx2Kernels = {
    extremes, quantize_loop, decode_loop, pack32, pack32_levels, unpack32, ieeepk_loop, ieeeup,
};

}  // namespace packing
