// The program's amplitude kernels for the baseline instruction set: the
// plain loops, vectorized by the compiler.
#include "amplitude_loops.h"
#include "amplitudes_sets.h"

const AmplitudeKernels kBaselineAmplitudes = {row_loop, waves_loop<double>,
                                              waves_loop<std::int64_t>, waves32_loop};
