// The user's options, checked as they are taken and then together: rec2nc's
// command line and the Python package's keywords both fill their Options
// through Choices, so that the two accept the same values and refuse the
// others in the same words. Each caller names the option in its own terms
// ("--time-units=hours" on rec2nc's command line, "time_units='hours'" in
// Python) and puts that name before the words it is given.
//
// What stays with each caller is its own syntax: rec2nc's FIELD:UNITS lists
// and FIELD:NAME=VALUE attributes and its -b/-l; the Python package's
// mappings, its types and its byteorder.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "dataset.h"

namespace dataset {

// The options, by what they choose.
enum class Choice : std::uint8_t {
  lat,
  lev_units,
  lev_positive,
  units,
  attr,
  steps_from,
  time_units,
  step_length,
  time_start,
  calendar,
  one_variable,
  float32,
  force_double,
  deflate,
  format,
};

// The fixed words of an option's refusal, which follow the option as given:
// what its value must be ("UNITS since DATE (...)"), or what is wrong with
// it (steps_from: "an empty file name"); "" for an option that takes any
// value.
std::string_view wanted(Choice c);

// What taking a value said: refused (the words say what the value must
// be), or taken, with words worth telling or none. The caller puts the
// option as it was given before them: "--lev-positive=left: up or down".
struct Said {
  bool refused = false;
  std::string words;
};

class Choices {
 public:
  // A value as text: every option that has one (numbers as a command line
  // gives them).
  Said take(Choice c, std::string_view text);
  // A number as a number: step_length, time_start.
  Said take(Choice c, double value);
  // A flag: one_variable, float32, force_double.
  void take(Choice c);
  // Units of one field's variables, by the field's name.
  void take_field_units(const std::string& field, const std::string& units);
  // An attribute of a field's variables (or of one variable, by its name).
  Said take_attribute(const std::string& field, const std::string& name, const std::string& value);

  // The options together, "" when they go together; otherwise the refusal
  // whole, naming the options by `name` ("--time-units", "time_units").
  [[nodiscard]] std::string check(const std::function<std::string(Choice)>& name) const;

  bool given(Choice c) const { return (given_ >> static_cast<unsigned>(c) & 1U) != 0; }

  Options options;
  std::string steps_from;  // the "FOUR" file that times the "ZONL" sets, "" for none

 private:
  void mark(Choice c) { given_ |= 1U << static_cast<unsigned>(c); }
  std::uint32_t given_ = 0;
};

// Why the "ZONL" sets of the file at `path` (scanned) cannot be timed by the
// steps of the "FOUR" file at `four_path` (scanned), "" when they can: a
// "ZONL" field not made from that file's, or no "ZONL" field at all.
// `option` is the caller's name for the choice ("--steps-from").
[[nodiscard]] std::string steps_refusal(const recgrid::Scan& scan, const std::string& path,
                                        const recgrid::Scan& four, const std::string& four_path,
                                        const std::string& option);

// The global attributes that rec2nc's file and the Python package's dataset
// both carry, of the record file `path` read in the byte order `order`
// ("little-endian", ...): Conventions, title, source. rec2nc adds its history.
Globals globals(const std::string& path, const std::string& order);

}  // namespace dataset
