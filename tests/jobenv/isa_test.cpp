// The run's instruction-set setting, WAVAMP_ISA.
#include "jobenv/isa.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "child.h"
#include "jobenv/unitio.h"

namespace {

TEST(InstructionSet, Settings) {
  using isa::Set;
  using isa::Verdict;
  struct Case {
    const char* value;  // nullptr: unset
    bool cpu_has_avx2;
    Verdict verdict;
    Set set;  // when chosen
  };
  const Case cases[] = {
      {nullptr, true, Verdict::chosen, Set::avx2},
      {nullptr, false, Verdict::chosen, Set::baseline},
      {"", true, Verdict::chosen, Set::avx2},
      {"", false, Verdict::chosen, Set::baseline},
      {"baseline", true, Verdict::chosen, Set::baseline},
      {"baseline", false, Verdict::chosen, Set::baseline},
      {"avx2", true, Verdict::chosen, Set::avx2},
      {"avx2", false, Verdict::no_avx2, Set::baseline},
      // Only the two names, as written.
      {"AVX2", true, Verdict::unknown_value, Set::baseline},
      {"avx", true, Verdict::unknown_value, Set::baseline},
      {"avx2 ", true, Verdict::unknown_value, Set::baseline},
      {"sse2", true, Verdict::unknown_value, Set::baseline},
      {"native", true, Verdict::unknown_value, Set::baseline},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.value ? c.value : "(unset)") +
                             (c.cpu_has_avx2 ? " with AVX2" : " without AVX2");
    Set set = Set::baseline;
    EXPECT_EQ(isa::read_setting(c.value, c.cpu_has_avx2, set), c.verdict) << what;
    if (c.verdict == Verdict::chosen) {
      EXPECT_EQ(set, c.set) << what;
    }
  }
}

// A refused value ends the run at once with one line naming it and what
// would be taken, and the unit layer's exit status.
TEST(InstructionSet, RefusedValuesEndTheRun) {
  struct Case {
    const char* value;
    bool cpu_has_avx2;
    const char* line;
  };
  const Case cases[] = {
      {"sse4", true,
       "UNITIO: the instruction-set setting WAVAMP_ISA=\"sse4\" is not known; expected baseline "
       "or avx2, or unset or empty to choose by the processor\n"},
      {"avx2", false,
       "UNITIO: WAVAMP_ISA=\"avx2\" asks for the AVX2 kernels, but this processor does not have "
       "AVX2; set WAVAMP_ISA=baseline, or leave it unset to choose by the processor\n"},
  };
  for (const Case& c : cases) {
    const auto r = testsupport::run_child([&] {
      isa::apply_setting(c.value, c.cpu_has_avx2);
      unitio::write_line(unitio::kStdout, "not refused");
    });
    SCOPED_TRACE(c.value);
    EXPECT_ENDED_ERR(r, unitio::kIoFailureStatus, "", c.line);
  }
}

// The setting is read from the environment at the first use of the active
// set, and choose() swaps it only for a set this processor runs.
TEST(InstructionSet, ActiveSet) {
  const auto r = testsupport::run_child([] {
    setenv("WAVAMP_ISA", "baseline", 1);
    if (isa::active() != isa::Set::baseline) unitio::write_line(unitio::kStdout, "not baseline");
    if (isa::runs_here(isa::Set::avx2) != isa::choose(isa::Set::avx2)) {
      unitio::write_line(unitio::kStdout, "choose disagrees with runs_here");
    }
    const isa::Set want = isa::runs_here(isa::Set::avx2) ? isa::Set::avx2 : isa::Set::baseline;
    if (isa::active() != want) unitio::write_line(unitio::kStdout, "not the chosen set");
  });
  EXPECT_ENDED(r, 0, "");
}

}  // namespace
