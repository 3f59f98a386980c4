// The program's vector kernels: the amplitudes of the cross-sections, one
// table per instruction set (amplitudes_baseline.cpp, amplitudes_avx2.cpp),
// the one in force chosen by isa::active() as the codec's are. Every set
// computes twice the modulus of a coefficient with the same operations in
// the same order, s = sqrt(re * re + im * im) then s + s, a sum of two NaNs
// taking the NaN of im * im, so every set gives the same bits and raises
// the same floating-point exceptions.
#pragma once

#include <cstdint>

#include "jobenv/isa.h"
#include "packing/density2.h"

struct AmplitudeKernels {
  // g[j] for j < nlat: twice the modulus of the coefficient whose real part
  // is c[j * stride] and whose imaginary part is the word after it.
  void (*row)(const double* c, std::int64_t stride, std::int64_t nlat, double* g);
  // The amplitudes of waves m0 to m0 + count - 1 of level l's field fl (lm
  // waves by nlat latitudes, wave fastest, complex values as
  // real/imaginary pairs) into the rows of out in the order the records
  // take them: wave m0 + i's values from out[(i * nlev + l) * (nlat + 1)]
  // on, one word between a row and the next; with wave 0 among them,
  // first[j] its real part at latitude j, bit for bit.
  void (*waves)(const double* fl, std::int64_t lm, std::int64_t nlat, std::int64_t m0,
                std::int64_t count, std::int64_t nlev, std::int64_t l, double* out, double* first);
  // The same from the words of level l's density-1 record as read (lm x
  // nlat coefficients, two words each, the bits of the values): the rows
  // and first of `waves` on those values, bit for bit.
  void (*waves_words)(const std::int64_t* fl, std::int64_t lm, std::int64_t nlat, std::int64_t m0,
                      std::int64_t count, std::int64_t nlev, std::int64_t l, double* out,
                      double* first);
  // The same rows from level l's density-2 record through its view (w, lm
  // x nlat coefficients, one a word, w.row = lm), as `waves` makes them
  // from the values recup2 decodes, each row's wave-0 imaginary part +0;
  // with wave 0 among them, first[j] the real part of wave 0 at latitude j.
  void (*waves32)(const packing::Density2View& w, std::int64_t lm, std::int64_t nlat,
                  std::int64_t m0, std::int64_t count, std::int64_t nlev, std::int64_t l,
                  double* out, double* first);
};

namespace amplitudes_detail {
extern const AmplitudeKernels* const kTables[isa::kSets];
}  // namespace amplitudes_detail

// The table of a set, and the table in force.
inline const AmplitudeKernels& amplitude_kernels_of(isa::Set set) {
  return *amplitudes_detail::kTables[static_cast<int>(set)];
}
inline const AmplitudeKernels& amplitude_kernels() { return amplitude_kernels_of(isa::active()); }
