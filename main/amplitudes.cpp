// The program's amplitude tables by instruction set. A build without the
// AVX2 file (another processor than x86-64) gives every set the baseline
// table.
#include "amplitudes_sets.h"

namespace amplitudes_detail {

#if defined(WAVAMP_AVX2_KERNELS)
const AmplitudeKernels* const kTables[isa::kSets] = {&kBaselineAmplitudes, &kAvx2Amplitudes};
#else
const AmplitudeKernels* const kTables[isa::kSets] = {&kBaselineAmplitudes, &kBaselineAmplitudes};
#endif

}  // namespace amplitudes_detail
