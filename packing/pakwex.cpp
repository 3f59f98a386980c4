// Quantized packing of a field of reals.
//
// The quantized integers never share storage with the reals: they pass
// through a block of work storage of the codec, kBlock values at a time.
// kBlock is a multiple of every count of fields per word (2, 4, 6, 8, 10,
// 12, 16, 20, 32), so each block fills whole packed words and starts on a
// word of its own. Per value the arithmetic is the same as in one pass over
// the whole field:
//   quantize  n = trunc(xscali * (x - xmin) + 0.5), xscali = biggest / range
//   decode    x = xmin + n * xscal, xscal = range / biggest; set to xmax when
//             |x - xmax| < xscal * 0.5
// with range = xmax - xmin, biggest = 2^min(nbits, 31) - 1.
#include "packing/pakwex.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "fieldstore.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "packing/clones.h"
#include "recformat/format.h"

namespace {

constexpr double kVlarge = 1.0e38;  // starting minimum; -kVlarge the starting maximum
constexpr double kSmall = 1.0e-38;  // a range of at most this is a constant field
constexpr std::int64_t kBlock = 480;

// Each block fills whole packed words at every width of the format.
constexpr bool block_fills_words() {
  for (std::int64_t nbits = 2; nbits <= 32; ++nbits) {
    if (kBlock % recformat::kWidths[static_cast<std::size_t>(nbits)].npack64 != 0) return false;
  }
  return true;
}
static_assert(block_fills_words());

// Extremes of x[0..n) as one pass in order gives them: xmin lowered to any
// smaller value, xmax raised to any larger one. The pass runs in kLanes
// interleaved lanes, each in order, which the compiler vectorizes; the lanes
// are then combined. The only values that compare equal without being the
// same bits are +0 and -0: when an extreme is a zero, the in-order pass
// would have kept the first zero of x, which is looked up.
constexpr std::int64_t kLanes = 32;

// The end of both forms of the pass: a and b, the extremes of the lanes,
// taken on over x[from..n) one value at a time, then the first zero of x
// put in place of an extreme that is a zero. Always inlined, so that it is
// built for the target of each form (a call from the AVX2 form into
// baseline code tripled the cost of a short field).
[[gnu::always_inline]] inline void finish_extremes(const double* __restrict x, std::int64_t n,
                                                   std::int64_t from, double a, double b,
                                                   double& xmin, double& xmax) {
  for (std::int64_t i = from; i < n; ++i) {
    if (x[i] < a) a = x[i];
    if (x[i] > b) b = x[i];
  }
  if (a == 0.0 || b == 0.0) {
    const double first_zero = *std::find(x, x + n, 0.0);
    if (a == 0.0) a = first_zero;
    if (b == 0.0) b = first_zero;
  }
  xmin = a;
  xmax = b;
}

WAVAMP_VECTOR_CLONES
void extremes(const double* __restrict x, std::int64_t n, double& xmin, double& xmax) {
  double lo[kLanes], hi[kLanes];
  for (std::int64_t k = 0; k < kLanes; ++k) {
    lo[k] = kVlarge;
    hi[k] = -kVlarge;
  }
  const std::int64_t chunks = n / kLanes;
  for (std::int64_t c = 0; c < chunks; ++c) {
    const double* __restrict v = x + c * kLanes;
    for (std::int64_t k = 0; k < kLanes; ++k) {
      lo[k] = v[k] < lo[k] ? v[k] : lo[k];
      hi[k] = v[k] > hi[k] ? v[k] : hi[k];
    }
  }
  double a = kVlarge, b = -kVlarge;
  for (std::int64_t k = 0; k < kLanes; ++k) {
    if (lo[k] < a) a = lo[k];
    if (hi[k] > b) b = hi[k];
  }
  finish_extremes(x, n, chunks * kLanes, a, b, xmin, xmax);
}

#if defined(WAVAMP_AVX2_LOOPS)
// extremes() with AVX2 written out, for the short fields of most records
// (a cross-section is one value per latitude): eight lanes in two pairs of
// registers, each lane in order, then combined. vminpd(v, lo) is v < lo ?
// v : lo and vmaxpd(v, hi) is v > hi ? v : hi, the choices of the in-order
// pass (a NaN is never taken, and signals as the comparison does); the
// compiler's form of the 32 lanes above spends most of a short field on
// combining them one by one.
__attribute__((target("avx2"))) void extremes_avx2(const double* __restrict x, std::int64_t n,
                                                   double& xmin, double& xmax) {
  __m256d lo0 = _mm256_set1_pd(kVlarge), lo1 = lo0;
  __m256d hi0 = _mm256_set1_pd(-kVlarge), hi1 = hi0;
  std::int64_t i = 0;
  for (; i + 8 <= n; i += 8) {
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
#endif

// The bounds of a constant field: the one nearer zero (xmin on a tie).
void constant_rule(double& xmin, double& xmax) {
  if (xmax >= 0.0 && xmin >= 0.0) {
    xmax = xmin;
  } else if (xmax <= 0.0 && xmin <= 0.0) {
    xmin = xmax;
  } else if (std::fabs(xmax) >= std::fabs(xmin)) {
    xmax = xmin;
  } else {
    xmin = xmax;
  }
}

// The level of a value and the value of a level, the two operations of the
// codec on each value: trunc(xscali * (x - xmin) + 0.5), and xmin + level *
// xscal set to xmax when within half a step of it. The levels are 0 to
// 2^31 - 1 at most, so they convert through 32-bit integers exactly; the
// compiler vectorizes those conversions and not the 64-bit ones.
inline std::int32_t level_of(double x, double xmin, double xscali) {
  return static_cast<std::int32_t>(xscali * (x - xmin) + 0.5);
}
inline double value_of(std::int32_t level, double xmin, double xmax, double xscal, double test) {
  const double v = xmin + static_cast<double>(level) * xscal;
  return std::fabs(v - xmax) < test ? xmax : v;
}

WAVAMP_VECTOR_CLONES
void quantize(const double* __restrict x, std::int64_t* __restrict q, std::int64_t n, double xmin,
              double xscali) {
  for (std::int64_t i = 0; i < n; ++i) q[i] = level_of(x[i], xmin, xscali);
}

WAVAMP_VECTOR_CLONES
void decode(const std::int64_t* __restrict q, double* __restrict x, std::int64_t n, double xmin,
            double xmax, double xscal, double test) {
  for (std::int64_t i = 0; i < n; ++i) {
    x[i] = value_of(static_cast<std::int32_t>(q[i]), xmin, xmax, xscal, test);
  }
}

// Width 32 in the 64-bit word model, the width of density 2 and so of
// most records: two fields a word, the first in the upper half, each level
// at most 2^31 - 1 (the store's mask keeps it whole). Packing quantizes,
// stores and decodes a pair of values per word in one pass, unpacking
// fetches and decodes them; the operations on each value are those of
// quantize() and decode(), so the words and values are the same.
WAVAMP_VECTOR_CLONES
void pack32(double* __restrict x, std::int64_t* __restrict words, std::int64_t n, double xmin,
            double xmax, double xscali, double xscal, double test) {
  const std::int64_t pairs = n / 2;
  for (std::int64_t k = 0; k < pairs; ++k) {
    const std::int32_t a = level_of(x[2 * k], xmin, xscali);
    const std::int32_t b = level_of(x[2 * k + 1], xmin, xscali);
    words[k] = static_cast<std::int64_t>((static_cast<std::uint64_t>(a) << 32) |
                                         static_cast<std::uint64_t>(b));
    x[2 * k] = value_of(a, xmin, xmax, xscal, test);
    x[2 * k + 1] = value_of(b, xmin, xmax, xscal, test);
  }
  if (n % 2 != 0) {
    const std::int32_t a = level_of(x[n - 1], xmin, xscali);
    words[pairs] = static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << 32);
    x[n - 1] = value_of(a, xmin, xmax, xscal, test);
  }
}

WAVAMP_VECTOR_CLONES
void unpack32(double* __restrict x, const std::int64_t* __restrict words, std::int64_t n,
              double xmin, double xmax, double xscal, double test) {
  const std::int64_t pairs = n / 2;
  for (std::int64_t k = 0; k < pairs; ++k) {
    const std::uint64_t w = static_cast<std::uint64_t>(words[k]);
    x[2 * k] =
        value_of(static_cast<std::int32_t>((w >> 32) & 0x7FFFFFFFu), xmin, xmax, xscal, test);
    x[2 * k + 1] = value_of(static_cast<std::int32_t>(w & 0x7FFFFFFFu), xmin, xmax, xscal, test);
  }
  if (n % 2 != 0) {
    const std::uint64_t w = static_cast<std::uint64_t>(words[pairs]);
    x[n - 1] =
        value_of(static_cast<std::int32_t>((w >> 32) & 0x7FFFFFFFu), xmin, xmax, xscal, test);
  }
}

#if defined(__x86_64__)
// value_of() on four levels at a time: the product, the sum, the
// difference from xmax with its sign cleared, the ordered comparison with
// test, the choice of xmax.
struct Decode4 {
  __attribute__((target("avx2"))) Decode4(double xmin, double xmax, double xscal, double test)
      : vmin(_mm256_set1_pd(xmin)),
        vmax(_mm256_set1_pd(xmax)),
        vscal(_mm256_set1_pd(xscal)),
        vtest(_mm256_set1_pd(test)),
        sign(_mm256_set1_pd(-0.0)) {}
  __attribute__((target("avx2"))) void store(__m128i levels, double* out) const {
    const __m256d n = _mm256_cvtepi32_pd(levels);
    const __m256d v = _mm256_add_pd(vmin, _mm256_mul_pd(n, vscal));
    const __m256d d = _mm256_andnot_pd(sign, _mm256_sub_pd(v, vmax));
    const __m256d near = _mm256_cmp_pd(d, vtest, _CMP_LT_OS);
    _mm256_storeu_pd(out, _mm256_blendv_pd(v, vmax, near));
  }
  __m256d vmin, vmax, vscal, vtest, sign;
};

// The width-32 unpack with AVX2 written out: a load of four words, one
// shuffle that puts each word's two fields in value order (upper half
// first), then Decode4 on four values at a time. Returns the words done (a
// multiple of 4); unpack32 does the rest.
__attribute__((target("avx2"))) std::int64_t unpack32_avx2(double* __restrict x,
                                                           const std::int64_t* __restrict words,
                                                           std::int64_t pairs, double xmin,
                                                           double xmax, double xscal, double test) {
  const __m256i mask = _mm256_set1_epi32(0x7FFFFFFF);
  const Decode4 dec(xmin, xmax, xscal, test);
  std::int64_t k = 0;
  for (; k + 4 <= pairs; k += 4) {
    __m256i w = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + k));
    w = _mm256_and_si256(_mm256_shuffle_epi32(w, 0xB1), mask);
    dec.store(_mm256_castsi256_si128(w), x + 2 * k);
    dec.store(_mm256_extracti128_si256(w, 1), x + 2 * k + 4);
  }
  return k;
}

// The width-32 pack with AVX2 written out, eight values (four words) at a
// time with the operations of pack32: the difference from xmin, the
// product, the sum with 0.5, the truncation; the levels stored two a word,
// the first in the upper half; then decoded by Decode4. Returns
// the words done (a multiple of 4); pack32 does the rest.
__attribute__((target("avx2"))) std::int64_t pack32_avx2(double* __restrict x,
                                                         std::int64_t* __restrict words,
                                                         std::int64_t pairs, double xmin,
                                                         double xmax, double xscali, double xscal,
                                                         double test) {
  const __m256d vmin = _mm256_set1_pd(xmin);
  const __m256d vscali = _mm256_set1_pd(xscali);
  const __m256d half = _mm256_set1_pd(0.5);
  const Decode4 dec(xmin, xmax, xscal, test);
  std::int64_t k = 0;
  for (; k + 4 <= pairs; k += 4) {
    __m128i q[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d v = _mm256_loadu_pd(x + 2 * k + 4 * h);
      q[h] =
          _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(vscali, _mm256_sub_pd(v, vmin)), half));
    }
    const __m256i levels = _mm256_set_m128i(q[1], q[0]);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(words + k), _mm256_shuffle_epi32(levels, 0xB1));
    dec.store(q[0], x + 2 * k);
    dec.store(q[1], x + 2 * k + 4);
  }
  return k;
}
#endif

[[noreturn]] void too_short() {
  unitio::write_line(unitio::kStdout, "0*** ERROR *** PAKWEX: ARRAYS TOO SHORT FOR THE VALUES.");
  unitio::abort_run();
}

}  // namespace

void pakwex(std::span<double> x, std::span<std::int64_t> ixpak, std::int64_t nwds,
            std::int64_t nbits, double& xmin, double& xmax, std::int64_t kind) {
  if (nbits > 32) xit("PAKWEX", -1);
  if (nbits < 2) xit("PAKWEX", -2);
  const std::int64_t largest = (std::int64_t{1} << std::min<std::int64_t>(nbits, 31)) - 1;
  const double biggest = static_cast<double>(largest);

  // The packed words of a block, and of the whole field, in elements.
  const Density& width = recformat::kWidths[static_cast<std::size_t>(nbits)];
  const std::int64_t elements = machtyp.machine == 2 ? 2 : 1;
  const std::int64_t block_words = packed_words(kBlock, width) * elements;
  const std::int64_t n = std::max<std::int64_t>(nwds, 0);
  // The elements the store clears and writes: whole words, two elements a
  // word in the 32-bit model; those the fetch reads: whole words, or in the
  // 32-bit model only the groups that hold values.
  const std::int64_t words = kind < 0 && elements == 2
                                 ? (n + width.npack64 / 2 - 1) / (width.npack64 / 2)
                                 : packed_words(n, width) * elements;
  if (static_cast<std::uint64_t>(n) > x.size() ||
      static_cast<std::uint64_t>(words) > ixpak.size()) {
    too_short();
  }

  std::int64_t q[kBlock];

  if (kind >= 0) {
#if defined(WAVAMP_AVX2_LOOPS)
    // The sanitizer build takes the lanes above, so the suite runs both.
    if (have_avx2()) {
      extremes_avx2(x.data(), n, xmin, xmax);
    } else {
      extremes(x.data(), n, xmin, xmax);
    }
#else
    extremes(x.data(), n, xmin, xmax);
#endif
    const double range = xmax - xmin;
    if (std::fabs(range) <= kSmall) {
      std::fill_n(q, kBlock, 0);
      std::int64_t b = 0, off = 0;
      do {
        const std::int64_t count = std::min(kBlock, n - b);
        packing_detail::store_fields(ixpak.subspan(static_cast<std::size_t>(off)),
                                     std::span<const std::int64_t>(q, kBlock), 1, nbits, count);
        b += kBlock;
        off += block_words;
      } while (b < n);
      constant_rule(xmin, xmax);
      std::fill_n(x.data(), n, xmin);
      return;
    }
    const double xscali = biggest / range;
    const double xscal = range / biggest;
    const double test = xscal * 0.5;
    if (nbits == 32 && machtyp.machine == 1) {
      std::int64_t done = 0;
#if defined(__x86_64__)
      if (have_avx2()) {
        done = pack32_avx2(x.data(), ixpak.data(), n / 2, xmin, xmax, xscali, xscal, test);
      }
#endif
      pack32(x.data() + 2 * done, ixpak.data() + done, n - 2 * done, xmin, xmax, xscali, xscal,
             test);
      return;
    }
    std::int64_t b = 0, off = 0;
    do {
      const std::int64_t count = std::min(kBlock, n - b);
      quantize(x.data() + b, q, count, xmin, xscali);
      packing_detail::store_fields(ixpak.subspan(static_cast<std::size_t>(off)),
                                   std::span<const std::int64_t>(q, kBlock), 1, nbits, count);
      decode(q, x.data() + b, count, xmin, xmax, xscal, test);
      b += kBlock;
      off += block_words;
    } while (b < n);
    return;
  }

  const double range = xmax - xmin;
  if (std::fabs(range) <= kSmall) {
    // The packed fields are not looked at, but the fetch makes its checks.
    packing_detail::fetch_fields(ixpak, std::span<std::int64_t>(q, kBlock), 1, nbits, 0);
    constant_rule(xmin, xmax);
    std::fill_n(x.data(), n, xmin);
    return;
  }
  const double xscal = range / biggest;
  const double test = xscal * 0.5;
  if (nbits == 32 && machtyp.machine == 1 && n > 0) {
    std::int64_t done = 0;
#if defined(__x86_64__)
    if (have_avx2()) done = unpack32_avx2(x.data(), ixpak.data(), n / 2, xmin, xmax, xscal, test);
#endif
    unpack32(x.data() + 2 * done, ixpak.data() + done, n - 2 * done, xmin, xmax, xscal, test);
    return;
  }
  for (std::int64_t b = 0, off = 0; b < n; b += kBlock, off += block_words) {
    const std::int64_t count = std::min(kBlock, n - b);
    packing_detail::fetch_fields(ixpak.subspan(static_cast<std::size_t>(off)),
                                 std::span<std::int64_t>(q, kBlock), 1, nbits, count);
    decode(q, x.data() + b, count, xmin, xmax, xscal, test);
  }
  if (n == 0) packing_detail::fetch_fields(ixpak, std::span<std::int64_t>(q, kBlock), 1, nbits, 0);
}
