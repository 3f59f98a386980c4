// The program's amplitude tables, one per instruction set, for the file
// that makes the table of the set in force (amplitudes.cpp).
#pragma once

#include "main/amplitudes.h"

extern const AmplitudeKernels kBaselineAmplitudes;  // amplitudes_baseline.cpp
#if defined(WAVAMP_AVX2_KERNELS)
extern const AmplitudeKernels kAvx2Amplitudes;  // amplitudes_avx2.cpp, built with AVX2
#endif
