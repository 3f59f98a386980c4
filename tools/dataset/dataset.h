// dataset: a record file described as a dataset, the one description that
// rec2nc's netCDF file and the Python package's xarray dataset are both
// made from.
//
// The contract, in short:
//   - make(scan, options, globals, real32) is a pure function: the same
//     scan (recgrid::scan of the file), options and facts give an equal
//     Plan (operator==), whoever builds it. Nothing in it depends on netCDF;
//     a writer turns it into calls of its own library without deciding
//     anything again.
//   - A Plan lists, in the order a file defines them, the global
//     attributes, the dimensions and the variables (each with its type, its
//     dimensions, its attributes in order, its chunk shape and compression,
//     and the values of the coordinates known from the labels), then, for
//     each field of the scan, which variables hold its records and the
//     shape of one set: where each record's values go (see FieldPlan).
//   - The values of the time coordinates are not in the plan: they grow
//     with the sets. time_values() gives them from a field of the scan.
//   - A decision that depends on the values (whether a variable holds
//     32-bit reals only) is an input, Real32, found by find_real32() from
//     the values or assumed and checked by the caller.
//   - limits() says why a scan is beyond what a file is written for (its
//     fields, or grids far larger than the records that fill them); a
//     plan is made only for a scan within them.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "recgrid.h"

namespace dataset {

// An attribute the user gives the data variables of a field (by the
// field's name as its records carry it, trailing blanks cut), or one of
// them (by the variable's name: TEMP_zm).
struct FieldAttribute {
  std::string field, name, value;
  bool operator==(const FieldAttribute&) const = default;
};

// What the user chose (rec2nc's options; the Python package's keywords).
struct Options {
  recgrid::Lat lat = recgrid::Lat::gauss;
  std::string lev_units;     // "" or the units of lev (pressure: toolkit::pressure_unit's spelling)
  std::string lev_positive;  // "", "up" or "down"
  std::string units;         // "" or the units of the data variables of every other field
  std::map<std::string, std::string> field_units;  // a field's own units, by its name
  // Added to the field's data variables after their own attributes, in
  // order (one of the same name replaced).
  std::vector<FieldAttribute> field_attributes;
  // A CF time coordinate (time_units not empty): time = time_start +
  // step_length x the model step ("FOUR", and "ZONL" with set_steps) or
  // the set index ("ZONL"). Without units, time = time_start + the step or
  // the set index.
  std::string time_units, calendar;
  double step_length = 1.0, time_start = 0.0;
  // The model step of each set of a "ZONL" field, by the field's name: the
  // step of the "FOUR" set it was made from (recgrid::zonl_steps).
  std::map<std::string, std::vector<std::int64_t>> set_steps;
  // The grid record of the "FOUR" file that set_steps come from, for a
  // file without one of its own (wavamp copies no text record): it gives
  // the latitudes, the levels and the "ZONL" sets' CF time as the file's
  // own record would (recgrid::grid_taken says which).
  bool has_steps_grid = false;
  recgrid::GridText steps_grid;
  bool force_double = false;  // 64-bit reals even where every value is a 32-bit real
  // 32-bit reals for the fields whose records are all packed (density 2
  // and above), each value rounded to the nearest float (Variable::rounded).
  bool float32 = false;
  // "ZONL" fields as one variable NAME(time, wave, lev, lat), the zonal
  // mean at wave 0, in place of NAME_zm and NAME_amp.
  bool one_variable = false;
  int deflate = 0;       // 0 (none) or the zlib level, with shuffle
  bool classic = false;  // netCDF-4 classic model: one unlimited dimension, no 64-bit integers

  bool operator==(const Options&) const = default;
};

// The types of variables and attributes (netCDF's NC_INT, NC_INT64,
// NC_FLOAT, NC_DOUBLE, NC_CHAR).
enum class Type : std::uint8_t { int32, int64, float32, float64, text };

// The fill values of the real types (netCDF's defaults, NC_FILL_FLOAT and
// NC_FILL_DOUBLE).
inline constexpr float kFillFloat = 9.9692099683868690e+36f;
inline constexpr double kFillDouble = 9.9692099683868690e+36;

// An attribute: a text (type text), whole numbers (int32, int64) or reals
// (float32, float64).
struct Attribute {
  std::string name;
  Type type = Type::text;
  std::string text;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;

  bool operator==(const Attribute&) const = default;
};

struct Dimension {
  std::string name;
  std::int64_t size = 0;   // 0 for an unlimited one: its length is the sets written
  bool unlimited = false;  // a time dimension (in the classic model, only the first)

  bool operator==(const Dimension&) const = default;
};

// What a variable holds.
enum class Role : std::uint8_t {
  time,        // a time coordinate: its values from time_values(the field `field`)
  coordinate,  // wave, lev, lat or lon: its values in `ints` or `reals`
  auxiliary,   // lat's cell bounds (lat_bnds) and weights (gw): values in `reals`
  values,      // a field's values (or the real part of complex ones)
  imag,        // the imaginary part of a complex field's values
  steps,       // label word 2 of each record ("FOUR": of each set and level)
  levels,      // label word 4 of each record (the other kinds)
  extras,      // label word 7 of each record (the other kinds)
};

struct Variable {
  std::string name;
  Type type = Type::float64;
  Role role = Role::values;
  int field = -1;                     // the field of the scan it belongs to (time: whose sets)
  std::vector<int> dims;              // indices into Plan::dims
  std::vector<std::int64_t> chunks;   // one per dimension; empty: the library's default
  int deflate = 0;                    // zlib level (with shuffle), 0 for none
  std::vector<Attribute> attributes;  // in order; _FillValue first where there is one
  // float32 by Options::float32: each value is rounded to the nearest
  // float, not required to be one.
  bool rounded = false;
  // A coordinate's values (wave and lev whole numbers, lat reals); the
  // steps, levels and extras of the other kinds' records (`ints`).
  std::vector<std::int64_t> ints;
  std::vector<double> reals;

  bool operator==(const Variable&) const = default;
};

// Where each record of a field goes. Its recgrid::Place (index, wave,
// level) and its values (recgrid::Record::values) put it:
//   zonl     the wave zm_wave (the step 0, the zonal mean): zm[index, level,
//            0 .. lats-1, 0]; every other wave w: values[index, w', level,
//            0 .. lats-1] with w' = w less 1 when w is after zm_wave
//            (one_variable: no zm, zm_wave -1, every wave in values)
//   four     values[index, level, lat, m] = its values[2 (lat x waves + m)],
//            imag[...] the value after each, steps[index, level] = label word 2
//   generic  values[index, 0 .. dim2-1, 0 .. dim1-1]
//   complex  values and imag as "FOUR" (interleaved), at [index, ...]
//   text     the global attribute text_base + "_" + (index + 1) (made
//            unique against the global attributes as it is added)
// A place of a set without its record holds the variable's fill value.
struct FieldPlan {
  recgrid::Layout layout = recgrid::Layout::generic;
  int values = -1, imag = -1, steps = -1, levels = -1, extras = -1;  // into Plan::vars, -1: none
  int zm = -1;                // zonl: the zonal mean's variable, -1: none
  std::int64_t zm_wave = -1;  // zonl: the index of the wave (step) 0 among the field's, -1: none
  int time = -1;              // zonl, four: its time dimension, into Plan::dims
  // zonl, four: one set of `values`, waves x levels x lats values (zonl:
  // the waves in `values`, the zonal mean's apart).
  std::int64_t waves = 1, levels_per_set = 1, lats = 0;
  std::string text_base;  // text

  bool operator==(const FieldPlan&) const = default;
};

struct Plan {
  std::vector<Attribute> globals;
  std::vector<Dimension> dims;
  std::vector<Variable> vars;
  std::vector<FieldPlan> fields;  // one per field of the scan (a field of no set: no variable)
  // What the definitions found wrong (a "FOUR" set whose records carry
  // different steps), one line each, for the problems of the run.
  std::vector<std::string> problems;
  std::string summary;  // the data variables, in order, each after a blank

  bool operator==(const Plan&) const = default;
};

// Whether each part of a field's values is 32-bit reals only: `values`
// (or the real parts), `imag` (complex kinds).
struct Real32 {
  bool values = false, imag = false;
  bool operator==(const Real32&) const = default;
};
// Before any value is seen: 32-bit wherever the layout and the options
// allow (not for texts, nor with --double).
std::vector<Real32> assume_real32(const recgrid::Scan& scan, const Options& options);
// The parts that the values `v` of one record of a field of `layout` show
// not to be 32-bit reals are cleared.
void note_values(Real32& r, recgrid::Layout layout, std::span<const double> v);
// The facts from the values of `unit` (the file scanned, connected), read
// until every part has shown a value that is not a 32-bit real, or to the
// end. False when a record cannot be read (scan.problems says why).
bool find_real32(int unit, recgrid::Scan& scan, const Options& options, std::vector<Real32>& r);

// Why the scan is beyond what a file is written for, "" when it is not:
// more than kMostFields fields, or a "ZONL" or "FOUR" field whose sets span
// more than kMostEmpty times the values its records hold (and more than
// kSmallGrid values): a grid mostly of fill values costs memory and file
// out of proportion to the input.
inline constexpr std::int64_t kMostFields = 500;
inline constexpr std::int64_t kMostEmpty = 4;
inline constexpr std::int64_t kSmallGrid = std::int64_t{1} << 20;
[[nodiscard]] std::string limits(const recgrid::Scan& scan);

using Globals = std::vector<std::pair<std::string, std::string>>;
// The plan of a scan within limits(). `real32` has one entry per field.
[[nodiscard]] Plan make(const recgrid::Scan& scan, const Options& options, const Globals& globals,
                        const std::vector<Real32>& real32);

// The values of a time coordinate: whole numbers (`ints`, for an integer
// type) or reals, one per set of the field.
struct Times {
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
};
[[nodiscard]] Times time_values(const recgrid::Field& field, const Options& options);

// Whether a field's records are all packed (density 2 and above), so that
// Options::float32 rounds its values to 32-bit reals.
bool all_packed(const recgrid::Field& field);

// What a reader tells of the file's grid record, one line each: that it
// cannot be read, that it gives a count of latitudes unlike a field's rows
// (the plan passes it over there), that the latitudes' option has no effect
// where it gives the latitudes (`lat_option`: the caller's name of the
// option, "--lat", or "" where it was not given). Empty without one.
std::vector<std::string> grid_notes(const recgrid::Scan& scan, const std::string& lat_option);

// The same of the grid record of the "FOUR" file `four` (at `four_path`)
// that gives a "ZONL" file of `nlat` rows without a record of its own what
// `options` leave to it (recgrid::grid_taken): that it cannot be read, that
// its latitudes do not fit, that the latitudes' option has no effect. In
// `line`, what it gave, for a listing ("" for nothing).
std::vector<std::string> steps_grid_notes(const recgrid::Scan& four, const std::string& four_path,
                                          std::int64_t nlat, const Options& options,
                                          const std::string& lat_option, std::string& line);

// The steps (label word 2) a "FOUR" field's sets carry, in order.
std::vector<std::int64_t> steps_of(const recgrid::Field& f);

}  // namespace dataset
