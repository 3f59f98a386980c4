// The run's instruction-set setting, WAVAMP_ISA.
#include "jobenv/isa.h"

#include <cstdlib>

#include "jobenv/host.h"
#include "jobenv/line.h"
#include "jobenv/unitio.h"

namespace isa {

namespace detail {
// The choice behind active(), which calls load_at_first_use while g_known is false. apply_setting
// and choose set both variables together, so later calls return g_active without reading the
// environment again.
Set g_active = Set::baseline;
bool g_known = false;

// A refused setting ends the run inside load_setting, so g_active is returned only once a set was
// chosen.
Set load_at_first_use() {
  load_setting();
  return g_active;
}
}  // namespace detail

std::string_view name(Set set) { return set == Set::avx2 ? "avx2" : "baseline"; }

bool runs_here(Set set) { return set == Set::baseline || host::cpu_has_avx2(); }

Verdict read_setting(const char* value, bool cpu_has_avx2, Set& set) {
  // A string_view must not be built from a null pointer, so unset becomes an empty view. Matching
  // is exact: "AVX2" gives unknown_value.
  const std::string_view v = value == nullptr ? std::string_view() : std::string_view(value);
  if (v.empty()) {
    set = cpu_has_avx2 ? Set::avx2 : Set::baseline;
    return Verdict::chosen;
  }
  if (v == "baseline") {
    set = Set::baseline;
    return Verdict::chosen;
  }
  if (v == "avx2") {
    // Tested before the assignment, so a refusal leaves the caller's set unchanged.
    if (!cpu_has_avx2) return Verdict::no_avx2;
    set = Set::avx2;
    return Verdict::chosen;
  }
  return Verdict::unknown_value;
}

void apply_setting(const char* value, bool cpu_has_avx2) {
  Set set = Set::baseline;
  const Verdict verdict = read_setting(value, cpu_has_avx2, set);
  if (verdict == Verdict::chosen) {
    detail::g_active = set;
    detail::g_known = true;
    return;
  }
  unitio::Line msg;
  if (verdict == Verdict::no_avx2) {
    msg.text(
        "UNITIO: WAVAMP_ISA=\"avx2\" asks for the AVX2 kernels, but this processor does not have"
        " AVX2; set WAVAMP_ISA=baseline, or leave it unset to choose by the processor");
  } else {
    // Here value is not null, since read_setting accepts null and empty.
    msg.text("UNITIO: the instruction-set setting WAVAMP_ISA=\"")
        .text(value)
        .text(
            "\" is not known; expected baseline or avx2, or unset or empty to choose by the"
            " processor");
  }
  unitio::fail_run(msg.view());
}

void load_setting() { apply_setting(std::getenv("WAVAMP_ISA"), host::cpu_has_avx2()); }

bool choose(Set set) {
  // Keeps AVX2 kernels from running where their instructions would trap.
  if (!runs_here(set)) return false;
  detail::g_active = set;
  detail::g_known = true;
  return true;
}

}  // namespace isa
