// Host reals to and from the 64-bit IEEE file words on hosts whose default
// real is a 32-bit IEEE single.
//
// One element a real: a single is widened to a double on the way out and
// narrowed back, its fraction truncated, on the way in (widen32, narrow32).
// Two elements a real: the elements are copied in pairs. Either way the
// pair (0x80000000, 0), a negative zero, is written as (0, 0), and the
// words read are normalised in place before they are used.
#include "ieee32.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <string_view>

#include "abort_line.h"
#include "jobenv/machtyp.h"
#include "packing/ieeewords.h"

namespace {

constexpr std::uint64_t kSign32 = 0x80000000u;

using packing_detail::abort_with_line;

// The 32-bit word an element holds, and an element holding one.
std::uint32_t word_of(std::int64_t e) { return static_cast<std::uint32_t>(e); }
std::uint32_t word_of(double e) {
  return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(e));
}
std::int64_t element(std::uint32_t w) { return static_cast<std::int64_t>(w); }
double real_element(std::uint32_t w) { return std::bit_cast<double>(std::uint64_t{w}); }

// The elements a real takes on this host: 1 or 2.
std::int64_t real_elements(ieee32::Host h) { return h == ieee32::Host::kSinglePair ? 2 : 1; }

// Refuses a run of nwds values whose reals or file words would go past
// their arrays, before anything is converted.
void check_run(std::int64_t nwds, std::int64_t per_real, std::size_t reals, std::size_t words,
               std::string_view line) {
  if (nwds <= 0) return;
  const std::uint64_t n = static_cast<std::uint64_t>(nwds);
  if (n > reals / static_cast<std::uint64_t>(per_real) || n > words / 2) abort_with_line(line);
}

// A pair of elements holding (0x80000000, 0), a negative zero, is set to
// (0, 0) in place.
void positive_zero_pair(std::int64_t& hi, std::int64_t lo) {
  if (word_of(hi) == kSign32 && word_of(lo) == 0) hi = 0;
}

}  // namespace

namespace ieee32 {

void ieeepk(std::int64_t nwds, std::span<const double> lcm, std::span<std::int64_t> ieeef) {
  const Host h = host();
  check_run(nwds, real_elements(h), lcm.size(), ieeef.size(),
            "0 *** ERROR *** IEEEPK: ARRAYS TOO SHORT.");
  for (std::size_t i = 0; i < static_cast<std::size_t>(std::max<std::int64_t>(nwds, 0)); ++i) {
    if (h == Host::kSingle) {
      const Halves w = widen32(word_of(lcm[i]));
      ieeef[2 * i] = element(w.hi);
      ieeef[2 * i + 1] = element(w.lo);
    } else {
      const std::uint32_t hi = word_of(lcm[2 * i]);
      const std::uint32_t lo = word_of(lcm[2 * i + 1]);
      ieeef[2 * i] = element(hi == kSign32 && lo == 0 ? 0u : hi);
      ieeef[2 * i + 1] = element(lo);
    }
  }
}

void ieeeup(std::int64_t nwds, std::span<double> lcm, std::span<std::int64_t> ieeef) {
  const Host h = host();
  check_run(nwds, real_elements(h), lcm.size(), ieeef.size(),
            "0 *** ERROR *** IEEEUP: ARRAYS TOO SHORT.");
  // Value by value, so that an overflow leaves the values before it stored.
  for (std::size_t k = 0; k < static_cast<std::size_t>(std::max<std::int64_t>(nwds, 0)); ++k) {
    positive_zero_pair(ieeef[2 * k], ieeef[2 * k + 1]);
    Halves w{word_of(ieeef[2 * k]), word_of(ieeef[2 * k + 1])};
    if (h == Host::kSingle) {
      std::uint32_t single = 0;
      if (!narrow32(w, single, true))
        abort_with_line("0 *** ERROR *** IEEEUP: IEEE 32-BIT OVERFLOW.");
      lcm[k] = real_element(single);
    } else {
      lcm[2 * k] = real_element(w.hi);
      lcm[2 * k + 1] = real_element(w.lo);
    }
  }
}

void encodr2(std::span<std::int64_t> ieeef, std::span<const double> x) {
  const Host h = host();
  check_run(1, real_elements(h), x.size(), ieeef.size(),
            "0 *** ERROR *** ENCODR2: ARRAYS TOO SHORT.");
  ieeepk(1, x, ieeef);
}

void decodr2(std::span<std::int64_t> ieeef, std::span<double> x) {
  const Host h = host();
  check_run(1, real_elements(h), x.size(), ieeef.size(),
            "0 *** ERROR *** DECODR2: ARRAYS TOO SHORT.");
  positive_zero_pair(ieeef[0], ieeef[1]);
  Halves w{word_of(ieeef[0]), word_of(ieeef[1])};
  if (h == Host::kSingle) {
    // Unlike ieeeup, a narrowed negative zero is kept.
    std::uint32_t single = 0;
    if (!narrow32(w, single, false))
      abort_with_line("0 *** ERROR *** DECODR2: IEEE 32-BIT OVERFLOW.");
    x[0] = real_element(single);
  } else {
    x[0] = real_element(w.hi);
    x[1] = real_element(w.lo);
  }
}

}  // namespace ieee32

// The one-value forms on arrays, for every host: this host's reals and file
// words are one element each.
void encodr2(std::span<std::int64_t> ieeef, std::span<const double> x) {
  if (ieee32::single_host()) return ieee32::encodr2(ieeef, x);
  if (ieeef.empty() || x.empty()) abort_with_line("0 *** ERROR *** ENCODR2: ARRAYS TOO SHORT.");
  encodr2(ieeef[0], x[0]);
}

void decodr2(std::span<std::int64_t> ieeef, std::span<double> x) {
  if (ieee32::single_host()) return ieee32::decodr2(ieeef, x);
  if (ieeef.empty() || x.empty()) abort_with_line("0 *** ERROR *** DECODR2: ARRAYS TOO SHORT.");
  decodr2(ieeef[0], x[0]);
}
