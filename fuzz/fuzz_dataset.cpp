// Fuzz target for the dataset plan that rec2nc writes from: any bytes as
// the record file on unit 1, its labels scanned, and for a scan within the
// plan's limits the plan made under options that the control byte picks.
// The plan must hang together: every dimension and variable index in range,
// one chunk length per dimension and none beyond it, names that do not
// repeat, each field's set shape that of its grid, and the same plan made
// twice (it is a value of the scan and the options alone). Nothing may read
// or store outside its storage, overflow, hang or end the run.
//
// Input: byte 0 is the control byte (bit 0 big-endian, bit 1 the classic
// model, bit 2 --double, bit 3 time units), the rest the file.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "dataset.h"
#include "harness.h"
#include "jobenv/unitio.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

bool index_in(int i, std::size_t n) { return i >= 0 && static_cast<std::size_t>(i) < n; }

void check_plan(const dataset::Plan& p, const recgrid::Scan& scan) {
  std::set<std::string> dims, vars;
  for (const dataset::Dimension& d : p.dims) {
    check(d.unlimited ? d.size == 0 : d.size >= 0);
    dims.insert(d.name);
  }
  for (const dataset::Variable& v : p.vars) {
    check(vars.insert(v.name).second);
    check(v.chunks.empty() || v.chunks.size() == v.dims.size());
    for (std::size_t k = 0; k < v.dims.size(); ++k) {
      check(index_in(v.dims[k], p.dims.size()));
      const dataset::Dimension& d = p.dims[static_cast<std::size_t>(v.dims[k])];
      if (!v.chunks.empty()) check(v.chunks[k] >= 1 && (d.unlimited || v.chunks[k] <= d.size));
    }
    check(v.field == -1 || index_in(v.field, scan.fields.size()));
  }
  check(p.fields.size() == scan.fields.size());
  for (std::size_t fi = 0; fi < p.fields.size(); ++fi) {
    const dataset::FieldPlan& f = p.fields[fi];
    const recgrid::Field& sf = scan.fields[fi];
    for (int v : {f.values, f.imag, f.steps, f.levels, f.extras, f.zm}) {
      check(v == -1 || index_in(v, p.vars.size()));
    }
    const bool zonl = f.layout == recgrid::Layout::zonl;
    if ((f.values < 0 && f.zm < 0) || (!zonl && f.layout != recgrid::Layout::four)) continue;
    check(index_in(f.time, p.dims.size()));
    // "ZONL": the zonal mean's wave apart from the others.
    const std::int64_t waves = static_cast<std::int64_t>(sf.waves.size());
    check(f.waves + (zonl && f.zm >= 0 ? 1 : 0) == waves);
    check(f.zm_wave >= -1 && f.zm_wave < waves);
    check(f.levels_per_set == static_cast<std::int64_t>(sf.levels.size()));
    check(f.lats == sf.nlat);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzharness::scratch_path("dataset");
  try {
    fuzzharness::RecordInput in;
    if (!fuzzharness::open_record_input(path, data, size, in)) return 0;
    const std::uint8_t control = in.control;
    const std::int64_t words = in.words;
    recgrid::Scan scan = recgrid::scan(1, words);
    unitio::close_unit(1);
    if (!dataset::limits(scan).empty()) return 0;
    dataset::Options o;
    o.classic = (control & 2) != 0;
    o.force_double = (control & 4) != 0;
    if ((control & 8) != 0) {
      o.time_units = "hours since 2000-01-01";
      o.step_length = 6;
    }
    const dataset::Globals globals = {{"Conventions", "CF-1.8"}};
    const std::vector<dataset::Real32> real32 = dataset::assume_real32(scan, o);
    const dataset::Plan plan = dataset::make(scan, o, globals, real32);
    check_plan(plan, scan);
    check(plan == dataset::make(scan, o, globals, real32));
    for (const recgrid::Field& f : scan.fields) {
      if (f.layout != recgrid::Layout::zonl && f.layout != recgrid::Layout::four) continue;
      const dataset::Times t = dataset::time_values(f, o);
      check(t.ints.size() + t.reals.size() == f.sets.size());
    }
  } catch (const fuzzharness::RunEnded&) {
    __builtin_trap();
  }
  return 0;
}
