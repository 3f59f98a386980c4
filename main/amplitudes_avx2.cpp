// The program's amplitude kernels for AVX2. This file alone is built with
// AVX2 enabled (main/CMakeLists.txt), and its table is chosen only where
// the processor has it. Nothing in it may have external linkage but the
// table (see amplitude_loops.h; tools/check_isa_objects.sh checks it).
#include <immintrin.h>

#include "amplitude_loops.h"
#include "amplitudes_sets.h"

namespace {

// twice_modulus() on four coefficients: the same products, sum, choice of
// NaN (sum_of_squares()), root and doubling.
inline __m256d twice_modulus4(__m256d re, __m256d im) {
  const __m256d ii = _mm256_mul_pd(im, im);
  const __m256d sum = _mm256_add_pd(_mm256_mul_pd(re, re), ii);
  const __m256d nan = _mm256_cmp_pd(ii, ii, _CMP_UNORD_Q);
  const __m256d s = _mm256_sqrt_pd(_mm256_blendv_pd(sum, ii, nan));
  return _mm256_add_pd(s, s);
}

// A tile's values stored into their rows: r[k] holds four values of
// latitude j + k, lane i one of wave m + wave_of_lane[i]; om is wave m's
// row at latitude j. A transpose in registers, so that each wave's four
// latitudes are one store.
inline void store_tile(const __m256d (&r)[4], double* om, std::int64_t row,
                       const int (&wave_of_lane)[4]) {
  const __m256d t0 = _mm256_unpacklo_pd(r[0], r[1]);  // lanes 0 | 2 of latitudes j, j+1
  const __m256d t1 = _mm256_unpackhi_pd(r[0], r[1]);  // lanes 1 | 3
  const __m256d t2 = _mm256_unpacklo_pd(r[2], r[3]);  // lanes 0 | 2 of latitudes j+2, j+3
  const __m256d t3 = _mm256_unpackhi_pd(r[2], r[3]);  // lanes 1 | 3
  _mm256_storeu_pd(om + wave_of_lane[0] * row, _mm256_permute2f128_pd(t0, t2, 0x20));
  _mm256_storeu_pd(om + wave_of_lane[1] * row, _mm256_permute2f128_pd(t1, t3, 0x20));
  _mm256_storeu_pd(om + wave_of_lane[2] * row, _mm256_permute2f128_pd(t0, t2, 0x31));
  _mm256_storeu_pd(om + wave_of_lane[3] * row, _mm256_permute2f128_pd(t1, t3, 0x31));
}

// The loop of both kernels: tiles of four latitudes by four waves, of
// waves m0 to m0 + count - 1; `tile(j, m, r)` makes r[k], the values of
// latitude j + k (lane i of wave m + wave_of_lane[i]), then stored into
// their rows; the waves and latitudes beyond the last whole tile by
// `part(j, latitudes, from, to)`, the plain loop.
template <typename Tile, typename Part>
inline void tiles(std::int64_t nlat, std::int64_t m0, std::int64_t count, std::int64_t nlev,
                  std::int64_t l, double* __restrict out, const int (&wave_of_lane)[4], Tile tile,
                  Part part) {
  const std::int64_t row = nlev * (nlat + 1);
  const std::int64_t end = m0 + count;
  const std::int64_t tiles_end = m0 + (count - count % 4);
  const std::int64_t nlat4 = nlat - nlat % 4;
  for (std::int64_t j = 0; j < nlat4; j += 4) {
    double* o = out + l * (nlat + 1) + j;
    for (std::int64_t m = m0; m < tiles_end; m += 4) {
      __m256d r[4];
      tile(j, m, r);
      store_tile(r, o + (m - m0) * row, row, wave_of_lane);
    }
    part(j, 4, tiles_end, end);
  }
  part(nlat4, nlat - nlat4, m0, end);
}

// Four reals of a field: from its values, or from the words of its
// density-1 record (their bits; the load is the same).
inline __m256d load4(const double* p) { return _mm256_loadu_pd(p); }
inline __m256d load4(const std::int64_t* p) {
  return _mm256_castsi256_pd(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
}

// From the field: two loads of a latitude's four coefficients, their real
// and imaginary parts apart (lanes: waves m, m + 2, m + 1, m + 3), four
// amplitudes at once. Storing the values one by one, a row apart, took
// twice the time the roots take.
template <typename Field>
void waves(const Field* __restrict fl, std::int64_t lm, std::int64_t nlat, std::int64_t m0,
           std::int64_t count, std::int64_t nlev, std::int64_t l, double* __restrict out,
           double* __restrict first) {
  tiles(
      nlat, m0, count, nlev, l, out, {0, 2, 1, 3},
      [&](std::int64_t j, std::int64_t m, __m256d(&r)[4]) {
        for (std::int64_t k = 0; k < 4; ++k) {
          const Field* c = fl + 2 * ((j + k) * lm + m);
          const __m256d a = load4(c);      // re, im of waves m, m + 1
          const __m256d b = load4(c + 4);  // and of m + 2, m + 3
          if (m == 0) first[j + k] = _mm256_cvtsd_f64(a);
          r[k] = twice_modulus4(_mm256_unpacklo_pd(a, b), _mm256_unpackhi_pd(a, b));
        }
      },
      [&](std::int64_t j, std::int64_t latitudes, std::int64_t from, std::int64_t to) {
        waves_part(fl, lm, nlat, m0, nlev, l, out, first, j, latitudes, from, to);
      });
}

// From a density-2 record's view: a load of a latitude's four words, their
// fields apart (upper: real parts, lower: imaginary parts), decoded as
// unpack32 decodes them, then in the tile of wave 0 the view's wave-0 rule
// as its mask (wave0_keep4: the imaginary part of wave 0 +0, decoded all
// the same); four amplitudes at once, the lanes in wave order.
void waves32(const packing::Density2View& w, std::int64_t lm, std::int64_t nlat, std::int64_t m0,
             std::int64_t count, std::int64_t nlev, std::int64_t l, double* __restrict out,
             double* __restrict first) {
  const packing::Decode4 dec(w.xmin, w.xmax, w.xscal, w.test);
  const __m256d wave0_keep = _mm256_castsi256_pd(
      _mm256_load_si256(reinterpret_cast<const __m256i*>(packing::wave0_keep4(w))));
  tiles(
      nlat, m0, count, nlev, l, out, {0, 1, 2, 3},
      [&](std::int64_t j, std::int64_t m, __m256d(&r)[4]) {
        for (std::int64_t k = 0; k < 4; ++k) {
          const __m256i words =
              _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w.words + (j + k) * lm + m));
          const __m256i fields = packing::fields32(words);
          const __m256d re = dec.values(_mm256_castsi256_si128(fields));
          __m256d im = dec.values(_mm256_extracti128_si256(fields, 1));
          if (m == 0) {
            im = _mm256_and_pd(im, wave0_keep);
            first[j + k] = _mm256_cvtsd_f64(re);
          }
          r[k] = twice_modulus4(re, im);
        }
      },
      [&](std::int64_t j, std::int64_t latitudes, std::int64_t from, std::int64_t to) {
        waves32_part(w, lm, nlat, m0, nlev, l, out, first, j, latitudes, from, to);
      });
}

}  // namespace

const AmplitudeKernels kAvx2Amplitudes = {row_loop, waves<double>, waves<std::int64_t>, waves32};
