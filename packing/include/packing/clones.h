// Hot loops of the codec and the program are built twice, for the baseline x86-64 vector
// instructions and for AVX2, and the one the processor supports is chosen
// when the program starts. Both do the same IEEE operations in the same
// order on each value (no fused multiply-add: AVX2 alone does not enable
// it, and contraction is off), so the results are the same bits. The
// sanitizer build keeps the baseline loops only, so the test suite runs
// both: the AVX2 ones in the optimised build on a processor that has it.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define WAVAMP_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define WAVAMP_ASAN 1
#endif
#endif
#if defined(__x86_64__) && !defined(WAVAMP_ASAN)
#define WAVAMP_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define WAVAMP_VECTOR_CLONES
#endif

// The loops also written out with AVX2 intrinsics, each chosen in place of
// its plain loop when the processor has AVX2 (the extremes, ieeeup's pass,
// the program's amplitudes). The sanitizer build keeps the plain loops, for
// the same reason as above.
#if defined(__x86_64__) && !defined(WAVAMP_ASAN)
#define WAVAMP_AVX2_LOOPS 1
#endif

#if defined(__x86_64__)
// Whether the processor has AVX2, asked once: the loops written out with
// AVX2 intrinsics are taken only then.
inline bool have_avx2() {
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
}
#endif
