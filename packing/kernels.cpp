// The codec's kernel tables by instruction set. A build without the AVX2
// file (another processor than x86-64) gives every set the baseline table.
#include "kernels_sets.h"

namespace packing::detail {

#if defined(WAVAMP_AVX2_KERNELS)
const Kernels* const kTables[isa::kSets] = {&kBaselineKernels, &kAvx2Kernels};
#else
const Kernels* const kTables[isa::kSets] = {&kBaselineKernels, &kBaselineKernels};
#endif

}  // namespace packing::detail
