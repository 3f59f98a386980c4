// rec2nc's netCDF file: the variables of a scanned record file defined
// (dimensions, types, chunks, compression, CF attributes) and their values
// written, one set of a field at a time, so that memory does not grow with
// the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "recgrid.h"

namespace rec2nc {

struct Settings {
  recgrid::Lat lat = recgrid::Lat::gauss;
  std::string lev_units;     // "" or the units of lev
  std::string lev_positive;  // "", "up" or "down"
  std::string units;         // "" or the units of the data variables
  // A CF time coordinate (time_units not empty): time = time_start +
  // step_length x the model step ("FOUR") or the set index ("ZONL").
  // Without units, time = time_start + the step or the set index.
  std::string time_units, calendar;
  double step_length = 1.0, time_start = 0.0;
  bool force_double = false;  // NC_DOUBLE even where every value is a 32-bit real
  int deflate = 0;            // 0 (none) or the zlib level, with shuffle
  bool classic = false;       // netCDF-4 classic model
};

// What a failed netCDF call or a write that cannot go on is reported
// through; it does not return.
using Fail = void (*)(const std::string& why);

class NcFile {
 public:
  using Globals = std::vector<std::pair<std::string, std::string>>;
  using MakePath = std::function<std::string()>;

  // A file for the records of `scan` (the scan of the input, or the scan
  // write_in_one_pass makes), shown as `shown` in messages.
  NcFile(const Settings& settings, recgrid::Scan& scan, Fail fail, const std::string& shown);
  ~NcFile();
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  // Scans `unit` (connected, at its start) into the scan, writing the values
  // as they are read where the file allows it (its fields all "ZONL" or
  // "FOUR", nothing wrong with it): the file is then created at `make_path()`
  // and written whole, the global attributes first, and this returns true.
  // Otherwise the scan is complete all the same, any file begun is dropped,
  // and define() and write() do the work.
  bool write_in_one_pass(int unit, std::int64_t file_words, const MakePath& make_path,
                         const Globals& globals);

  // Creates the file at `path` and defines everything from the scan; the
  // global attributes first. Reads the values of `unit` once, as far as
  // needed, to find the variables whose every value is a 32-bit real.
  void define(int unit, const std::string& path, const Globals& globals);
  // Reads every placed record of `unit` and writes its values.
  void write(int unit);
  // Closes the file (every failure reported); after it the file is whole.
  void close();
  // Drops the file without closing it (after a failure: the run ends and
  // its temporary file goes).
  void abandon() noexcept;

  std::int64_t records_written() const;
  // The data variables, in the order of definition, blank-separated.
  const std::string& summary() const { return summary_; }

 private:
  struct Impl;
  const Settings& settings_;
  recgrid::Scan& scan_;
  Fail fail_;
  std::string shown_;
  std::unique_ptr<Impl> impl_;
  std::string summary_;
};

}  // namespace rec2nc
