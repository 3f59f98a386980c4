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

#include "fieldstore.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "packing/kernels.h"
#include "packing/quantized.h"
#include "recformat/format.h"

namespace {

constexpr double kVlarge = 1.0e38;  // starting minimum; -kVlarge the starting maximum
constexpr std::int64_t kBlock = 480;

// Each block fills whole packed words at every width of the format.
constexpr bool block_fills_words() {
  for (std::int64_t nbits = 2; nbits <= 32; ++nbits) {
    if (kBlock % recformat::kWidths[static_cast<std::size_t>(nbits)].npack64 != 0) return false;
  }
  return true;
}
static_assert(block_fills_words());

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

[[noreturn]] void too_short() {
  unitio::write_line(unitio::kStdout, "0*** ERROR *** PAKWEX: ARRAYS TOO SHORT FOR THE VALUES.");
  unitio::abort_run();
}

// The pack: the extremes of x[0..n), the fields into ixpak, and with
// `back` the decoded values into back[0..n) (x itself, for pakwex).
void pack(const double* x, std::int64_t n, std::span<std::int64_t> ixpak, std::int64_t nbits,
          std::int64_t block_words, double& xmin, double& xmax, double* back) {
  std::int64_t q[kBlock];
  const packing::Kernels& kern = packing::kernels();
  xmin = kVlarge;
  xmax = -kVlarge;
  kern.extremes(x, n, xmin, xmax);
  const double range = xmax - xmin;
  if (std::fabs(range) <= packing::kConstantRange) {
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
    if (back != nullptr) std::fill_n(back, n, xmin);
    return;
  }
  const double biggest = packing::largest_level(nbits);
  const double xscali = biggest / range;
  const double xscal = range / biggest;
  const double test = xscal * 0.5;
  if (nbits == 32 && machtyp.machine == 1) {
    if (back != nullptr) {
      kern.pack32(back, ixpak.data(), n, xmin, xmax, xscali, xscal, test);
    } else {
      kern.pack32_levels(x, ixpak.data(), n, xmin, xscali);
    }
    return;
  }
  std::int64_t b = 0, off = 0;
  do {
    const std::int64_t count = std::min(kBlock, n - b);
    kern.quantize(x + b, q, count, xmin, xscali);
    packing_detail::store_fields(ixpak.subspan(static_cast<std::size_t>(off)),
                                 std::span<const std::int64_t>(q, kBlock), 1, nbits, count);
    if (back != nullptr) kern.decode(q, back + b, count, xmin, xmax, xscal, test);
    b += kBlock;
    off += block_words;
  } while (b < n);
}

// The checks of every call: the width, then the arrays (too_short). The
// values taken (nwds, at least 0) and the elements of a block's words.
struct Counts {
  std::int64_t n, block_words;
};
Counts checked_counts(std::size_t reals, std::size_t elements_given, std::int64_t nwds,
                      std::int64_t nbits, bool unpacking) {
  if (nbits > 32) xit("PAKWEX", -1);
  if (nbits < 2) xit("PAKWEX", -2);
  // The packed words of a block, and of the whole field, in elements.
  const recformat::Density& width = recformat::kWidths[static_cast<std::size_t>(nbits)];
  const std::int64_t elements = machtyp.machine == 2 ? 2 : 1;
  const std::int64_t n = std::max<std::int64_t>(nwds, 0);
  // The elements the store clears and writes: whole words, two elements a
  // word in the 32-bit model; those the fetch reads: whole words, or in the
  // 32-bit model only the groups that hold values.
  const std::int64_t words = unpacking && elements == 2
                                 ? (n + width.npack64 / 2 - 1) / (width.npack64 / 2)
                                 : recformat::packed_words(n, width) * elements;
  if (static_cast<std::uint64_t>(n) > reals || static_cast<std::uint64_t>(words) > elements_given) {
    too_short();
  }
  return {n, recformat::packed_words(kBlock, width) * elements};
}

}  // namespace

void pakwex_const(std::span<const double> x, std::span<std::int64_t> ixpak, std::int64_t nwds,
                  std::int64_t nbits, double& xmin, double& xmax) {
  const Counts c = checked_counts(x.size(), ixpak.size(), nwds, nbits, false);
  pack(x.data(), c.n, ixpak, nbits, c.block_words, xmin, xmax, nullptr);
}

void pakwex(std::span<double> x, std::span<std::int64_t> ixpak, std::int64_t nwds,
            std::int64_t nbits, double& xmin, double& xmax, std::int64_t kind) {
  const Counts c = checked_counts(x.size(), ixpak.size(), nwds, nbits, kind < 0);
  const std::int64_t n = c.n, block_words = c.block_words;
  if (kind >= 0) {
    pack(x.data(), n, ixpak, nbits, block_words, xmin, xmax, x.data());
    return;
  }

  std::int64_t q[kBlock];
  const packing::Kernels& kern = packing::kernels();
  const double biggest = packing::largest_level(nbits);
  const double range = xmax - xmin;
  if (std::fabs(range) <= packing::kConstantRange) {
    // The packed fields are not looked at, but the fetch makes its checks.
    packing_detail::fetch_fields(ixpak, std::span<std::int64_t>(q, kBlock), 1, nbits, 0);
    constant_rule(xmin, xmax);
    std::fill_n(x.data(), n, xmin);
    return;
  }
  const double xscal = range / biggest;
  const double test = xscal * 0.5;
  if (nbits == 32 && machtyp.machine == 1 && n > 0) {
    kern.unpack32(x.data(), ixpak.data(), n, xmin, xmax, xscal, test);
    return;
  }
  for (std::int64_t b = 0, off = 0; b < n; b += kBlock, off += block_words) {
    const std::int64_t count = std::min(kBlock, n - b);
    packing_detail::fetch_fields(ixpak.subspan(static_cast<std::size_t>(off)),
                                 std::span<std::int64_t>(q, kBlock), 1, nbits, count);
    kern.decode(q, x.data() + b, count, xmin, xmax, xscal, test);
  }
  if (n == 0) packing_detail::fetch_fields(ixpak, std::span<std::int64_t>(q, kBlock), 1, nbits, 0);
}
