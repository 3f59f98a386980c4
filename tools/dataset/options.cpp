// The user's options checked as they are taken (options.h).
#include "options.h"

#include <cctype>
#include <cmath>

#include "jobenv/version.h"
#include "toolkit.h"

namespace dataset {

namespace {

// Matched exactly and case-sensitively by Choices::take(), so "NoLeap" is refused. wanted() spells
// the same names out in its message, so a calendar added here has to be added there too.
constexpr std::string_view kCalendars[] = {"standard", "gregorian", "proleptic_gregorian",
                                           "noleap",   "365_day",   "all_leap",
                                           "366_day",  "360_day",   "julian",
                                           "none"};

// A netCDF name: a letter or '_', then letters, digits and '_' (ASCII only).
bool is_name(std::string_view n) {
  if (n.empty() || !(std::isalpha(static_cast<unsigned char>(n[0])) || n[0] == '_')) return false;
  // The cast to unsigned char is needed because isalnum() is undefined for a negative char, which
  // a non-ASCII byte can be. "long_name" passes, "2m" fails on its first character.
  for (char c : n) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
  }
  return true;
}

// A Said starting with true is a refusal, with what would have been accepted as its words. One
// starting with false lets the value stand and only adds a note, and an empty one means taken
// without remark.
Said refused(Choice c) { return {true, std::string(wanted(c))}; }

}  // namespace

// The views returned point at string literals, so they stay valid. Choices that end in break have
// no wording of their own and give "".
std::string_view wanted(Choice c) {
  switch (c) {
    case Choice::lat:
      return "gauss, gauss-ns, regular, regular-ns, regular-poles, regular-poles-ns or index";
    case Choice::lev_positive:
      return "up or down";
    case Choice::steps_from:
      return "an empty file name";
    case Choice::time_units:
      return "UNITS since DATE (\"hours since 1979-01-01 00:00:00\")";
    case Choice::step_length:
      return "a number above 0 (time units per step)";
    case Choice::time_start:
      return "a number";
    case Choice::calendar:
      return "standard, gregorian, proleptic_gregorian, noleap, 365_day, all_leap, 366_day, "
             "360_day, julian or none";
    case Choice::deflate:
      return "a level from 0 (none) to 9";
    case Choice::format:
      return "nc4 or nc4c";
    case Choice::lev_units:
    case Choice::units:
    case Choice::attr:
    case Choice::one_variable:
    case Choice::float32:
    case Choice::force_double:
      break;
  }
  return "";
}

// A choice is marked as given only once its value is accepted, and check() relies on those marks.
// A new case must therefore return before the end on refusal and break on success.
Said Choices::take(Choice c, std::string_view text) {
  Options& o = options;
  switch (c) {
    case Choice::lat:
      if (!recgrid::parse_lat(text, o.lat)) return refused(c);
      break;
    case Choice::lev_units: {
      // A pressure in UDUNITS' spelling (hpa is hPa); any other unit as given.
      const std::string_view pressure = toolkit::pressure_unit(text);
      o.lev_units = pressure.empty() ? std::string(text) : std::string(pressure);
      // Marked here because this case returns by itself: a unit that is not a pressure is still
      // taken, but with a note. An empty text is taken without one.
      mark(c);
      if (pressure.empty() && !text.empty()) {
        return {false, "not a pressure unit; lev is a level in " + toolkit::shown(text) +
                           ", not air_pressure"};
      }
      return {};
    }
    case Choice::lev_positive:
      if (text != "up" && text != "down") return refused(c);
      o.lev_positive = text;
      break;
    case Choice::units:
      o.units = text;
      break;
    case Choice::steps_from:
      if (text.empty()) return refused(c);
      steps_from = text;
      break;
    case Choice::time_units:
      // Only the word with a blank on each side is looked for: "hours since 1979-01-01" passes,
      // "since 1979-01-01" does not. Neither the unit nor the date is parsed here.
      if (text.find(" since ") == std::string_view::npos) return refused(c);
      o.time_units = text;
      break;
    case Choice::step_length:
    case Choice::time_start: {
      double x = 0;
      if (!toolkit::parse_real(text, x)) return refused(c);
      // The numeric overload checks the range, stores the value and marks the choice, so a number
      // given as text and one given as a double follow the same rules.
      return take(c, x);
    }
    case Choice::calendar: {
      bool known = false;
      for (std::string_view k : kCalendars) known = known || text == k;
      if (!known) return refused(c);
      o.calendar = text;
      break;
    }
    case Choice::deflate: {
      std::int64_t level = 0;
      if (!toolkit::parse_integer(text, 0, 9, level)) return refused(c);
      o.deflate = static_cast<int>(level);
      break;
    }
    case Choice::format:
      if (text != "nc4" && text != "nc4c") return refused(c);
      o.classic = text == "nc4c";
      break;
    case Choice::attr:
    case Choice::one_variable:
    case Choice::float32:
    case Choice::force_double:
      return refused(c);  // not options of a text value: taken by their own calls
  }
  mark(c);
  return {};
}

Said Choices::take(Choice c, double value) {
  if (c == Choice::step_length) {
    // The step length must be finite and above 0, while time_start below may be zero or negative.
    if (!std::isfinite(value) || !(value > 0)) return refused(c);
    options.step_length = value;
  } else if (c == Choice::time_start) {
    if (!std::isfinite(value)) return refused(c);
    options.time_start = value;
  } else {
    return refused(c);
  }
  mark(c);
  return {};
}

// For the options that are plain switches: they can be turned on here, not off again.
void Choices::take(Choice c) {
  if (c == Choice::one_variable) options.one_variable = true;
  if (c == Choice::float32) options.float32 = true;
  if (c == Choice::force_double) options.force_double = true;
  mark(c);
}

// A later unit for the same field replaces the earlier one. It counts as Choice::units being
// given, although options.units stays untouched.
void Choices::take_field_units(const std::string& field, const std::string& units) {
  options.field_units[field] = units;
  mark(Choice::units);
}

Said Choices::take_attribute(const std::string& field, const std::string& name,
                             const std::string& value) {
  // _FillValue is kept out because the plan sets that attribute itself, first in a variable's
  // list. The field's name is not checked here.
  if (!is_name(name) || name == "_FillValue") {
    std::string words = "\"";
    words += toolkit::shown(name);
    words += "\" is no attribute name that can be given (letters, digits and _, not _FillValue)";
    return {true, words};
  }
  options.field_attributes.push_back({field, name, value});
  mark(Choice::attr);
  return {};
}

// To be called after the last take(), since options may come in any order and these rules concern
// pairs of them. It returns the first conflict found, or "", and `name` supplies the caller's own
// spelling of each option.
std::string Choices::check(const std::function<std::string(Choice)>& name) const {
  if (given(Choice::time_units) != given(Choice::step_length)) {
    return name(Choice::time_units) + " and " + name(Choice::step_length) + " go together";
  }
  // Testing time_units alone is enough: the check above has already made sure that step_length was
  // given with it.
  if (given(Choice::calendar) && !given(Choice::time_units)) {
    return name(Choice::calendar) + " needs " + name(Choice::time_units) + " and " +
           name(Choice::step_length);
  }
  if (options.float32 && options.force_double) {
    return name(Choice::float32) + " and " + name(Choice::force_double) + " exclude each other";
  }
  return "";
}

// Returns "" when `four` can supply the steps of every "ZONL" field in `scan`, otherwise the
// reason for the first field that fails.
std::string steps_refusal(const recgrid::Scan& scan, const std::string& path,
                          const recgrid::Scan& four, const std::string& four_path,
                          const std::string& option) {
  bool zonl = false;
  for (const recgrid::Field& f : scan.fields) {
    if (f.layout != recgrid::Layout::zonl) continue;
    zonl = true;
    // The steps found are dropped here, as only the reason for a failure matters to this check.
    std::vector<std::int64_t> steps;
    if (std::string why = recgrid::zonl_steps(f, four, four_path, steps); !why.empty()) {
      return toolkit::shown(path) + " and " + toolkit::shown(four_path) +
             " do not belong together: " + why;
    }
  }
  // Reached only when no "ZONL" field failed. The flag separates a file whose fields all matched
  // from one that had none to match.
  if (zonl) return "";
  return toolkit::shown(path) + " holds no \"ZONL\" field: " + option + " has nothing to time";
}

// Built from the two arguments and the program's version alone, with no clock time, so the same
// input gives equal globals and make() can give equal plans.
Globals globals(const std::string& path, const std::string& order) {
  return {{"Conventions", "CF-1.8"},
          {"title", "records of " + path},
          {"source", "wavamp record file " + path + " (" + order + "), read by rec2nc (wavamp) " +
                         std::string(wavamp_version::kVersion)}};
}

}  // namespace dataset
