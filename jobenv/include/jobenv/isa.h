// The instruction set of the run's vector kernels. The codec and the
// program each keep one table of their hot loops per set (the plain loops
// for the baseline x86-64 vector instructions, the same loops for AVX2);
// every set gives the same bits, and the one in force is chosen once:
//
//   WAVAMP_ISA unset or empty   AVX2 where the processor has it, else baseline
//   WAVAMP_ISA=baseline         the plain kernels
//   WAVAMP_ISA=avx2             the AVX2 kernels; refused where the processor
//                               lacks AVX2
//
// Any other value ends the run with a message naming it. The choice is one
// value of this layer, so that the tables above it follow it and a test can
// set it.
#pragma once

#include <string_view>

namespace isa {

enum class Set : unsigned char { baseline, avx2 };
inline constexpr int kSets = 2;

// "baseline" or "avx2".
std::string_view name(Set set);

// Whether this processor runs the set's kernels: baseline always, avx2 on
// an x86-64 processor with AVX2.
bool runs_here(Set set);

// What a value of WAVAMP_ISA gives on a processor with or without AVX2:
// `chosen` with `set` filled in, or the reason it is refused (`set` left as
// it was). nullptr stands for an unset variable.
enum class Verdict : unsigned char { chosen, unknown_value, no_avx2 };
Verdict read_setting(const char* value, bool cpu_has_avx2, Set& set);

// Makes the set that `value` gives on such a processor the active one; a
// refused value ends the run through unitio::fail_run with a message naming
// it. load_setting does this with WAVAMP_ISA and this processor.
void apply_setting(const char* value, bool cpu_has_avx2);

// Reads WAVAMP_ISA (unitio::start_run calls it).
void load_setting();

namespace detail {
extern Set g_active;
extern bool g_known;
Set load_at_first_use();
}  // namespace detail

// The active set. In a process that never called load_setting (a test, a
// harness running a program in-process) the first call reads WAVAMP_ISA.
inline Set active() { return detail::g_known ? detail::g_active : detail::load_at_first_use(); }

// Makes `set` the active one, for tests that run every set in turn.
// Returns false, changing nothing, when this processor cannot run it.
bool choose(Set set);

}  // namespace isa
