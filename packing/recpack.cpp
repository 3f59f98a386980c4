// Record pack and unpack: the data section of a record buffer by the kind
// and packing density of its label.
//
// The layout of the data section by density is the format's
// (recformat::data_layout): the values' bits at density 0 and for the
// character kinds at density 1, 64-bit IEEE words (ieeepk) at density 1,
// the header words (encodr2) and the fields of pakwex at 2 and above.
// Labels come from files, so every count is checked against the arrays
// before anything is written, and computed so that it cannot overflow.
#include "packing/recpack.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <type_traits>

#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "packing/ieeewords.h"
#include "packing/kernels.h"
#include "packing/pakwex.h"
#include "packing/quantized.h"
#include "recformat/format.h"
#include "recformat/label.h"

namespace {

// One-time messages: set when printed, never reset.
bool ipkgt4 = false;  // maximum-density warning
bool ipk3wr = false;  // density-3 advisory

using recformat::data_layout;
using recformat::DataLayout;
using recformat::kData;

// Integer words one file word takes; the offsets of the packed layout count
// in them.
std::int64_t file_word() { return machtyp.machine == 2 ? 2 : 1; }

// The element of ibuf that holds header file word `k` of a packed section.
std::size_t header_at(std::int64_t k, std::int64_t w) {
  return kData + static_cast<std::size_t>(k * w);
}

[[noreturn, gnu::cold, gnu::noinline]] void char_density_refused(
    std::span<const std::int64_t> ibuf) {
  lblxit(ibuf, "  RECPK2: CHAR RECORDS ARE WRITTEN AT DENSITY 0 OR 1", "RECPK2", -3);
}

[[noreturn, gnu::cold, gnu::noinline]] void too_many_values(std::span<const std::int64_t> ibuf,
                                                            std::string_view name,
                                                            std::int64_t code, std::int64_t nwds,
                                                            std::size_t room) {
  unitio::Line tail;
  tail.text("  ").text(name).text(": ").num(nwds).text(" VALUES, ROOM FOR ");
  tail.num(static_cast<std::int64_t>(room));
  lblxit(ibuf, tail.view(), name, code);
}

// The values' bits into the data section and back (densities 0 and 1 of
// character records, density 0 of every kind).
void copy_out(std::span<const double> lcm, std::span<std::int64_t> ibuf, std::int64_t n) {
  std::memcpy(ibuf.data() + kData, lcm.data(), static_cast<std::size_t>(n) * sizeof(double));
}
void copy_in(std::span<double> lcm, std::span<const std::int64_t> ibuf, std::int64_t n) {
  std::memcpy(lcm.data(), ibuf.data() + kData, static_cast<std::size_t>(n) * sizeof(double));
}

[[noreturn, gnu::cold, gnu::noinline]] void data_beyond_buffer(std::span<const std::int64_t> ibuf,
                                                               std::int64_t words,
                                                               std::size_t room) {
  unitio::Line tail;
  tail.text("  RECUP2: ").num(words).text(" DATA WORDS, BUFFER HOLDS ");
  tail.num(static_cast<std::int64_t>(room));
  lblxit(ibuf, tail.view(), "RECUP2", -2);
}

void maximum_density_warning() {
  unitio::write_line(unitio::kStdout, "");
  unitio::write_line(unitio::kStdout,
                     "0 RECPK2 - WARNING: A MAXIMUM PACKING DENSITY OF"
                     " 4 IS ENFORCED ON ALL WRITTEN RECORDS.");
  unitio::write_line(unitio::kStdout, "");
}

void density3_advisory() {
  unitio::write_line(unitio::kStdout, "");
  unitio::write_line(unitio::kStdout,
                     "0 RECPK2 - ADVISORY: A PACKING DENSITY OF 3 IS "
                     "DETECTED. RECOMMEND THE USE OF A");
  unitio::write_line(unitio::kStdout,
                     "                     PACKING "
                     "DENSITY OF 2 INSTEAD; (BETTER ACCURACY FOR THE "
                     "SAME");
  unitio::write_line(unitio::kStdout, "                     DATA STORAGE SPACE).");
  unitio::write_line(unitio::kStdout, "");
}

// The quantized values of lcm: `count` from `first`, or none.
template <typename Real>
std::span<Real> quantized(std::span<Real> lcm, const DataLayout& l) {
  if (l.count <= 0) return lcm.first(0);
  return lcm.subspan(static_cast<std::size_t>(l.first), static_cast<std::size_t>(l.count));
}

// recpk2, and recpk2_const when Real is const double.
template <typename Real>
void pack_record(std::span<std::int64_t> ibuf, std::int64_t maxpk, std::span<Real> lcm) {
  // The density cap, keeping the sign; then the advice against 3.
  if (ibuf[recformat::kNpack] > 4 || ibuf[recformat::kNpack] < -4) {
    ibuf[recformat::kNpack] = ibuf[recformat::kNpack] < 0 ? -4 : 4;
    if (!ipkgt4) {
      ipkgt4 = true;
      maximum_density_warning();
    }
  }
  if (ibuf[recformat::kNpack] == 3 || ibuf[recformat::kNpack] == -3) {
    if (!ipk3wr) {
      ipk3wr = true;
      density3_advisory();
    }
  }

  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  const std::int64_t kind = ibuf[recformat::kKind];
  const bool chars = recformat::is_char_kind(kind);

  if (kind == recformat::kChar && npack >= 2) char_density_refused(ibuf);
  if (nwds > 0 && static_cast<std::uint64_t>(nwds) > lcm.size()) {
    too_many_values(ibuf, "RECPK2", -4, nwds, lcm.size());
  }
  const std::int64_t w = file_word();
  const DataLayout l = data_layout(kind, nwds, npack, w);
  const std::size_t room = ibuf.size() - kData;
  if (l.words > maxpk || static_cast<std::uint64_t>(l.words) > room) {
    prtlab(ibuf);
    xit("RECPK2", -2);
  }

  if (npack == 0 || (npack == 1 && chars)) {
    copy_out(lcm, ibuf, l.count);
    return;
  }
  if (npack == 1) {
    ieeepk(l.count, lcm, ibuf.subspan(kData));
    return;
  }

  // Quantized: the density is written positive.
  ibuf[recformat::kNpack] = npack;
  const std::size_t packed = header_at(recformat::header_words(l.is_spec), w);
  double xmin = 0.0, xmax = 0.0;
  if constexpr (std::is_const_v<Real>) {
    pakwex_const(quantized(lcm, l), ibuf.subspan(packed), l.count,
                 recformat::density_entry(npack).nbits, xmin, xmax);
  } else {
    pakwex(quantized(lcm, l), ibuf.subspan(packed), l.count, recformat::density_entry(npack).nbits,
           xmin, xmax, 1);
  }
  encodr2(ibuf[header_at(recformat::kXminWord, w)], xmin);
  encodr2(ibuf[header_at(recformat::kXmaxWord, w)], xmax);
  if (l.is_spec) {
    // A "SPEC" record without values keeps a 0 in the place of the first.
    encodr2(ibuf[header_at(recformat::kFirstWord, w)], nwds >= 1 ? lcm[0] : 0.0);
  }
}

// The row of the wave-0 rule (density2.h) of a record: its dim1 for a
// "FOUR" record of coefficients, 0 (no rule) for every other kind and for
// dimensions below 1. recup2 and the record's view take it from here.
std::int64_t wave0_row(std::span<const std::int64_t> ibuf) {
  const bool rule = ibuf[recformat::kKind] == recformat::kFour && ibuf[recformat::kDim1] >= 1 &&
                    ibuf[recformat::kDim2] >= 1;
  return rule ? ibuf[recformat::kDim1] : 0;
}

}  // namespace

void recpk2(std::span<std::int64_t> ibuf, std::int64_t maxpk, std::span<double> lcm) {
  pack_record(ibuf, maxpk, lcm);
}

void recpk2_const(std::span<std::int64_t> ibuf, std::int64_t maxpk, std::span<const double> lcm) {
  pack_record(ibuf, maxpk, lcm);
}

void recup2(std::span<double> lcm, std::span<std::int64_t> ibuf) {
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  const std::int64_t kind = ibuf[recformat::kKind];
  const bool chars = recformat::is_char_kind(kind);

  if (nwds > 0 && static_cast<std::uint64_t>(nwds) > lcm.size()) {
    too_many_values(ibuf, "RECUP2", -1, nwds, lcm.size());
  }
  const std::int64_t w = file_word();
  const DataLayout l = data_layout(kind, nwds, npack, w);
  const std::size_t room = ibuf.size() - kData;
  if (static_cast<std::uint64_t>(l.words) > room) data_beyond_buffer(ibuf, l.words, room);

  if (npack == 0 || (npack == 1 && chars)) {
    copy_in(lcm, ibuf, l.count);
    return;
  }
  if (npack == 1) {
    ieeeup(l.count, lcm, ibuf.subspan(kData));
    return;
  }

  // Quantized, whatever the kind: width 32 through the record's view, the
  // decoding the program's kernels take too; every other width by pakwex.
  packing::Density2View view;
  if (density2_view(ibuf, lcm.size(), view)) {
    packing::kernels().unpack32(lcm.data(), view.words, view.count, view.xmin, view.xmax,
                                view.xscal, view.test);
  } else {
    const std::size_t packed = header_at(recformat::header_words(l.is_spec), w);
    double xmin = 0.0, xmax = 0.0;
    decodr2(ibuf[header_at(recformat::kXminWord, w)], xmin);
    decodr2(ibuf[header_at(recformat::kXmaxWord, w)], xmax);
    if (l.is_spec) {
      double first = 0.0;
      decodr2(ibuf[header_at(recformat::kFirstWord, w)], first);
      if (nwds >= 1) lcm[0] = first;
    }
    pakwex(quantized(lcm, l), ibuf.subspan(packed), l.count, recformat::density_entry(npack).nbits,
           xmin, xmax, -1);
  }

  // Imaginary parts that went through quantization but are exactly 0 by
  // nature, within the nwds values only.
  if (l.is_spec) {
    const std::int64_t e = ibuf[recformat::kExtra];
    const std::int64_t q = e <= 99999 ? e / 1000 : e / 10000;
    const std::int64_t pairs = std::min(q, nwds / 2);
    for (std::int64_t c = 0; c < pairs; ++c) lcm[static_cast<std::size_t>(2 * c + 1)] = 0.0;
  }
  packing::clear_wave0(lcm, wave0_row(ibuf), ibuf[recformat::kDim2], nwds);
}

void packing::clear_wave0(std::span<double> values, std::int64_t row, std::int64_t dim2,
                          std::int64_t nwds) {
  if (row < 1 || dim2 < 1) return;
  // The wave-number-0 term of each row: value 2 * row * r + 1.
  const std::int64_t step = row <= INT64_MAX / 2 ? 2 * row : INT64_MAX;
  std::int64_t at = 1;
  for (std::int64_t r = 0; r < dim2 && at < nwds; ++r) {
    values[static_cast<std::size_t>(at)] = 0.0;
    if (step > nwds - at) break;
    at += step;
  }
}

bool density2_view(std::span<std::int64_t> ibuf, std::size_t room, packing::Density2View& out) {
  const std::int64_t word8 = ibuf[recformat::kNpack];
  if (word8 != 2 && word8 != -2) return false;
  if (machtyp.machine != 1 || !ieee_words_are_reals()) return false;
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  const std::int64_t kind = ibuf[recformat::kKind];
  if (nwds < 1 || static_cast<std::uint64_t>(nwds) > room) return false;
  const DataLayout l = data_layout(kind, nwds, npack, 1);
  if (l.is_spec || static_cast<std::uint64_t>(l.words) > ibuf.size() - kData) return false;

  // pakwex's unpack at width 32, up to its kernel.
  double xmin = 0.0, xmax = 0.0;
  decodr2(ibuf[header_at(recformat::kXminWord, 1)], xmin);
  decodr2(ibuf[header_at(recformat::kXmaxWord, 1)], xmax);
  const double range = xmax - xmin;
  if (std::fabs(range) <= packing::kConstantRange) return false;
  const double xscal = range / packing::largest_level(recformat::density_entry(npack).nbits);
  out.words = ibuf.data() + header_at(recformat::header_words(false), 1);
  out.count = l.count;
  out.row = wave0_row(ibuf);
  out.xmin = xmin;
  out.xmax = xmax;
  out.xscal = xscal;
  out.test = xscal * 0.5;
  return true;
}
