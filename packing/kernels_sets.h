// The codec's kernel tables, one per instruction set, for the file that
// makes the table of the set in force (kernels.cpp).
#pragma once

#include "packing/kernels.h"

namespace packing {

extern const Kernels kBaselineKernels;  // kernels_baseline.cpp
#if defined(WAVAMP_AVX2_KERNELS)
extern const Kernels kAvx2Kernels;  // kernels_avx2.cpp, built with AVX2
#endif

}  // namespace packing
