// Host reals to and from the 64-bit IEEE words of the record format.
//
// Every call first tells what the host's real is. This build's real is the
// 64-bit IEEE double, so the conversions are copies in which negative zero
// becomes +0. Hosts whose real is a 32-bit IEEE single widen and narrow on
// 32-bit halves (widen32, narrow32); a real of any other format is refused.
#include "packing/ieeewords.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <bit>
#include <cstddef>
#include <string_view>

#include "abort_line.h"
#include "ieee32.h"
#include "packing/clones.h"

namespace {

constexpr std::int64_t kNegativeZero = INT64_MIN;  // 0x8000000000000000
constexpr std::uint32_t kSign32 = 0x80000000u;
constexpr std::uint32_t kRebias = 896;  // 1023 - 127

// The host's real is a 64-bit IEEE double (ieee32.h tells the hosts apart).
bool ieee64_host() { return ieee32::host() == ieee32::Host::kDouble; }

// A refusal is one line, then an abort (no status line). A real of another
// format is never met in this build.
using packing_detail::abort_with_line;

// The counts come from the callers' labels; a run longer than the arrays is
// refused the same way rather than overrun.
void check_run(std::int64_t nwds, std::size_t reals, std::size_t words, std::string_view line) {
  if (nwds > 0 &&
      (static_cast<std::uint64_t>(nwds) > reals || static_cast<std::uint64_t>(nwds) > words)) {
    abort_with_line(line);
  }
}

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

#if defined(WAVAMP_AVX2_LOOPS)
// ieeeup's pass with AVX2 written out, eight words at a time: the copy of
// the normalised words, and the words stored back only when one of the
// eight was a negative zero (the others keep their bits either way), so
// that a field with none costs one store a word instead of two. Returns the
// words done, a multiple of 8.
__attribute__((target("avx2"))) std::int64_t ieeeup_avx2(std::int64_t nwds, double* __restrict out,
                                                         std::int64_t* __restrict words) {
  const __m256i negative_zero = _mm256_set1_epi64x(kNegativeZero);
  std::int64_t i = 0;
  for (; i + 8 <= nwds; i += 8) {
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
  return i;
}
#endif

}  // namespace

WAVAMP_VECTOR_CLONES
void ieeepk(std::int64_t nwds, std::span<const double> lcm, std::span<std::int64_t> ieeef) {
  if (ieee32::single_host()) return ieee32::ieeepk(nwds, lcm, ieeef);
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** IEEEPK: UNKNOWN MACHINE FORMAT.");
  check_run(nwds, lcm.size(), ieeef.size(), "0 *** ERROR *** IEEEPK: ARRAYS TOO SHORT.");
  const double* __restrict in = lcm.data();
  std::int64_t* __restrict out = ieeef.data();
  for (std::int64_t i = 0; i < nwds; ++i)
    out[i] = positive_zero(std::bit_cast<std::int64_t>(in[i]));
}

WAVAMP_VECTOR_CLONES
void ieeeup(std::int64_t nwds, std::span<double> lcm, std::span<std::int64_t> ieeef) {
  if (ieee32::single_host()) return ieee32::ieeeup(nwds, lcm, ieeef);
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** IEEEUP: UNKNOWN MACHINE FORMAT.");
  check_run(nwds, lcm.size(), ieeef.size(), "0 *** ERROR *** IEEEUP: ARRAYS TOO SHORT.");
  std::int64_t* __restrict words = ieeef.data();
  double* __restrict out = lcm.data();
  // The caller's words are normalised in place and copied bit for bit, in
  // one pass: the two arrays never overlap, so this is the same as
  // normalising them all first and copying them afterwards.
  std::int64_t i = 0;
#if defined(WAVAMP_AVX2_LOOPS)
  // The sanitizer build takes the plain loop, so the suite runs both.
  if (have_avx2()) i = ieeeup_avx2(nwds, out, words);
#endif
  for (; i < nwds; ++i) {
    const std::int64_t w = positive_zero(words[i]);
    words[i] = w;
    out[i] = std::bit_cast<double>(w);
  }
}

void encodr2(std::int64_t& ieeef, double x) {
  if (ieee32::single_host()) return encodr2(std::span(&ieeef, 1), std::span(&x, 1));
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** ENCODR2: UNKNOWN MACHINE FORMAT.");
  ieeef = positive_zero(std::bit_cast<std::int64_t>(x));
}

void decodr2(std::int64_t& ieeef, double& x) {
  if (ieee32::single_host()) return decodr2(std::span(&ieeef, 1), std::span(&x, 1));
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** DECODR2: UNKNOWN MACHINE FORMAT.");
  ieeef = positive_zero(ieeef);
  x = std::bit_cast<double>(ieeef);
}

Halves widen32(std::uint32_t single) {
  if (single == 0 || single == kSign32) return {0, 0};
  const std::uint32_t exponent = ((single >> 23) & 0xFFu) + kRebias;
  return {(single & kSign32) | (exponent << 20) | ((single >> 3) & 0xFFFFFu), (single & 7u) << 29};
}

bool narrow32(Halves& w, std::uint32_t& single, bool drop_negative_zero) {
  if (w.hi == kSign32 && w.lo == 0) w.hi = 0;
  if (w.hi == 0 && w.lo == 0) {
    single = 0;
    return true;
  }
  const std::int64_t iexp = static_cast<std::int64_t>((w.hi >> 20) & 0x7FFu) - kRebias;
  if (iexp > 255) return false;
  if (iexp < 0) {
    single = 0;
    return true;
  }
  std::uint32_t s = (w.hi & kSign32) | ((static_cast<std::uint32_t>(iexp) & 0xFFu) << 23) |
                    ((w.hi & 0xFFFFFu) << 3) | ((w.lo >> 29) & 7u);
  if (drop_negative_zero && s == kSign32) s = 0;
  single = s;
  return true;
}
