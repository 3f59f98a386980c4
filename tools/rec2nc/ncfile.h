// rec2nc's netCDF file: a record file's plan (dataset.h) made in a netCDF-4
// file and its values written, one set of a field at a time, so that memory
// does not grow with the file.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "dataset.h"
#include "recgrid.h"

namespace rec2nc {

// rec2nc's options for the file: the plan's, and what only the netCDF file has.
using Settings = dataset::Options;

// How many passes over the input: one where the file allows it (falling
// back to two), always two, or one only (a file that cannot be written in
// one pass is a failure: for tests that must know the one pass was taken).
enum class Passes { one_where_possible, two, one_only };

class NcFile {
 public:
  using MakePath = std::function<std::string()>;

  // A file for the records of `scan` (the scan of the input, or the scan
  // write_in_one_pass makes), shown as `shown` in messages. A failed
  // netCDF call or a write that cannot go on ends the run there
  // (toolkit::fail: the temporary file removed, status 2); the file is not
  // touched again.
  NcFile(const Settings& settings, recgrid::Scan& scan, const std::string& shown);
  ~NcFile();
  NcFile(const NcFile&) = delete;
  NcFile& operator=(const NcFile&) = delete;

  // Scans `unit` (connected, at its start) into the scan, writing the values
  // as they are read where the file allows it (its fields all "ZONL" or
  // "FOUR", nothing wrong with it, and the plan of its first sets the plan
  // of the whole file): the file is then created at `make_path()` and
  // written whole, and this returns true. Otherwise the scan is complete
  // all the same, any file begun is dropped unclosed (a failed write of it
  // ends the run), `why_not` says why, and define() and write() do the
  // work in a new file (the file begun stays open in HDF5 until the end).
  bool write_in_one_pass(int unit, std::int64_t file_words, const MakePath& make_path,
                         const dataset::Globals& globals, std::string& why_not);

  // Creates the file at `path` and defines everything from the scan's
  // plan. Reads the values of `unit` once, as far as needed, to find the
  // variables whose every value is a 32-bit real.
  void define(int unit, const std::string& path, const dataset::Globals& globals);
  // Reads every placed record of `unit` and writes its values.
  void write(int unit);
  // Closes the file (every failure reported); after it the file is whole.
  void close();
  std::int64_t records_written() const;
  // The data variables, in the order of definition, each after a blank.
  const std::string& summary() const;

 private:
  struct Impl;
  const Settings& settings_;
  recgrid::Scan& scan_;
  std::string shown_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace rec2nc
