// Fuzz target: rec2nc's netCDF writer on the scan of any file. The scan's
// plan is made in a netCDF file and every value written (define, write,
// close: the two-pass way, whose file is always closed), and the file is
// opened again by netCDF with the plan's variables in it. A netCDF call
// that fails ends the run (rec2nc's end, status 2), which the fuzzer
// reports, as it does a crash or a sanitizer's report.
#include <netcdf.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "dataset.h"
#include "harness.h"
#include "ncfile.h"
#include "recgrid.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzharness::scratch_path("ncfile");
  static const std::string out = path + ".nc";
  try {
    fuzzharness::RecordInput in;
    if (!fuzzharness::open_record_input(path, data, size, in)) return 0;
    const std::uint8_t control = in.control;
    const std::int64_t words = in.words;
    recgrid::Scan scan = recgrid::scan(1, words);
    // As rec2nc: nothing to write, or beyond what a file is written for.
    if (scan.placed == 0 || !dataset::limits(scan).empty()) {
      unitio::close_unit(1);
      return 0;
    }
    rec2nc::Settings settings;
    settings.classic = (control & 2) != 0;
    settings.force_double = (control & 4) != 0;
    settings.deflate = (control & 8) != 0 ? 1 : 0;
    if ((control & 16) != 0) {
      settings.time_units = "hours since 2000-01-01";
      settings.step_length = 6;
    }
    const dataset::Globals globals = {{"Conventions", "CF-1.8"}};
    ::unlink(out.c_str());
    {
      rec2nc::NcFile nc(settings, scan, "fuzz input");
      nc.define(1, out, globals);
      nc.write(1);
      nc.close();
      check(nc.records_written() <= scan.placed);
    }
    unitio::close_unit(1);
    int id = 0, nvars = 0;
    check(nc_open(out.c_str(), NC_NOWRITE, &id) == NC_NOERR);
    check(nc_inq_nvars(id, &nvars) == NC_NOERR);
    const std::vector<dataset::Real32> real32 = dataset::assume_real32(scan, settings);
    const dataset::Plan plan = dataset::make(scan, settings, globals, real32);
    check(static_cast<std::size_t>(nvars) == plan.vars.size());
    check(nc_close(id) == NC_NOERR);
    ::unlink(out.c_str());
  } catch (const fuzzharness::RunEnded&) {
    // The scan let through a record that the reader refused on the way.
    __builtin_trap();
  }
  return 0;
}
