// A scanned record file as the dataset the Python package shows: the plan
// (tools/dataset, the one description that rec2nc's netCDF file is made
// from too) turned into what xarray takes. Dimensions, variables, types and
// attributes are the plan's; added here are the values the plan leaves to
// its writer (the times, the steps of "FOUR" records, the texts, which
// variables hold 32-bit reals only) and, for each variable whose values lie
// in records, which record fills which of its cells.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dataset.h"
#include "records.h"

namespace wavpy {

struct Attribute {
  std::string name;
  dataset::Type type = dataset::Type::text;
  std::string text;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
};

struct Dimension {
  std::string name;
  std::int64_t size = 0;
  bool unlimited = false;
};

struct Variable {
  std::string name;
  std::vector<std::string> dims;
  std::vector<std::int64_t> shape;
  char dtype = 'd';  // numpy's: 'f' float32, 'd' float64, 'i' int32, 'q' int64
  std::vector<Attribute> attrs;
  // Values known from the labels (coordinates, label words), or
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  // values in records: the first `leading` dimensions index records (each
  // cell the index of its record in the file, -1 for none: the fill), the
  // rest are one record's values in order, of every value (part 0), the
  // real parts (1: values 0, 2, 4, ...) or the imaginary parts (2).
  bool in_records = false;
  std::size_t leading = 0;
  std::vector<std::int64_t> cells;
  int part = 0;
  int field = -1;                  // the field of the scan whose records these are
  std::int64_t record_values = 0;  // the values one record holds
  double fill = 0;
};

struct Description {
  std::vector<Dimension> dims;
  std::vector<Attribute> globals;
  std::vector<Variable> variables;
  std::vector<std::string> problems;  // the scan's, then the plan's
};

// Reads the records `which`, handing each to `take` (read_records of the
// file scanned), for what the plan leaves to the values: which parts hold
// 32-bit reals only, the texts.
using ReadRecords = std::function<void(std::span<const Wanted> which, const Take& take)>;

Description describe(const Scanned& file, const dataset::Options& options, const ReadRecords& read);

}  // namespace wavpy
