// Host reals to and from the 64-bit IEEE words of the record format.
//
// Every call first tells what the host's real is. This build's real is the
// 64-bit IEEE double, so the conversions are copies in which negative zero
// becomes +0. Hosts whose real is a 32-bit IEEE single widen and narrow on
// 32-bit halves (widen32, narrow32); a real of any other format is refused.
#include "packing/ieeewords.h"

#include <bit>
#include <cstddef>
#include <string_view>

#include "abort_line.h"
#include "ieee32.h"
#include "kernel_loops.h"
#include "packing/kernels.h"

namespace {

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

}  // namespace

void ieeepk(std::int64_t nwds, std::span<const double> lcm, std::span<std::int64_t> ieeef) {
  if (ieee32::single_host()) return ieee32::ieeepk(nwds, lcm, ieeef);
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** IEEEPK: UNKNOWN MACHINE FORMAT.");
  check_run(nwds, lcm.size(), ieeef.size(), "0 *** ERROR *** IEEEPK: ARRAYS TOO SHORT.");
  packing::kernels().ieeepk(lcm.data(), ieeef.data(), nwds);
}

void ieeeup(std::int64_t nwds, std::span<double> lcm, std::span<std::int64_t> ieeef) {
  if (ieee32::single_host()) return ieee32::ieeeup(nwds, lcm, ieeef);
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** IEEEUP: UNKNOWN MACHINE FORMAT.");
  check_run(nwds, lcm.size(), ieeef.size(), "0 *** ERROR *** IEEEUP: ARRAYS TOO SHORT.");
  packing::kernels().ieeeup(ieeef.data(), lcm.data(), nwds);
}

bool ieee_words_are_reals() { return ieee64_host(); }

void encodr2(std::int64_t& ieeef, double x) {
  if (ieee32::single_host()) return encodr2(std::span(&ieeef, 1), std::span(&x, 1));
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** ENCODR2: UNKNOWN MACHINE FORMAT.");
  ieeef = packing::positive_zero(std::bit_cast<std::int64_t>(x));
}

void decodr2(std::int64_t& ieeef, double& x) {
  if (ieee32::single_host()) return decodr2(std::span(&ieeef, 1), std::span(&x, 1));
  if (!ieee64_host()) abort_with_line("0 *** ERROR *** DECODR2: UNKNOWN MACHINE FORMAT.");
  ieeef = packing::positive_zero(ieeef);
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
