// getfld2 and putfld2.
#include "recfile/field.h"

#include <array>
#include <type_traits>

#include "packing/recpack.h"
#include "recformat/format.h"
#include "recio/reader.h"
#include "recio/writer.h"

void getfld2(std::int64_t nf, std::span<double> g, std::int64_t kind, std::int64_t nstep,
             std::int64_t name, std::int64_t level, std::span<std::int64_t> ibuf,
             std::int64_t maxpk, bool& ok) {
  recget(nf, kind, nstep, name, level, ibuf, maxpk, ok);
  // Without a record there is nothing in ibuf to decode, so g must not be touched.
  if (!ok) return;
  recup2(g, ibuf);
}

namespace {

// recpk2 may cap and re-sign the density in label word 8; the caller gets
// its own label back.
template <typename Real>
void put_field(std::int64_t nf, std::span<Real> g, std::span<std::int64_t> ibuf,
               std::int64_t maxpk) {
  static std::array<std::int64_t, recformat::kLabelWords> saved;
  // ibuf must hold at least the eight label words: this copy is unchecked and comes before
  // packing.
  for (std::size_t i = 0; i < recformat::kLabelWords; ++i) saved[i] = ibuf[i];
  // Real's constness picks the packer at compile time; the discarded branch is never instantiated,
  // so recpk2 never meets a const span.
  if constexpr (std::is_const_v<Real>) {
    recpk2_const(ibuf, maxpk, g);
  } else {
    recpk2(ibuf, maxpk, g);
  }
  // Must come before the label is put back: the record's length and density are taken from word 8
  // as packing left it.
  recput(nf, ibuf);
  for (std::size_t i = 0; i < recformat::kLabelWords; ++i) ibuf[i] = saved[i];
}

}  // namespace

void putfld2(std::int64_t nf, std::span<double> g, std::span<std::int64_t> ibuf,
             std::int64_t maxpk) {
  put_field(nf, g, ibuf, maxpk);
}

void putfld2_const(std::int64_t nf, std::span<const double> g, std::span<std::int64_t> ibuf,
                   std::int64_t maxpk) {
  put_field(nf, g, ibuf, maxpk);
}
