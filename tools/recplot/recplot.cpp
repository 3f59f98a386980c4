// recplot: pictures of a record file's fields, drawn with PLplot's file
// devices (no display needed).
//
// "ZONL" fields: one panel per wave, latitude (x) against level (y); with
// more than 16 waves, or --level, one panel per level, latitude against
// wave. "FOUR" fields: one panel per level, latitude against wave, the
// amplitude 2|c| of each coefficient. Filled contours at round values with
// a colour bar; one page per set (one file a set for PNG and SVG). One line
// per panel on the listing gives its title, its values' range and its
// colour bar.
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "caltime.h"
#include "draw.h"
#include "jobenv/unitio.h"
#include "layout.h"
#include "ncinput.h"
#include "picture.h"
#include "recgrid.h"
#include "scale.h"
#include "toolkit.h"

namespace {

using recplot::Axis;
using recplot::Format;

constexpr std::string_view kUsage =
    "usage: recplot IN OUT.png|OUT.svg|OUT.pdf [-b|-l] [--field=NAME] [--kind=ZONL|FOUR] "
    "[--set=N|A-B|all] [--mean=A-B] [--part=re|im] [--waves=LIST|all] [--level=L|all]... "
    "[--lat=gauss|gauss-ns|"
    "regular|regular-ns|regular-poles|regular-poles-ns|index] [--lev-units=UNITS] [--logp] "
    "[--first-level=bottom|top] "
    "[--units=UNITS] [--log|--linear] [--cmap=NAME] [--range=MIN,MAX] [--same-scale] "
    "[--contours=N] [--size=WxH] [--steps-from=FOUR.rec] [--time-units=UNITS "
    "--step-length=X [--time-start=T] [--calendar=NAME]] [--force]";
constexpr std::string_view kHelp =
    "Draws the cross-sections of a record file (or the amplitudes of its \"FOUR\" records).\n"
    "  -b, -l                 read IN as big-endian or little-endian (default: found\n"
    "                         from the file, or GFORTRAN_CONVERT_UNIT when it is set)\n"
    "  --field=NAME           the field to draw (default: the first \"ZONL\" field,\n"
    "                         else the first \"FOUR\" field)\n"
    "  --kind=ZONL|FOUR       the kind of records to draw\n"
    "  --set=N|A-B|all        the sets, from 0 in file order (default 0): one page a\n"
    "                         set (PDF), or one file a set, OUT.SET.png (PNG, SVG)\n"
    "  --mean=A-B             one page of the mean of the sets A to B\n"
    "  --part=re|im           \"FOUR\": the real or imaginary parts (default: what\n"
    "                         wavamp makes of them, 2|c| and wave 0's real part)\n"
    "  --waves=LIST|all       the waves, as 0,2,5-7, 1- or -10: one panel a wave, or\n"
    "                         the waves of each panel of a level (default: every\n"
    "                         wave; the zonal mean, wave 0, in a panel of its own)\n"
    "  --level=L|all          one panel a level, wave against latitude (repeatable;\n"
    "                         the default for \"FOUR\" and for \"ZONL\" of more than 16 waves)\n"
    "  --lat=...              latitudes of the rows, as for rec2nc (default gauss)\n"
    "  --lev-units=UNITS      the levels' units; hPa, Pa or mbar draw pressure by\n"
    "                         value, growing downward\n"
    "  --logp                 pressure on a logarithmic axis (not for one level a panel)\n"
    "  --first-level=bottom   where the file's first level goes (default bottom)\n"
    "  --units=UNITS          the values' units, for the colour bar\n"
    "  --log, --linear        a logarithmic or linear colour scale (default: logarithmic\n"
    "                         for amplitudes of waves that span more than two decades)\n"
    "  --cmap=NAME            the colour map: viridis, magma, cividis (sequential),\n"
    "                         RdBu, coolwarm, PuOr (diverging; default for signed values)\n"
    "  --range=MIN,MAX        the colour bar's range (default: the values' own)\n"
    "  --same-scale           one colour bar range for every panel of its kind (the\n"
    "                         zonal mean apart) over every page\n"
    "  --contours=N           at most N colour steps, at round values (default 10)\n"
    "  --size=WxH             page size in pixels (default: 600 x 450 a panel; PDF:\n"
    "                         within A4 landscape, 842 x 595 points, where it fits)\n"
    "  --steps-from=FOUR.rec  the steps of a \"ZONL\" field's sets, for the titles, from\n"
    "                         the \"FOUR\" file wavamp made it from (as rec2nc)\n"
    "  --time-units=UNITS --step-length=X\n"
    "                         titles with the sets' dates, as rec2nc's times: T + X\n"
    "                         times the step (\"FOUR\", or --steps-from) or the set\n"
    "                         index, in UNITS (\"hours since 1979-01-01 00:00\")\n"
    "  --time-start=T         T (default 0)\n"
    "  --calendar=NAME        the calendar of the dates (default standard)\n"
    "  --force                replace OUT even when it is not a picture\n"
    "See recplot(1).\n";

constexpr std::size_t kMaxZonlWaves = 16;  // more: one panel a level
constexpr std::int64_t kMaxSide = 20000;   // a page's side at most, pixels

// The ends of the run, the toolkit's (each removes a picture not put in
// place): fail (the reason on standard error, status 2 unless given),
// usage_error, finish; warnings on standard error. The listing's lines
// (standard output) carry the tool's name too.
using toolkit::fail;
using toolkit::finish;
using toolkit::shown;
using toolkit::usage_error;
using toolkit::warn;
void say(const std::string& line) { toolkit::say("recplot: " + line); }

// A list of numbers and ranges ("0,2,5-7"), kept as ranges: a range may be
// as wide as the integers go.
struct Range {
  std::int64_t lo, hi;
  std::string text;
};
// With `counts` (waves and sets, from 0), "-B" is 0 to B.
bool parse_ranges(std::string_view t, std::vector<Range>& out, bool counts = false) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  for (;;) {
    const auto comma = t.find(',');
    Range r{0, 0, std::string(t.substr(0, comma))};
    if (counts && r.text.size() > 1 && r.text[0] == '-' && r.text[1] != '-') {
      if (!toolkit::parse_range("0" + r.text, 0, hi, r.lo, r.hi)) return false;
    } else if (!toolkit::parse_range(r.text, lo, hi, r.lo, r.hi)) {
      return false;
    }
    out.push_back(r);
    if (comma == std::string_view::npos) return true;
    t.remove_prefix(comma + 1);
  }
}

// The ranges as indices into `values`, in the order of `values`; every
// range must name at least one. Returns the first range that names none.
const Range* pick(const std::vector<Range>& ranges, const std::vector<std::int64_t>& values,
                  std::vector<std::size_t>& out) {
  for (const Range& r : ranges) {
    if (std::none_of(values.begin(), values.end(),
                     [&](std::int64_t v) { return v >= r.lo && v <= r.hi; })) {
      return &r;
    }
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (ranges.empty() || std::any_of(ranges.begin(), ranges.end(), [&](const Range& r) {
          return values[i] >= r.lo && values[i] <= r.hi;
        })) {
      out.push_back(i);
    }
  }
  return nullptr;
}

// "0-3,5" for the values at the indices: runs of consecutive values joined.
std::string list_text(const std::vector<std::int64_t>& values, const std::vector<std::size_t>& at) {
  std::string s;
  for (std::size_t i = 0; i < at.size();) {
    std::size_t j = i;
    while (j + 1 < at.size() && values[at[j]] != std::numeric_limits<std::int64_t>::max() &&
           values[at[j + 1]] == values[at[j]] + 1) {
      ++j;
    }
    if (!s.empty()) s += ',';
    s += std::to_string(values[at[i]]);
    if (j > i) {
      s += '-';
      s += std::to_string(values[at[j]]);
    }
    i = j + 1;
  }
  return s;
}

// A list of levels as values ("0.5,1-2.5"), for levels in other units
// than their words.
struct ValueRange {
  double lo, hi;
  std::string text;
};
bool parse_value_ranges(std::string_view t, std::vector<ValueRange>& out) {
  for (;;) {
    const auto comma = t.find(',');
    ValueRange r{0, 0, std::string(t.substr(0, comma))};
    const std::string_view item = t.substr(0, comma);
    // The range's '-': not a first one (the sign), nor one of an exponent
    // (5e-1).
    std::size_t dash = item.find('-', 1);
    while (dash != std::string_view::npos && (item[dash - 1] == 'e' || item[dash - 1] == 'E')) {
      dash = item.find('-', dash + 1);
    }
    if (dash == std::string_view::npos) {
      if (!toolkit::parse_real(item, r.lo)) return false;
      r.hi = r.lo;
    } else if (!toolkit::parse_real(item.substr(0, dash), r.lo) ||
               !toolkit::parse_real(item.substr(dash + 1), r.hi) || !(r.lo <= r.hi)) {
      return false;
    }
    out.push_back(r);
    if (comma == std::string_view::npos) return true;
    t.remove_prefix(comma + 1);
  }
}

// pick() for levels as values: a value within a part in 10^9 of one given
// (3 x 0.1 is 0.3), or within a range.
const ValueRange* pick_values(const std::vector<ValueRange>& ranges,
                              const std::vector<double>& values, std::vector<std::size_t>& out) {
  const auto in = [](const ValueRange& r, double v) {
    const double tol = 1e-9 * std::max({1.0, std::fabs(r.lo), std::fabs(r.hi)});
    return v >= r.lo - tol && v <= r.hi + tol;
  };
  for (const ValueRange& r : ranges) {
    if (std::none_of(values.begin(), values.end(), [&](double v) { return in(r, v); })) return &r;
  }
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (ranges.empty() || std::any_of(ranges.begin(), ranges.end(),
                                      [&](const ValueRange& r) { return in(r, values[i]); })) {
      out.push_back(i);
    }
  }
  return nullptr;
}

struct Options {
  char forced = 0;
  std::string in, out, field, kind;
  std::vector<Range> sets, waves, levels;
  std::vector<ValueRange> level_values;  // --level as values (the same lists)
  bool levels_by_value_only = false;     // a --level that is no list of level words
  bool all_sets = false, all_levels = false, by_level = false, all_waves = false;
  bool has_mean = false;
  char part = 0;  // --part: 'r' or 'i'; 0 wavamp's values
  std::int64_t mean_lo = 0, mean_hi = 0;
  recplot::ScaleMode mode = recplot::ScaleMode::automatic;
  const recplot::ColourMap* cmap = nullptr;
  recgrid::Lat lat = recgrid::Lat::gauss;
  std::string lev_units, units, steps_from, time_units;
  double step_length = 0, time_start = 0;
  bool has_step_length = false, has_time_start = false;
  recplot::Calendar calendar = recplot::Calendar::standard;
  std::string calendar_name;
  bool logp = false, first_top = false, first_level_given = false, same_scale = false;
  bool lat_given = false;
  bool has_range = false, force = false;
  double range_lo = 0, range_hi = 0;
  std::int64_t contours = 10, width = 0, height = 0;
  Format format = Format::png;
};

enum OptionId {
  kField,
  kKind,
  kSet,
  kWaves,
  kLevel,
  kLat,
  kLevUnits,
  kUnits,
  kLogp,
  kSameScale,
  kRange,
  kContours,
  kFirstLevel,
  kSize,
  kForce,
  kMean,
  kLog,
  kLinear,
  kCmap,
  kStepsFrom,
  kTimeUnits,
  kStepLength,
  kTimeStart,
  kCalendar,
  kPart,
};
constexpr toolkit::Option kOptions[] = {
    {.id = kField, .name = "field", .value = true},
    {.id = kKind, .name = "kind", .value = true},
    {.id = kSet, .name = "set", .value = true},
    {.id = kWaves, .name = "waves", .value = true},
    {.id = kLevel, .name = "level", .value = true},
    {.id = kLat, .name = "lat", .value = true},
    {.id = kLevUnits, .name = "lev-units", .value = true},
    {.id = kUnits, .name = "units", .value = true},
    {.id = kLogp, .name = "logp"},
    {.id = kSameScale, .name = "same-scale"},
    {.id = kRange, .name = "range", .value = true},
    {.id = kContours, .name = "contours", .value = true},
    {.id = kFirstLevel, .name = "first-level", .value = true},
    {.id = kSize, .name = "size", .value = true},
    {.id = kForce, .name = "force"},
    {.id = kMean, .name = "mean", .value = true},
    {.id = kLog, .name = "log"},
    {.id = kLinear, .name = "linear"},
    {.id = kCmap, .name = "cmap", .value = true},
    {.id = kStepsFrom, .name = "steps-from", .value = true},
    {.id = kTimeUnits, .name = "time-units", .value = true},
    {.id = kStepLength, .name = "step-length", .value = true},
    {.id = kTimeStart, .name = "time-start", .value = true},
    {.id = kCalendar, .name = "calendar", .value = true},
    {.id = kPart, .name = "part", .value = true},
    toolkit::kByteOrderOptions[0],
    toolkit::kByteOrderOptions[1],
};
constexpr toolkit::Tool kTool{{"recplot", kUsage, kHelp, true}, kOptions};

Options parse(int argc, char** argv) {
  Options o;
  std::vector<std::string> files;
  for (const toolkit::Arg& a : toolkit::start(kTool, argc, argv)) {
    const std::string_view v = a.value;
    const std::string given = shown(a.given());
    if (toolkit::note_byte_order(a, o.forced)) continue;
    switch (a.id) {
      case toolkit::kOperand:
        files.emplace_back(v);
        break;
      case kField:
        o.field = v;
        break;
      case kKind:
        o.kind = v;
        if (o.kind != "ZONL" && o.kind != "FOUR") usage_error("unknown kind: " + given);
        break;
      case kSet: {
        std::vector<Range> r;
        if (v == "all") {
          o.all_sets = true;
        } else if (!parse_ranges(v, r, true) || r.size() != 1 || r[0].lo < 0) {
          usage_error("bad set: " + given + " (a set N, a range A-B or all)");
        } else {
          o.sets = r;
        }
        break;
      }
      case kWaves:
        if (v == "all") {
          o.all_waves = true;
        } else if (!parse_ranges(v, o.waves, true)) {
          usage_error("bad list: " + given + " (waves as 0,2,5-7, 1-, -10 or all)");
        }
        break;
      case kMean: {
        std::vector<Range> r;
        if (!parse_ranges(v, r, true) || r.size() != 1 || r[0].lo < 0) {
          usage_error("bad mean: " + given + " (the sets A-B to average)");
        }
        o.has_mean = true;
        o.mean_lo = r[0].lo;
        o.mean_hi = r[0].hi;
        break;
      }
      case kLog:
      case kLinear: {
        const recplot::ScaleMode m =
            a.id == kLog ? recplot::ScaleMode::log : recplot::ScaleMode::linear;
        if (o.mode != recplot::ScaleMode::automatic && o.mode != m) {
          usage_error("--log and --linear exclude each other");
        }
        o.mode = m;
        break;
      }
      case kPart:
        if (v != "re" && v != "im") usage_error("bad " + given + " (re or im)");
        o.part = v[0] == 'r' ? 'r' : 'i';
        break;
      case kStepsFrom:
        o.steps_from = v;
        break;
      case kTimeUnits:
        o.time_units = v;
        break;
      case kStepLength:
        if (!toolkit::parse_real(v, o.step_length) || !(o.step_length > 0)) {
          usage_error("bad " + given + " (time units a step or set, above 0)");
        }
        o.has_step_length = true;
        break;
      case kTimeStart:
        if (!toolkit::parse_real(v, o.time_start)) usage_error("bad " + given + " (a number)");
        o.has_time_start = true;
        break;
      case kCalendar:
        if (!recplot::parse_calendar(v, o.calendar)) {
          usage_error("unknown calendar: " + given +
                      " (standard, gregorian, proleptic_gregorian, julian, noleap, 365_day, "
                      "all_leap, 366_day, 360_day)");
        }
        o.calendar_name = v;
        break;
      case kCmap:
        o.cmap = recplot::find_map(v);
        if (o.cmap == nullptr) {
          usage_error("unknown colour map: " + given + " (" + recplot::map_names() + ")");
        }
        break;
      case kLevel: {
        o.by_level = true;
        std::vector<ValueRange> values;
        if (v == "all") {
          o.all_levels = true;
        } else if (!parse_value_ranges(v, values)) {
          usage_error("bad level: " + given);
        } else {
          o.level_values.insert(o.level_values.end(), values.begin(), values.end());
          // Level words: whole numbers (levels whose words are their values).
          if (!parse_ranges(v, o.levels)) o.levels_by_value_only = true;
        }
        break;
      } break;
      case kLat:
        if (!recgrid::parse_lat(v, o.lat)) usage_error("unknown latitudes: " + given);
        o.lat_given = true;
        break;
      case kLevUnits:
        o.lev_units = v;
        break;
      case kUnits:
        o.units = v;
        break;
      case kLogp:
        o.logp = true;
        break;
      case kSameScale:
        o.same_scale = true;
        break;
      case kRange: {
        const auto comma = v.find(',');
        if (comma == std::string_view::npos ||
            !toolkit::parse_real(v.substr(0, comma), o.range_lo) ||
            !toolkit::parse_real(v.substr(comma + 1), o.range_hi) || !(o.range_lo < o.range_hi) ||
            !std::isfinite(o.range_hi - o.range_lo)) {
          usage_error("bad range: " + given + " (MIN,MAX with MIN below MAX)");
        }
        o.has_range = true;
        break;
      }
      case kContours:
        if (!toolkit::parse_integer(v, 1, 100, o.contours)) {
          usage_error("bad " + given + " (1 to 100 colour steps)");
        }
        break;
      case kFirstLevel:
        if (v != "top" && v != "bottom") usage_error("bad " + given + " (top or bottom)");
        o.first_top = v == "top";
        o.first_level_given = true;
        break;
      case kForce:
        o.force = true;
        break;
      case kSize: {
        const auto x = v.find('x');
        if (x == std::string_view::npos ||
            !toolkit::parse_integer(v.substr(0, x), 100, kMaxSide, o.width) ||
            !toolkit::parse_integer(v.substr(x + 1), 100, kMaxSide, o.height)) {
          usage_error("bad size: " + given + " (WxH, 100 to 20000 pixels each way)");
        }
        break;
      }
      default:
        break;
    }
  }
  if (files.size() != 2) {
    usage_error(files.size() < 2 ? "too few file names" : "too many file names");
  }
  o.in = files[0];
  o.out = files[1];
  const auto dot = o.out.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : o.out.substr(dot + 1);
  if (ext == "png") {
    o.format = Format::png;
  } else if (ext == "svg") {
    o.format = Format::svg;
  } else if (ext == "pdf") {
    o.format = Format::pdf;
  } else {
    usage_error(shown(o.out) + ": the picture's name ends in .png, .svg or .pdf");
  }
  if (o.time_units.empty() != !o.has_step_length) {
    usage_error("--time-units and --step-length date the sets together: give both");
  }
  if (o.time_units.empty() && (o.has_time_start || !o.calendar_name.empty())) {
    usage_error("--time-start and --calendar date the sets with --time-units and --step-length");
  }
  if (!o.time_units.empty()) {
    recplot::TimeAxis t;
    if (const std::string why = recplot::parse_time_units(o.time_units, o.calendar, t);
        !why.empty()) {
      usage_error("bad --time-units=" + shown(o.time_units) + ": " + why);
    }
  }
  if (o.has_mean && (o.all_sets || !o.sets.empty())) {
    usage_error("--mean draws one page of the sets it names: give it without --set");
  }
  if (o.has_range && o.mode == recplot::ScaleMode::log && !(o.range_lo > 0)) {
    usage_error("--log with --range: a logarithmic scale needs MIN above 0");
  }
  return o;
}

// A set's values, kept at the columns drawn: v[(w * nlev + l) * ncol + k]
// for wave w, level l and column k ("FOUR": the amplitude 2|c|, the real
// part for wave 0 and for "FCOV" and "TRIP", as wavamp writes them); the
// range of every record's values over all its latitudes, ext[w * nlev + l].
struct Cube {
  std::vector<double> v;
  std::vector<recplot::Extent> ext;
};

using recplot::Extent;

// Rows of a panel: the levels of one wave (latitude against level) or the
// waves of one level (latitude against wave).
struct Shape {
  bool by_level = false;             // rows are waves
  std::vector<std::size_t> rows;     // level or wave indices, bottom (or top, flipped) first
  std::vector<double> ye;            // row edges, increasing
  std::vector<std::int64_t> values;  // the rows' levels or waves
  std::vector<std::string> labels;   // the levels' labels, in their units (empty: the values)
  Axis axis;
  bool pressure = false, flip = false, by_index = false, logp = false;
  std::string name;
};

// One panel of a page: a wave (its levels) or a level (its waves).
struct PanelDef {
  std::size_t index = 0;  // the wave or the level
  const Shape* shape = nullptr;
  int group = 1;  // a colour scale for each: 0 the zonal mean, 1 the rest
  bool eddies = false;
};

// One panel to draw: its values over its rows and columns.
struct PanelJob {
  std::string title;
  recplot::PanelData data;
  Extent extent;
};

// ---------------------------------------------------------------------------
// The steps of a run, and what they hand on

// What the run draws: the field, its sets and panels, the rows and columns
// of every panel, the page and the files it goes to.
struct Plot {
  recgrid::Input input;
  std::size_t told = 0;  // the scan's problems shown so far
  int fi = -1;
  const recgrid::Field* f = nullptr;
  std::string fname, ftitle;
  bool zonl = false, real_parts = false;  // "FCOV", "TRIP": real parts throughout
  char part = 0;                          // --part of a "FOUR" field
  std::vector<std::int64_t> zonl_steps;   // --steps-from: each "ZONL" set's step
  bool dated = false;                     // titles with dates
  bool grid_dated = false;                // the dates from a "GRID" record's step words
  recplot::TimeAxis time;
  double time_start = 0, step_length = 1;
  std::string lev_units;                    // --lev-units, or the GRID record's
  double level_factor = 1;                  // the level is the level word times this
  std::vector<double> level_values;         // each level's value in lev_units, in file order
  std::vector<double> own_lats, own_pairs;  // the file's latitudes (row order), their bounds
  bool nc = false;                          // a netCDF input: its field
  recplot::NcField ncf;
  recgrid::Field nc_field;
  std::size_t nlat = 0, nlev = 0, nwave = 0;

  std::vector<std::int64_t> sets;  // the pages' sets (the mean: its sets, one page)
  bool mean = false;
  bool one_file_a_set = false;
  std::vector<recplot::Target> targets;

  bool by_level = false, zonal_mean_apart = false;
  std::vector<std::size_t> waves, levels;
  std::vector<PanelDef> panels;
  Shape wave_shape, level_shape;  // latitude against level, latitude against wave
  recplot::Grid grid;
  double pw = 0, ph = 0;

  std::vector<std::size_t> cols;  // latitude rows drawn, south to north (a column each)
  std::vector<double> xe;         // their cells' edges
  Axis xaxis;
  std::string xname;
};

// The scan's problems not yet shown, on standard error.
void tell_problems(Plot& p) {
  const recgrid::Scan& scan = p.input.scan;
  for (; p.told < scan.problems.size(); ++p.told) warn(shown(scan.problems[p.told]));
}

// The output name when it is known before the input is read: one file.
bool one_file_from_the_command_line(const Options& o) {
  return o.format == Format::pdf || o.has_mean ||
         (!o.all_sets && (o.sets.empty() || o.sets[0].lo == o.sets[0].hi));
}

void check_target(const Options& o, const std::string& name, recplot::Target& t) {
  if (const std::string why = recplot::check_target(name, o.in, o.force, t); !why.empty()) {
    fail(why);
  }
}

void take_grid(const Options& o, Plot& p, const recgrid::GridText& g, const std::string& whose);

// --steps-from: the "FOUR" file read on unit 2 (its labels only) and its
// sets' steps matched to the "ZONL" field's sets.
void steps_from(const Options& o, Plot& p) {
  if (!p.zonl) {
    warn("--steps-from has no effect on a \"FOUR\" field: its records carry their steps");
    return;
  }
  if (const std::string why = recgrid::steps_file_fault(
          o.steps_from, "--steps-from=" + toolkit::shown(o.steps_from), "--steps-from");
      !why.empty())
    fail(why);
  const recgrid::Input steps =
      recgrid::open_input(o.steps_from, o.out, 0, "the output must be another file", true, 2);
  unitio::close_unit(2);
  const recgrid::Scan& four = steps.scan;
  if (const std::string why = recgrid::zonl_steps(*p.f, four, shown(o.steps_from), p.zonl_steps);
      !why.empty()) {
    fail("--steps-from: " + why, 1);
  }
  // Its grid record stands in for one the input lacks (wavamp's
  // cross-sections carry none), and the listing says what it gave.
  if (p.nc || p.input.scan.has_grid) return;
  const std::string whose = " of " + shown(o.steps_from);
  if (!four.grid_fault.empty()) {
    warn("the \"GRID\" record" + whose + " cannot be read (" + shown(four.grid_fault) +
         "): passed over");
  }
  if (!four.has_grid) return;
  take_grid(o, p, four.grid, whose);
  const recgrid::GridTaken t = recgrid::grid_taken(four.grid, p.f->nlat, !o.lev_units.empty(),
                                                   !o.time_units.empty(), o.steps_from);
  if (!t.line.empty()) say(shown(o.in) + ": " + t.line);
}

void describe_field(const Options& o, Plot& p);

// A "CHAR" record "GRID" as nc2four writes it in front of its records:
// the latitudes of the rows (no --lat needed), the levels' units and
// factor, the steps' CF time (the sets' dates). What the command line
// gives goes first, but for --lat. `whose` names a record of another file
// (" of four.rec"), "" the input's own.
void take_grid(const Options& o, Plot& p, const recgrid::GridText& g, const std::string& whose) {
  const std::string record = "the \"GRID\" record" + whose;
  if (g.lat.size() == p.nlat) {
    if (o.lat_given) warn("--lat has no effect: " + record + " gives the latitudes");
    p.own_lats = g.lat;
  } else {
    warn(record + " gives " + std::to_string(g.lat.size()) + " latitudes for " +
         std::to_string(p.nlat) + " rows: passed over");
  }
  if (o.lev_units.empty() && !g.level_units.empty() && g.level_units != "1") {
    p.lev_units = g.level_units;
    p.level_factor = g.level_factor;
  }
  recplot::Calendar cal = recplot::Calendar::standard;
  if (o.time_units.empty() && g.step_units.find(" since ") != std::string::npos &&
      recplot::parse_calendar(g.calendar, cal) &&
      recplot::parse_time_units(g.step_units, cal, p.time).empty()) {
    p.dated = true;
    p.grid_dated = true;
    p.step_length = g.step_factor;
  }
}

// The input's own grid record, as the scan read it.
void read_grid(const Options& o, Plot& p) {
  const recgrid::Scan& scan = p.input.scan;
  if (!scan.grid_fault.empty()) {
    warn("the \"GRID\" record cannot be read (" + shown(scan.grid_fault) + "): passed over");
  }
  if (scan.has_grid) take_grid(o, p, scan.grid, "");
}

// A netCDF input: its field as a record file's would be (its sets the
// file's times; a "FOUR" set's step its time, where time is a step).
void open_netcdf(const Options& o, Plot& p) {
#ifdef RECPLOT_NETCDF
  if (const std::string why = recplot::open_nc(o.in, o.field, o.kind, p.ncf); !why.empty()) {
    fail(why, p.ncf.unreadable ? toolkit::kFailure : toolkit::kIncomplete);
  }
  p.nc = true;
  p.fi = 0;
  recgrid::Field& f = p.nc_field;
  f.layout = p.ncf.four ? recgrid::Layout::four : recgrid::Layout::zonl;
  f.kind = p.ncf.four ? "FOUR" : "ZONL";
  f.name = p.ncf.name;
  f.waves = p.ncf.waves;
  f.levels = p.ncf.levels;
  f.nlat = static_cast<std::int64_t>(p.ncf.lats.size());
  f.count = static_cast<std::int64_t>(p.ncf.times.size());
  for (double t : p.ncf.times) {
    recgrid::Field::Set s;
    s.records = static_cast<std::int32_t>(f.levels.size());
    if (p.ncf.four && p.ncf.time_units.empty() && std::isfinite(t) && t == std::round(t)) {
      s.steps.push_back(static_cast<std::int64_t>(t));
    }
    f.sets.push_back(s);
  }
  p.f = &f;
  // A CF time: its dates.
  recplot::Calendar cal = recplot::Calendar::standard;
  if (p.ncf.time_units.find(" since ") != std::string::npos &&
      recplot::parse_calendar(p.ncf.time_calendar, cal) &&
      recplot::parse_time_units(p.ncf.time_units, cal, p.time).empty()) {
    p.dated = true;
  }
  describe_field(o, p);
#else
  fail(shown(o.in) + ": a netCDF file: this recplot was built without netCDF-C (libnetcdf-dev)");
#endif
}

// Open: the output looked at (before anything is read, where its name is
// known), the input opened and its labels scanned, the field chosen: by
// name and kind, "ZONL" before "FOUR".
void open(const Options& o, Plot& p) {
  if (one_file_from_the_command_line(o)) {
    p.targets = std::vector<recplot::Target>(1);
    check_target(o, o.out, p.targets[0]);
  }
  if (recplot::is_netcdf(o.in)) {
    open_netcdf(o, p);
    return;
  }
  p.input = recgrid::open_input(o.in, o.out, o.forced, "the output must be another file");
  const recgrid::Scan& scan = p.input.scan;
  for (recgrid::Layout want : {recgrid::Layout::zonl, recgrid::Layout::four}) {
    if (!o.kind.empty() && o.kind != (want == recgrid::Layout::zonl ? "ZONL" : "FOUR")) continue;
    for (std::size_t i = 0; i < scan.fields.size() && p.fi < 0; ++i) {
      const recgrid::Field& f = scan.fields[i];
      if (f.layout == want && f.count > 0 && (o.field.empty() || f.name == o.field)) {
        p.fi = static_cast<int>(i);
      }
    }
  }
  tell_problems(p);
  if (p.fi < 0) {
    fail(shown(o.in) + ": no " +
             (o.kind.empty() ? std::string("\"ZONL\" or \"FOUR\"") : "\"" + o.kind + "\"") +
             " field" + (o.field.empty() ? "" : " named " + shown(o.field)) + " to draw",
         1);
  }
  p.f = &scan.fields[static_cast<std::size_t>(p.fi)];
  describe_field(o, p);
}

// What the rest of the run needs of the field.
void describe_field(const Options& o, Plot& p) {
  p.fname = shown(p.f->name);
  p.ftitle = p.f->kind + " " + p.fname;
  p.zonl = p.f->layout == recgrid::Layout::zonl;
  p.real_parts = p.f->name == "FCOV" || p.f->name == "TRIP";
  if (o.part != 0 && p.zonl) warn("--part has no effect on a \"ZONL\" field: its values are real");
  if (!p.zonl) p.part = o.part;
  p.nlat = static_cast<std::size_t>(p.f->nlat);
  p.nlev = p.f->levels.size();
  p.nwave = p.f->waves.size();
  p.lev_units = o.lev_units;
  if (!p.nc) read_grid(o, p);
  if (p.nc) {
    p.own_lats = p.ncf.lats;
    p.own_pairs = p.ncf.lat_bounds;
    if (o.lev_units.empty() && p.ncf.level_units != "1") p.lev_units = p.ncf.level_units;
  }
  if (!o.steps_from.empty()) steps_from(o, p);
  for (std::size_t l = 0; l < p.nlev; ++l) {
    p.level_values.push_back(p.nc && l < p.ncf.level_values.size()
                                 ? p.ncf.level_values[l]
                                 : static_cast<double>(p.f->levels[l]) * p.level_factor);
  }
  if (o.logp && !toolkit::is_pressure(p.lev_units)) {
    usage_error("--logp draws pressure: give --lev-units=hPa, Pa or mbar");
  }
  if (!o.time_units.empty()) {
    if (p.nc) warn("--time-units has no effect on a netCDF file: its times are its own");
    if (!p.nc) {
      recplot::parse_time_units(o.time_units, o.calendar, p.time);
      p.dated = true;
      p.time_start = o.time_start;
      p.step_length = o.step_length;
    }
  }
}

// The name of page `k` of one file a set: the set's number with zeros in
// front to the width of the last, so that the names sort in order.
std::string page_name(const std::string& out, std::int64_t set, std::int64_t last) {
  std::string n = std::to_string(set);
  const std::size_t width = std::to_string(last).size();
  if (n.size() < width) n.insert(0, width - n.size(), '0');
  const auto dot = out.rfind('.');
  return out.substr(0, dot) + "." + n + out.substr(dot);
}

// The sets to draw, and the files they go to (each name checked).
void choose_sets(const Options& o, Plot& p) {
  const recgrid::Field& f = *p.f;
  if (o.all_sets) {
    for (std::int64_t s = 0; s < f.count; ++s) p.sets.push_back(s);
  } else {
    const Range r = o.has_mean       ? Range{o.mean_lo, o.mean_hi, std::to_string(o.mean_lo)}
                    : o.sets.empty() ? Range{0, 0, "0"}
                                     : o.sets[0];
    if (r.lo >= f.count) {
      fail(p.ftitle + " has " + std::to_string(f.count) + " set(s): no set " + std::to_string(r.lo),
           1);
    }
    for (std::int64_t s = r.lo; s <= std::min(r.hi, f.count - 1); ++s) p.sets.push_back(s);
  }
  p.mean = o.has_mean;
  p.one_file_a_set = !p.mean && p.sets.size() > 1 && o.format != Format::pdf;
  if (!p.targets.empty() && !p.one_file_a_set) return;  // checked before the input was read
  p.targets = std::vector<recplot::Target>(p.one_file_a_set ? p.sets.size() : 1);
  for (std::size_t k = 0; k < p.targets.size(); ++k) {
    const std::string name = p.one_file_a_set ? page_name(o.out, p.sets[k], p.sets.back()) : o.out;
    check_target(o, name, p.targets[k]);
  }
}

// Row edges halfway between neighbouring values (increasing), the ends as
// far out as the nearest neighbour: cells as pcolormesh draws them.
std::vector<double> edges_of(const std::vector<double>& c) {
  std::vector<double> e(c.size() + 1);
  if (c.size() == 1) return {c[0] - 0.5, c[0] + 0.5};
  for (std::size_t i = 1; i < c.size(); ++i) e[i] = c[i - 1] / 2 + c[i] / 2;
  e.front() = c.front() - (e[1] - c.front());
  e.back() = c.back() + (c.back() - e[c.size() - 1]);
  return e;
}

// A level's value as titles and the level axis show it: its level word
// times the "GRID" record's factor (a netCDF file's coordinate value), in
// ten digits at most so that 3 x 0.1 reads 0.3.
std::string level_text(const Plot& p, std::size_t l) {
  const double v = l < p.level_values.size() ? p.level_values[l] : 0;
  if (p.level_factor == 1 && !p.nc) return std::to_string(p.f->levels[l]);
  char b[32];
  std::snprintf(b, sizeof b, "%.10g", v);
  return b;
}

// Rows of the levels: in file order or by value (pressure, growing
// downward; --logp on its logarithm).
void level_rows(const Options& o, const Plot& p, Shape& s) {
  const recgrid::Field& f = *p.f;
  s.pressure = toolkit::is_pressure(p.lev_units);
  for (std::size_t l = 0; l < p.nlev; ++l) s.rows.push_back(l);
  std::vector<double> centres;
  if (s.pressure) {
    // By value: a netCDF file's level words are its values rounded (0.5
    // and 1 hPa both 1), which would leave such levels in file order.
    std::stable_sort(s.rows.begin(), s.rows.end(), [&](std::size_t a, std::size_t b) {
      return p.level_values[a] < p.level_values[b];
    });
    for (std::size_t l : s.rows) {
      const double v = p.level_values[l];
      if (o.logp && !(v > 0)) {
        fail(p.ftitle + " has level " + level_text(p, l) +
                 ": a logarithmic axis needs levels above 0",
             1);
      }
      centres.push_back(o.logp ? std::log10(v) : v);
    }
    s.flip = true;
    s.logp = o.logp;
  } else {
    for (std::size_t i = 0; i < s.rows.size(); ++i) centres.push_back(static_cast<double>(i));
    s.flip = o.first_top;
    s.by_index = true;
  }
  for (std::size_t l : s.rows) {
    s.values.push_back(f.levels[l]);
    s.labels.push_back(level_text(p, l));
  }
  s.ye = edges_of(centres);
  s.axis = {s.ye.front(), s.ye.back(), {}, {}};
  s.name = (s.pressure ? "pressure" : "level") +
           (p.lev_units.empty() ? std::string() : " (" + shown(p.lev_units) + ")");
}

// The panels: by wave (latitude against level) or by level (latitude
// against wave), the waves and levels in them, the zonal mean apart, and
// the grid of the page.
void choose_panels(const Options& o, Plot& p) {
  const recgrid::Field& f = *p.f;
  if (const Range* r = pick(o.waves, f.waves, p.waves)) {
    fail(p.ftitle + " has no wave " + (r->lo == r->hi ? "" : "in ") + r->text, 1);
  }
  if (p.level_factor != 1 || p.nc) {
    // Levels in other units than their words (a factor, a netCDF file's
    // coordinate): --level names them as the titles show them.
    const std::vector<ValueRange> wanted =
        o.all_levels ? std::vector<ValueRange>{} : o.level_values;
    if (const ValueRange* r = pick_values(wanted, p.level_values, p.levels)) {
      fail(p.ftitle + " has no level " + (r->lo == r->hi ? "" : "in ") + r->text +
               (p.lev_units.empty() ? "" : " " + shown(p.lev_units)),
           1);
    }
  } else {
    if (o.levels_by_value_only && !o.all_levels) {
      usage_error("bad level: --level takes the level words of " + p.ftitle + ", whole numbers");
    }
    const std::vector<Range> level_ranges = o.all_levels ? std::vector<Range>{} : o.levels;
    if (const Range* r = pick(level_ranges, f.levels, p.levels)) {
      fail(p.ftitle + " has no level " + (r->lo == r->hi ? "" : "in ") + r->text, 1);
    }
  }
  p.by_level = !p.zonl || o.by_level || (o.waves.empty() && p.nwave > kMaxZonlWaves);
  // Panels with a wave axis draw the eddies; the zonal mean (wave 0, a
  // signed real part of other units of variation) goes in a panel of its
  // own, unless the waves are given.
  std::size_t zero = p.nwave;
  for (std::size_t w = 0; w < p.nwave; ++w) {
    if (f.waves[w] == 0) zero = w;
  }
  p.zonal_mean_apart =
      p.by_level && o.waves.empty() && !o.all_waves && zero < p.nwave && p.waves.size() > 1;
  if (p.zonal_mean_apart) std::erase(p.waves, zero);

  p.xname = o.lat == recgrid::Lat::index ? "latitude row" : "latitude (°N)";
  level_rows(o, p, p.wave_shape);
  p.level_shape.by_level = true;
  p.level_shape.by_index = true;
  p.level_shape.rows = p.waves;
  for (std::size_t i = 0; i < p.waves.size(); ++i) {
    p.level_shape.values.push_back(f.waves[p.waves[i]]);
  }
  {
    std::vector<double> c(p.waves.size());
    std::iota(c.begin(), c.end(), 0.0);
    p.level_shape.ye = edges_of(c);
  }
  p.level_shape.axis = {p.level_shape.ye.front(), p.level_shape.ye.back(), {}, {}};
  p.level_shape.name = "wave number";

  const bool eddy_amplitudes =
      !p.real_parts && p.part == 0 &&
      std::none_of(p.waves.begin(), p.waves.end(), [&](std::size_t w) { return f.waves[w] == 0; });
  if (p.zonal_mean_apart) p.panels.push_back({zero, &p.wave_shape, 0, false});
  if (p.by_level) {
    for (std::size_t l : p.levels) p.panels.push_back({l, &p.level_shape, 1, eddy_amplitudes});
  } else {
    for (std::size_t w : p.waves) {
      const bool z = f.waves[w] == 0;
      p.panels.push_back({w, &p.wave_shape, z ? 0 : 1, !p.real_parts && p.part == 0 && !z});
    }
  }
  if (p.by_level) {
    const std::string panels = " has no effect on panels of wave against latitude (one a level)";
    if (!p.zonal_mean_apart && o.logp) warn("--logp" + panels);
    if (!p.zonal_mean_apart && o.first_level_given) warn("--first-level" + panels);
  }
  if (p.wave_shape.pressure && o.first_level_given && (!p.by_level || p.zonal_mean_apart)) {
    warn("--first-level has no effect with a pressure in --lev-units: pressure grows downward");
  }

  const std::size_t npanels = p.panels.size();
  if (npanels > static_cast<std::size_t>(recplot::kMaxPanels)) {
    const recplot::Grid g =
        recplot::choose_grid(static_cast<int>(std::min<std::size_t>(npanels, 100000)), 0, 0);
    fail(std::to_string(npanels) + " panels would make a page of " +
             std::to_string(static_cast<long long>(g.cols * recplot::kPanelW)) + " x " +
             std::to_string(static_cast<long long>(g.rows * recplot::kPanelH)) +
             ", too large to draw; recplot draws at most 64 panels a page: choose fewer with " +
             (p.by_level ? "--level" : "--waves"),
         1);
  }
  p.grid = recplot::choose_grid(static_cast<int>(npanels), static_cast<double>(o.width),
                                static_cast<double>(o.height));
  p.pw = o.width != 0 ? static_cast<double>(o.width) : p.grid.cols * recplot::kPanelW;
  p.ph = o.height != 0 ? static_cast<double>(o.height) : p.grid.rows * recplot::kPanelH;
  if (o.format == Format::pdf && o.width == 0) {
    // Within A4 landscape (842 x 595 points), where the text still fits
    // (check_page makes it larger where not).
    const double k = std::min({1.0, 842 / p.pw, 595 / p.ph});
    p.pw = std::floor(p.pw * k);
    p.ph = std::floor(p.ph * k);
  }
}

// Columns: the latitudes south to north, as many as the panel has pixels
// across at most (more would be drawn into the same pixels: every k-th is
// kept, its cell widened to its neighbours'), and their cells' edges.
void set_columns(const Options& o, Plot& p) {
  recgrid::Lat lat = o.lat;
  std::vector<double> lat_all, pairs;  // the rows' latitudes, each row's two bounds
  if (!p.own_lats.empty()) {
    // The file's own latitudes (netCDF, a "GRID" record) and bounds; a
    // grid recgrid knows (as rec2nc wrote it) takes its cells.
    lat_all = p.own_lats;
    pairs = p.own_pairs;
    lat = recgrid::Lat::index;
    for (recgrid::Lat known : {recgrid::Lat::gauss, recgrid::Lat::gauss_ns, recgrid::Lat::regular,
                               recgrid::Lat::regular_ns}) {
      if (p.nlat > 4096) break;
      const std::vector<double> l = recgrid::latitudes(p.f->nlat, known);
      bool same = true;
      for (std::size_t j = 0; j < p.nlat && same; ++j) same = std::fabs(l[j] - lat_all[j]) < 1e-6;
      if (same) {
        lat = known;
        break;
      }
    }
  } else {
    lat_all = recgrid::latitudes(p.f->nlat, o.lat);
  }
  std::vector<std::size_t> order(p.nlat);
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return lat_all[a] < lat_all[b]; });
  std::vector<double> sorted;
  for (std::size_t j : order) sorted.push_back(lat_all[j]);
  // The rows' cells (recgrid's bounds: a Gaussian grid's from its weights,
  // which cost time quadratic in the rows: past 4096 rows, and for rows by
  // index, halfway between neighbours), south to north.
  const bool gauss = lat == recgrid::Lat::gauss || lat == recgrid::Lat::gauss_ns;
  if (pairs.size() != 2 * p.nlat && lat != recgrid::Lat::index && !(gauss && p.nlat > 4096)) {
    const std::vector<double> b = recgrid::lat_bounds(p.f->nlat, lat);
    pairs.clear();
    for (std::size_t j = 0; j < p.nlat && b.size() == p.nlat + 1; ++j) {
      pairs.push_back(b[j]);
      pairs.push_back(b[j + 1]);
    }
  }
  std::vector<double> edges;
  if (pairs.size() == 2 * p.nlat) {
    for (std::size_t j : order) edges.push_back(std::min(pairs[2 * j], pairs[2 * j + 1]));
    edges.push_back(std::max(pairs[2 * order.back()], pairs[2 * order.back() + 1]));
  } else {
    edges = edges_of(sorted);
    if (gauss || !p.own_lats.empty()) {
      edges.front() = std::max(edges.front(), -90.0);
      edges.back() = std::min(edges.back(), 90.0);
      if (gauss) {
        edges.front() = -90;
        edges.back() = 90;
      }
    }
  }
  const std::size_t most = std::max<std::size_t>(1, static_cast<std::size_t>(p.pw / p.grid.cols));
  const std::size_t n = std::min(p.nlat, most);
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t a = k * p.nlat / n, b = (k + 1) * p.nlat / n;
    p.cols.push_back(order[(a + b - 1) / 2]);
    p.xe.push_back(edges[a]);
  }
  p.xe.push_back(edges[p.nlat]);
  p.xaxis = {p.xe.front(), p.xe.back(), {}, {}};
}

// The set's step for titles: a "FOUR" set's first step, a "ZONL" set's
// from --steps-from; with the time options (or a netCDF file's CF time),
// its date instead.
std::string step_text(const Plot& p, std::int64_t set) {
  if (set < 0) return "";
  const std::size_t k = static_cast<std::size_t>(set);
  // A "GRID" record maps step words to times; the sets of a "ZONL" field
  // (fourstat's statistics, which carry the record) have no step word
  // without --steps-from, and a set's index is no time: no date.
  if (p.dated && !(p.grid_dated && p.zonl && p.zonl_steps.empty())) {
    double n = static_cast<double>(set);
    if (p.nc) {
      n = k < p.ncf.times.size() ? p.ncf.times[k] : NAN;
    } else if (p.zonl && k < p.zonl_steps.size()) {
      n = static_cast<double>(p.zonl_steps[k]);
    } else if (!p.zonl && k < p.f->sets.size() && !p.f->sets[k].steps.empty()) {
      n = static_cast<double>(p.f->sets[k].steps.front());
    }
    return std::isfinite(n) ? "  " + recplot::date_text(p.time, p.time_start + p.step_length * n)
                            : "";
  }
  if (p.zonl) return k < p.zonl_steps.size() ? "  step " + std::to_string(p.zonl_steps[k]) : "";
  if (k >= p.f->sets.size()) return "";
  const auto& steps = p.f->sets[static_cast<std::size_t>(set)].steps;
  return steps.empty() ? "" : "  step " + std::to_string(steps.front());
}

// What a page shows in the titles: "set 3  step 1440" or "mean of sets 0-9".
std::string page_text(const Plot& p, std::int64_t set) {
  if (p.mean) {
    return "mean of sets " + std::to_string(p.sets.front()) + "-" + std::to_string(p.sets.back());
  }
  return "set " + std::to_string(set) + step_text(p, set);
}

// The texts of panel `d` of a page.
recplot::PanelText panel_text(const Options& o, const Plot& p, const PanelDef& d,
                              const std::string& page) {
  recplot::PanelText t;
  const bool level = d.shape->by_level;
  const std::string what = level ? "level " + level_text(p, d.index) +
                                       (p.lev_units.empty() ? "" : " " + shown(p.lev_units))
                                 : "wave " + std::to_string(p.f->waves[d.index]);
  const bool amplitude = !p.zonl && !p.real_parts && p.part == 0 && d.group == 1;
  const std::string quantity = amplitude       ? " 2|c|"
                               : p.part == 'r' ? " re"
                               : p.part == 'i' ? " im"
                                               : "";
  t.title = p.fname + "  " + what + (d.group == 0 && p.zonal_mean_apart ? " (zonal mean)" : "") +
            "  " + page + (quantity.empty() ? "" : " " + quantity);
  t.xname = p.xname;
  t.yname = d.shape->name;
  t.barname = p.fname + quantity + (o.units.empty() ? "" : " (" + shown(o.units) + ")");
  return t;
}

// The plan of panel `at` on a page of w x h, or none when it does not fit.
auto plan(const Options& o, const Plot& p, std::size_t at, const recplot::PanelText& t, Axis& x,
          Axis& y, Axis& bar, bool log_bar, double w, double h, bool fixed_bar = false) {
  const Shape& s = *p.panels[at].shape;
  recplot::AxisSpec xspec{&x};
  xspec.degrees = o.lat != recgrid::Lat::index;
  recplot::AxisSpec yspec{&y, s.logp, s.by_index ? &s.values : nullptr, s.flip};
  if (!s.labels.empty()) yspec.index_labels = &s.labels;
  recplot::AxisSpec bspec{&bar};
  bspec.decades = log_bar;
  bspec.fixed = fixed_bar;
  const std::size_t cols = static_cast<std::size_t>(p.grid.cols);
  return recplot::lay_out(p.grid, static_cast<int>(at % cols), static_cast<int>(at / cols), w, h, t,
                          xspec, yspec, bspec);
}

// Define: the page's layout checked once, with a colour bar of every value
// now, so that a page too small is refused before anything is written (or,
// for a page recplot chose, made as large as it must be).
void check_page(const Options& o, Plot& p) {
  const std::string page = page_text(p, p.sets.back()) + "  all -8.88e-88";
  auto fits = [&](double w, double h) {
    for (std::size_t at = 0; at < p.panels.size(); ++at) {
      Axis x = p.xaxis, y = p.panels[at].shape->axis, bar{-88888.8, 88888.8, {}, {}};
      Axis logbar{-88, 88, {}, {}};
      const recplot::PanelText t = panel_text(o, p, p.panels[at], page);
      if (!plan(o, p, at, t, x, y, bar, false, w, h)) return false;
      if (!plan(o, p, at, t, x, y, logbar, true, w, h)) return false;
    }
    return true;
  };
  if (fits(p.pw, p.ph)) return;
  double w = p.pw, h = p.ph;
  bool found = false;
  while (!found && std::max(w, h) < static_cast<double>(kMaxSide)) {
    const double grow = std::min(1.05, static_cast<double>(kMaxSide) / std::max(w, h));
    w = std::floor(w * grow + 0.999);
    h = std::floor(h * grow + 0.999);
    found = fits(w, h);
  }
  if (found && o.width == 0) {  // recplot's own page size: as large as it must be
    p.pw = w;
    p.ph = h;
    return;
  }
  const std::string room = "a page of " + std::to_string(static_cast<long long>(p.pw)) + " x " +
                           std::to_string(static_cast<long long>(p.ph)) + " has no room for " +
                           std::to_string(p.panels.size()) + " panel(s) (" +
                           std::to_string(p.grid.cols) + " x " + std::to_string(p.grid.rows) + ")";
  if (found) {
    fail(room + ": give a --size of at least about " + std::to_string(static_cast<long long>(w)) +
         "x" + std::to_string(static_cast<long long>(h)));
  }
  fail(room + ", nor has any page of its shape: give a --size nearer 4:3 a panel, or none");
}

// The sets of a netCDF input, one read each (the cubes made ready).
bool read_nc_sets(Plot& p, std::size_t b0, std::vector<Cube>& cubes) {
#ifdef RECPLOT_NETCDF
  const std::size_t nlat = p.nlat, nlev = p.nlev, nwave = p.nwave, ncol = p.cols.size();
  std::vector<double> re, im;
  for (std::size_t i = 0; i < cubes.size(); ++i) {
    Cube& c = cubes[i];
    const std::size_t set = static_cast<std::size_t>(p.sets[b0 + i]);
    if (const std::string why = recplot::read_nc_set(p.ncf, set, re, im); !why.empty()) {
      warn(shown(p.ncf.name) + " set " + std::to_string(set) + ": cannot be read: " + why);
      return false;
    }
    for (std::size_t w = 0; w < nwave; ++w) {
      const bool real =
          !p.ncf.four || p.part == 'r' || (p.part == 0 && (p.real_parts || p.f->waves[w] == 0));
      for (std::size_t l = 0; l < nlev; ++l) {
        const std::size_t at = (w * nlev + l) * nlat;
        auto value = [&](std::size_t j) {
          if (real) return re[at + j];
          if (p.part == 'i') return im[at + j];
          const double s = std::hypot(re[at + j], im[at + j]);
          return s + s;
        };
        Extent& e = c.ext[w * nlev + l];
        for (std::size_t j = 0; j < nlat; ++j) e.add(value(j));
        for (std::size_t k = 0; k < ncol; ++k) c.v[(w * nlev + l) * ncol + k] = value(p.cols[k]);
      }
    }
  }
  return true;
#else
  (void)p, (void)b0, (void)cubes;
  return false;
#endif
}

// The values of the sets sets[b0] to sets[b1 - 1], one pass over the file,
// at the columns drawn, and every record's range over all its latitudes.
// Returns false when a record could not be read.
bool read_sets(Plot& p, std::size_t b0, std::size_t b1, std::vector<Cube>& cubes) {
  const std::size_t nlat = p.nlat, nlev = p.nlev, nwave = p.nwave, ncol = p.cols.size();
  cubes.resize(b1 - b0);
  for (Cube& c : cubes) {
    c.v.assign(nwave * nlev * ncol, std::nan(""));
    c.ext.assign(nwave * nlev, Extent{});
  }
  if (p.nc) return read_nc_sets(p, b0, cubes);
  recgrid::Scan& scan = p.input.scan;
  const bool ok = recgrid::read_values(1, scan, [&](const recgrid::Record& rec) {
    const recgrid::Place& pl = rec.place;
    const std::span<const double> v = rec.values;
    if (pl.field != p.fi || pl.index < p.sets[b0] || pl.index > p.sets[b1 - 1]) return true;
    Cube& c = cubes[static_cast<std::size_t>(pl.index - p.sets[b0])];
    const std::size_t l = static_cast<std::size_t>(pl.level);
    if (p.zonl) {
      const std::size_t w = static_cast<std::size_t>(pl.wave);
      const std::size_t n = std::min(nlat, v.size());
      Extent& e = c.ext[w * nlev + l];
      for (std::size_t j = 0; j < n; ++j) e.add(v[j]);
      double* out = c.v.data() + (w * nlev + l) * ncol;
      for (std::size_t k = 0; k < ncol; ++k) {
        if (p.cols[k] < n) out[k] = v[p.cols[k]];
      }
      return true;
    }
    // "FOUR": the value wavamp writes of each coefficient, at every
    // latitude for the ranges, kept at the columns drawn.
    auto value = [&](std::size_t j, std::size_t m) {
      const double re = v[2 * (j * nwave + m)], im = v[2 * (j * nwave + m) + 1];
      if (p.part == 'r' || (p.part == 0 && (p.real_parts || p.f->waves[m] == 0))) return re;
      if (p.part == 'i') return im;
      const double s = std::hypot(re, im);  // hypot: no overflow of the squares
      return s + s;
    };
    for (std::size_t j = 0; j < nlat; ++j) {
      for (std::size_t m = 0; m < nwave && 2 * (j * nwave + m) + 1 < v.size(); ++m) {
        c.ext[m * nlev + l].add(value(j, m));
      }
    }
    for (std::size_t k = 0; k < ncol; ++k) {
      const std::size_t j = p.cols[k];
      for (std::size_t m = 0; m < nwave && 2 * (j * nwave + m) + 1 < v.size(); ++m) {
        c.v[(m * nlev + l) * ncol + k] = value(j, m);
      }
    }
    return true;
  });
  tell_problems(p);
  return ok;
}

// The range of panel `d`'s values over all latitudes.
Extent panel_extent(const Plot& p, const PanelDef& d, const Cube& cube) {
  Extent e;
  for (std::size_t r : d.shape->rows) {
    const std::size_t w = d.shape->by_level ? r : d.index, l = d.shape->by_level ? d.index : r;
    e.join(cube.ext[w * p.nlev + l]);
  }
  return e;
}

// The panels of one page: their values over their rows and columns.
std::vector<PanelJob> panel_jobs(const Options& o, const Plot& p, const std::string& page,
                                 const Cube& cube) {
  std::vector<PanelJob> jobs;
  const std::size_t ncol = p.cols.size();
  for (const PanelDef& d : p.panels) {
    PanelJob j;
    j.title = panel_text(o, p, d, page).title;
    j.data.xe = p.xe;
    j.data.ye = d.shape->ye;
    for (std::size_t r : d.shape->rows) {
      const std::size_t w = d.shape->by_level ? r : d.index, l = d.shape->by_level ? d.index : r;
      const double* row = cube.v.data() + (w * p.nlev + l) * ncol;
      j.data.z.insert(j.data.z.end(), row, row + ncol);
    }
    j.extent = panel_extent(p, d, cube);
    jobs.push_back(std::move(j));
  }
  return jobs;
}

// The ranges of the two groups of panels (the zonal mean, the rest) over
// a page, joined into `groups`.
void join_groups(const Plot& p, const Cube& cube, Extent (&groups)[2]) {
  for (const PanelDef& d : p.panels) {
    groups[d.group].join(panel_extent(p, d, cube));
  }
}

// The magnitude at or below which a spread is rounding noise, for each
// group: a billionth of the largest value of the zonal mean for the zonal
// mean, of the zonal mean and the rest for the rest (the eddies of a field
// carry the rounding of its whole magnitude).
struct Noise {
  double of[2] = {0, 0};
};
Noise noise_of(const Extent (&groups)[2]) {
  auto top = [](const Extent& e) {
    return e.empty() ? 0.0 : std::max(std::fabs(e.lo), std::fabs(e.hi));
  };
  Noise n;
  n.of[0] = 1e-9 * top(groups[0]);
  n.of[1] = 1e-9 * std::max(top(groups[0]), top(groups[1]));
  return n;
}

std::string number(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.15g", v);
  return b;
}

// A value in a title or on a tick: six figures at most.
std::string short_number(double v) {
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// The listing's words for a colour bar.
std::string bar_text(const recplot::Scale& s) {
  if (s.single) return "one value, " + number(s.value) + ", one colour";
  if (s.log) {
    return "colour bar " + number(std::pow(10.0, s.edges.front())) + " to " +
           number(std::pow(10.0, s.edges.back())) + ", logarithmic, " + number(s.step) +
           " steps a decade";
  }
  return "colour bar " + number(s.edges.front()) + " to " + number(s.edges.back()) + " by " +
         number(s.step) + (s.diverging ? ", centred on 0" : "");
}

// Draws the panels of one page; a panel that cannot be drawn is named and
// left empty (status 1). Returns the panels drawn.
int draw_page(const Options& o, Plot& p, const std::string& page, std::vector<PanelJob>& jobs,
              const Extent (&scales)[2], const Noise& noise, recplot::Target& t, int& status,
              bool& log_said) {
  int drawn = 0;
  for (std::size_t at = 0; at < jobs.size(); ++at) {
    PanelJob& j = jobs[at];
    const PanelDef& d = p.panels[at];
    const Extent& e = o.same_scale ? scales[d.group] : j.extent;
    if (j.extent.empty()) {
      warn(j.title + ": no finite values, panel left empty");
      status = 1;
      continue;
    }
    if (!std::isfinite(e.hi - e.lo)) {  // no scale can span it
      warn(j.title + ": values from " + number(e.lo) + " to " + number(e.hi) +
           ", too wide a range to draw");
      status = 1;
      continue;
    }
    if (j.extent.missing) warn(j.title + ": values missing, left blank");
    if (j.extent.infinite) warn(j.title + ": infinite values, drawn at the ends of the colour bar");
    recplot::ScaleChoice chosen;
    chosen.mode = o.mode;
    chosen.has_range = o.has_range;
    chosen.lo = o.range_lo;
    chosen.hi = o.range_hi;
    chosen.contours = static_cast<int>(o.contours);
    chosen.eddies = d.eddies;
    chosen.map = o.cmap;
    chosen.noise = noise.of[d.group];
    const recplot::Scale scale = recplot::make_scale(e, chosen);
    if (scale.log && o.mode == recplot::ScaleMode::automatic && !log_said) {
      say(p.ftitle + ": the amplitudes span " +
          number(std::round(10 * (scale.edges.back() - scale.edges.front())) / 10) +
          " decades: a logarithmic colour scale (--linear draws a linear one)");
      log_said = true;
    }
    recplot::PanelText text = panel_text(o, p, d, page);
    if (scale.single) {
      text.title +=
          "  all " + short_number(scale.value) + (o.units.empty() ? "" : " " + shown(o.units));
      j.title = text.title;
    }
    Axis bar{scale.edges.front(), scale.edges.back(), {}, {}};
    if (scale.single) {  // one tick: the value
      bar.at = {scale.value};
      bar.labels = {short_number(scale.value)};
    }
    Axis x = p.xaxis, y = d.shape->axis;
    const auto plan_ = plan(o, p, at, text, x, y, bar, scale.log, p.pw, p.ph, scale.single);
    if (!plan_) {
      recplot::end_picture();
      recplot::discard(t);
      fail(j.title + ": no room for the panel's colour bar labels: give a larger --size", 1);
    }
    recplot::draw_panel(*plan_, j.data, scale, x, y, d.shape->flip, bar, p.pw, p.ph);
    ++drawn;
    std::string line = j.title + ": values " + number(j.extent.lo) + " to " + number(j.extent.hi) +
                       ", " + bar_text(scale);
    if (scale.log && e.nonpos > 0) {
      line += "; " + std::to_string(j.extent.nonpos) + " value(s) at or below 0 drawn below it";
    }
    say(line);
  }
  if (drawn == 0) status = 1;
  return drawn;
}

// A new file for a set (PNG, SVG) or for the whole run (PDF).
void begin_file(const Options& o, const Plot& p, recplot::Target& t) {
  if (const std::string why = recplot::make_temp(t); !why.empty()) fail(why, 1);
  if (const std::string why = recplot::begin_picture(o.format, t.file, p.pw, p.ph); !why.empty()) {
    recplot::discard(t);
    fail(shown(t.name) + ": PLplot: " + why, 1);
  }
}

// The file ended and checked whole; its report line, and the listing so
// far written (a listing that cannot be written keeps the old picture);
// then the picture put in place.
void end_file(const Plot& p, recplot::Target& t, std::int64_t set, int drawn, Format format) {
  if (const std::string why = recplot::end_picture(); !why.empty()) {
    recplot::discard(t);
    fail(shown(t.name) + ": PLplot: " + why, 1);
  }
  if (const std::string why = recplot::check_whole(t, format); !why.empty()) fail(why, 1);
  const std::size_t n = p.sets.size();
  say(shown(t.name) + ": " +
      (n == 1 || p.mean   ? std::string()
       : p.one_file_a_set ? "set " + std::to_string(set) + ", "
                          : "sets " + std::to_string(p.sets.front()) + " to " +
                                std::to_string(p.sets.back()) + ", one page each, ") +
      std::to_string(drawn) + " panel(s)" +
      (p.one_file_a_set || n == 1 || p.mean ? "" : " a page") + ", " +
      std::to_string(static_cast<long long>(p.pw)) + " x " +
      std::to_string(static_cast<long long>(p.ph)));
  if (!unitio::flush_all()) {
    recplot::discard(t);
    finish(toolkit::kFailure);
  }
  if (const std::string why = recplot::place(t); !why.empty()) fail(why, 1);
}

// The sets a batch at a time (one pass over the file each), at most 2^23
// values at once.
template <class Each>
bool for_each_set(Plot& p, Each each) {
  const std::size_t cube_size = p.nwave * p.nlev * p.cols.size();
  const std::size_t batch =
      std::max<std::size_t>(1, (std::size_t{1} << 23) / std::max<std::size_t>(cube_size, 1));
  bool ok = true;
  std::vector<Cube> cubes;
  for (std::size_t b0 = 0; b0 < p.sets.size(); b0 += batch) {
    const std::size_t b1 = std::min(p.sets.size(), b0 + batch);
    if (!read_sets(p, b0, b1, cubes)) ok = false;
    for (std::size_t si = b0; si < b1; ++si) each(si, cubes[si - b0]);
  }
  return ok;
}

// The mean of the sets, value by value (a value missing in a set left out
// of its mean), and its ranges from the means drawn.
Cube mean_cube(Plot& p, bool& ok) {
  Cube sum;
  std::vector<std::int32_t> count;
  ok = for_each_set(p, [&](std::size_t, const Cube& c) {
    if (sum.v.empty()) {
      sum.v.assign(c.v.size(), 0.0);
      count.assign(c.v.size(), 0);
    }
    for (std::size_t i = 0; i < c.v.size(); ++i) {
      if (!std::isnan(c.v[i])) {
        sum.v[i] += c.v[i];
        ++count[i];
      }
    }
  });
  const std::size_t ncol = p.cols.size();
  sum.ext.assign(p.nwave * p.nlev, Extent{});
  for (std::size_t i = 0; i < sum.v.size(); ++i) {
    sum.v[i] = count[i] > 0 ? sum.v[i] / count[i] : std::nan("");
    sum.ext[i / ncol].add(sum.v[i]);
  }
  return sum;
}

// Draw and report: a page a set (or the mean's one page), each file put
// in place once whole. Returns the run's status.
int draw(const Options& o, Plot& p) {
  const recgrid::Field& f = *p.f;
  if (p.by_level) {
    say(p.ftitle + ": waves " + list_text(f.waves, p.waves) + " in each panel of a level" +
        (p.zonal_mean_apart ? "; the zonal mean (wave 0) in a panel of its own (--waves=1- "
                              "leaves it out, --waves=all draws it among the others)"
                            : ""));
  }
  int status = p.input.scan.problems.empty() ? 0 : 1;
  bool log_said = false;
  // --same-scale: the ranges of every page first.
  Extent scales[2];
  Noise noise;
  if (o.same_scale && !p.mean) {
    if (!for_each_set(p, [&](std::size_t, const Cube& c) { join_groups(p, c, scales); })) {
      status = 1;
    }
    noise = noise_of(scales);
  }
  auto page = [&](std::size_t ti, std::size_t page_no, std::int64_t set, const Cube& cube,
                  bool last_of_file) {
    recplot::Target& t = p.targets[ti];
    const std::string text = page_text(p, set);
    std::vector<PanelJob> jobs = panel_jobs(o, p, text, cube);
    Extent here[2];
    join_groups(p, cube, here);
    if (!o.same_scale || p.mean) {
      for (int g = 0; g < 2; ++g) scales[g] = here[g];
      noise = noise_of(here);
    }
    if (page_no == 0) {
      begin_file(o, p, t);
    } else {
      recplot::new_page();
    }
    const int drawn = draw_page(o, p, text, jobs, scales, noise, t, status, log_said);
    if (last_of_file) end_file(p, t, set, drawn, o.format);
  };
  if (p.mean) {
    bool ok = true;
    const Cube c = mean_cube(p, ok);
    if (!ok) status = 1;
    page(0, 0, p.sets.front(), c, true);
    return status;
  }
  std::size_t page_no = 0, ti = 0;
  const bool ok = for_each_set(p, [&](std::size_t si, const Cube& c) {
    const bool last = p.one_file_a_set || si + 1 == p.sets.size();
    page(ti, page_no, p.sets[si], c, last);
    ++page_no;
    if (last) {
      page_no = 0;
      ++ti;
    }
  });
  if (!ok) status = 1;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Plot p;
  open(o, p);
  choose_sets(o, p);
  choose_panels(o, p);
  set_columns(o, p);
  check_page(o, p);
  finish(draw(o, p));
}
