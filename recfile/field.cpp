// getfld2 and putfld2.
#include "recfile/field.h"

#include <array>

#include "packing/recpack.h"
#include "recfile/reader.h"
#include "recfile/writer.h"
#include "recformat/format.h"

void getfld2(std::int64_t nf, std::span<double> g, std::int64_t kind, std::int64_t nstep,
             std::int64_t name, std::int64_t level, std::span<std::int64_t> ibuf,
             std::int64_t maxpk, bool& ok) {
  recget(nf, kind, nstep, name, level, ibuf, maxpk, ok);
  if (!ok) return;
  recup2(g, ibuf);
}

void putfld2(std::int64_t nf, std::span<double> g, std::span<std::int64_t> ibuf,
             std::int64_t maxpk) {
  // recpk2 may cap and re-sign the density in label word 8; the caller gets
  // its own label back.
  static std::array<std::int64_t, kLabelWords> saved;
  for (std::size_t i = 0; i < kLabelWords; ++i) saved[i] = ibuf[i];
  recpk2(ibuf, maxpk, g);
  recput(nf, ibuf);
  for (std::size_t i = 0; i < kLabelWords; ++i) ibuf[i] = saved[i];
}
