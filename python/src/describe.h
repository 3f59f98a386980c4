// A scanned record file as a dataset: dimensions, variables, types,
// attributes, and for the values that lie in records which record fills
// which part of a variable. The dataset is the one rec2nc writes of the
// same file with the same options (docs/man/rec2nc.1 has the layout).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "recgrid.h"
#include "records.h"

namespace wavpy {

// rec2nc's options that change the dataset (its storage options do not).
struct Settings {
  recgrid::Lat lat = recgrid::Lat::gauss;
  std::string lev_units, lev_positive, units;
  std::string time_units, calendar;
  double step_length = 1.0, time_start = 0.0;
  bool force_double = false;
};

struct Attribute {
  enum Type { text, int64, float32, float64 } type = text;
  std::string name, value;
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
  char dtype = 'd';  // numpy's: 'f' float32, 'd' float64, 'q' int64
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
  std::int64_t record_values = 0;  // the values one record holds
  double fill = 0;
};

struct Description {
  std::vector<Dimension> dims;
  std::vector<Attribute> globals;
  std::vector<Variable> variables;
  std::vector<std::string> problems;  // the scan's, and those of the definitions
};

// The values of some records, for the definitions that depend on them
// (which variables hold 32-bit reals only, the texts): read_records's
// reading of the records `which`, each of `stride` values.
using ReadValues = std::function<void(std::span<const Wanted> which, std::span<double> values,
                                      std::size_t stride, std::vector<std::string>* texts)>;

Description describe(const Scanned& file, const Settings& settings, const ReadValues& read);

}  // namespace wavpy
