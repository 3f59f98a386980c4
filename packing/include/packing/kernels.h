// The codec's vector kernels: the loops that take nearly all of its time,
// one table per instruction set (kernels_baseline.cpp, kernels_avx2.cpp),
// the one in force chosen by isa::active(). Every set does the same IEEE
// operations in the same order on each value (no fused multiply-add, no
// reassociation), so every set gives the same bits and raises the same
// floating-point exceptions; a test runs them all on the same inputs.
//
// Arrays are passed as a pointer and their count of values; the callers
// (pakwex, ieeepk, ieeeup) check the counts against their spans.
#pragma once

#include <cstdint>

#include "jobenv/isa.h"

namespace packing {

struct Kernels {
  // The extremes of x[0..n) as one pass in order gives them: xmin, coming
  // in as the starting minimum, lowered to any smaller value, xmax raised
  // to any larger one. A NaN is never taken; of +0 and -0 the first one in
  // x is. The starting values are not zeros (pakwex's are -+1.0e38).
  void (*extremes)(const double* x, std::int64_t n, double& xmin, double& xmax);
  // q[i] = trunc(xscali * (x[i] - xmin) + 0.5) for i < n, each a level from
  // 0 to 2^31 - 1.
  void (*quantize)(const double* x, std::int64_t* q, std::int64_t n, double xmin, double xscali);
  // x[i] = xmin + q[i] * xscal, or xmax where |that - xmax| < test, for i < n.
  void (*decode)(const std::int64_t* q, double* x, std::int64_t n, double xmin, double xmax,
                 double xscal, double test);
  // Width 32 in the 64-bit word model: the levels of x[0..n) stored two a
  // word (the first in the upper half) into words[0..ceil(n / 2)), the
  // last word's lower half 0 when n is odd, and x rewritten with the
  // decoded values; the operations of quantize and decode on each value.
  void (*pack32)(double* x, std::int64_t* words, std::int64_t n, double xmin, double xmax,
                 double xscali, double xscal, double test);
  // pack32's words alone, x left as it is: for values the caller does not
  // look at again.
  void (*pack32_levels)(const double* x, std::int64_t* words, std::int64_t n, double xmin,
                        double xscali);
  // The way back: the n fields of words (31 value bits each) decoded into x.
  void (*unpack32)(double* x, const std::int64_t* words, std::int64_t n, double xmin, double xmax,
                   double xscal, double test);
  // ieeepk's pass: out[i] = the bits of in[i], negative zero written as 0.
  void (*ieeepk)(const double* in, std::int64_t* out, std::int64_t n);
  // ieeeup's pass: words[i] holding negative zero set to 0 in place, then
  // out[i] = words[i], bit for bit.
  void (*ieeeup)(std::int64_t* words, double* out, std::int64_t n);
};

namespace detail {
extern const Kernels* const kTables[isa::kSets];
}  // namespace detail

// The table of a set; on a processor other than x86-64 every set's table
// is the baseline one.
inline const Kernels& kernels_of(isa::Set set) { return *detail::kTables[static_cast<int>(set)]; }

// The table in force.
inline const Kernels& kernels() { return kernels_of(isa::active()); }

}  // namespace packing
