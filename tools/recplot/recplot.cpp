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
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

#include "draw.h"
#include "jobenv/unitio.h"
#include "layout.h"
#include "picture.h"
#include "recgrid.h"
#include "toolkit.h"

namespace {

using recplot::Axis;
using recplot::Format;

constexpr std::string_view kUsage =
    "usage: recplot IN OUT.png|OUT.svg|OUT.pdf [-b|-l] [--field=NAME] [--kind=ZONL|FOUR] "
    "[--set=N|A-B|all] [--waves=LIST] [--level=L|all]... [--lat=gauss|gauss-ns|regular|"
    "regular-ns|index] [--lev-units=UNITS] [--logp] [--first-level=bottom|top] [--units=UNITS] "
    "[--range=MIN,MAX] [--same-scale] [--contours=N] [--size=WxH] [--force]";
constexpr std::string_view kHelp =
    "Draws the cross-sections of a record file (or the amplitudes of its \"FOUR\" records).\n"
    "  -b, -l                 read IN as big-endian or little-endian (default: found\n"
    "                         from the file, or GFORTRAN_CONVERT_UNIT when it is set)\n"
    "  --field=NAME           the field to draw (default: the first \"ZONL\" field,\n"
    "                         else the first \"FOUR\" field)\n"
    "  --kind=ZONL|FOUR       the kind of records to draw\n"
    "  --set=N|A-B|all        the sets, from 0 in file order (default 0): one page a\n"
    "                         set (PDF), or one file a set, OUT.SET.png (PNG, SVG)\n"
    "  --waves=LIST           the waves, as 0,2,5-7: \"ZONL\" one panel a wave,\n"
    "                         \"FOUR\" the waves of each panel (default: all)\n"
    "  --level=L|all          one panel a level, wave against latitude (repeatable;\n"
    "                         the default for \"FOUR\" and for \"ZONL\" of more than 16 waves)\n"
    "  --lat=...              latitudes of the rows, as for rec2nc (default gauss)\n"
    "  --lev-units=UNITS      the levels' units; hPa, Pa or mbar draw pressure by\n"
    "                         value, growing downward\n"
    "  --logp                 pressure on a logarithmic axis (not for one level a panel)\n"
    "  --first-level=bottom   where the file's first level goes (default bottom)\n"
    "  --units=UNITS          the values' units, for the colour bar\n"
    "  --range=MIN,MAX        the colour bar's range (default: the values' own)\n"
    "  --same-scale           one colour bar range for every panel of a page\n"
    "  --contours=N           at most N colour steps, at round values (default 10)\n"
    "  --size=WxH             page size in pixels (default: 600 x 450 a panel)\n"
    "  --force                replace OUT even when it is not a picture\n"
    "See recplot(1).\n";

constexpr std::size_t kMaxZonlWaves = 16;  // more: one panel a level
constexpr std::int64_t kMaxSide = 20000;   // a page's side at most, pixels

// The ends of the run (toolkit::finish removes a picture not put in place).
using toolkit::finish;
[[noreturn]] void die(const std::string& why, int status = toolkit::kUsage) {
  toolkit::fail(why, status);
}

void say(const std::string& line) { toolkit::say("recplot: " + line); }
using toolkit::shown;
using toolkit::usage_error;
void warn(const std::string& why) { toolkit::warn(why); }

// A list of numbers and ranges ("0,2,5-7"), kept as ranges: a range may be
// as wide as the integers go.
struct Range {
  std::int64_t lo, hi;
  std::string text;
};
bool parse_ranges(std::string_view t, std::vector<Range>& out) {
  constexpr std::int64_t lo = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t hi = std::numeric_limits<std::int64_t>::max();
  for (;;) {
    const auto comma = t.find(',');
    Range r{0, 0, std::string(t.substr(0, comma))};
    if (!toolkit::parse_range(r.text, lo, hi, r.lo, r.hi)) return false;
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

struct Options {
  char forced = 0;
  std::string in, out, field, kind;
  std::vector<Range> sets, waves, levels;
  bool all_sets = false, all_levels = false, by_level = false;
  recgrid::Lat lat = recgrid::Lat::gauss;
  std::string lev_units, units;
  bool logp = false, first_top = false, first_level_given = false, same_scale = false;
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
        } else if (!parse_ranges(v, r) || r.size() != 1 || r[0].lo < 0) {
          usage_error("bad set: " + given + " (a set N, a range A-B or all)");
        } else {
          o.sets = r;
        }
        break;
      }
      case kWaves:
        if (!parse_ranges(v, o.waves)) usage_error("bad list: " + given);
        break;
      case kLevel:
        o.by_level = true;
        if (v == "all") {
          o.all_levels = true;
        } else if (!parse_ranges(v, o.levels)) {
          usage_error("bad level: " + given);
        }
        break;
      case kLat:
        if (!recgrid::parse_lat(v, o.lat)) usage_error("unknown latitudes: " + given);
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
  if (o.logp && !toolkit::is_pressure(o.lev_units)) {
    usage_error("--logp draws pressure: give --lev-units=hPa, Pa or mbar");
  }
  return o;
}

// A set's values: v[(w * nlev + l) * nlat + j] for wave w, level l,
// latitude j ("FOUR": the amplitude 2|c|).
struct Cube {
  std::vector<double> v;
};

// The finite range of a panel's values; whether some are missing (NaN) or
// infinite.
struct Extent {
  double lo = INFINITY, hi = -INFINITY;
  bool missing = false, infinite = false;
  void add(double z) {
    if (std::isnan(z)) {
      missing = true;
    } else if (std::isinf(z)) {
      infinite = true;
    } else {
      lo = std::min(lo, z);
      hi = std::max(hi, z);
    }
  }
};

// One panel to draw: its values over its rows and columns.
struct PanelJob {
  std::string title;
  recplot::PanelData data;
  Extent extent;
};

// The next round step above `step`: 1 -> 2 -> 5 -> 10.
double next_round(double step) {
  const double p = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / p;
  return (m < 1.5 ? 2 : m < 3.5 ? 5 : 10) * p;
}

// The colour bar of values over `e`: its range, its shading edges at round
// values (at most --contours steps) and its ticks' step, returned.
double colour_bar(const Options& o, const Extent& e, Axis& bar, std::vector<double>& edges) {
  const int most = static_cast<int>(o.contours);
  edges.clear();
  if (o.has_range) {
    bar.lo = o.range_lo;
    bar.hi = o.range_hi;
    const double step = recplot::round_step(bar.hi - bar.lo, most);
    edges.push_back(bar.lo);
    for (double v : recplot::multiples(bar.lo, bar.hi, step)) {
      if (v > edges.back() && v < bar.hi) edges.push_back(v);
    }
    edges.push_back(bar.hi);
    return step;
  }
  double lo = e.lo, hi = e.hi;
  if (!(hi > lo)) {  // a constant field: a band around its value
    const double d = lo == 0.0 ? 1.0 : std::fabs(lo) * 0.01;
    lo -= d;
    hi += d;
  }
  double step = recplot::round_step(hi - lo, most);
  for (;;) {
    bar.lo = std::floor(lo / step) * step;
    bar.hi = std::ceil(hi / step) * step;
    if ((bar.hi - bar.lo) / step <= most + 1e-9 || !std::isfinite(bar.hi - bar.lo)) break;
    step = next_round(step);
  }
  if (!std::isfinite(bar.lo) || !std::isfinite(bar.hi)) {
    bar.lo = lo;
    bar.hi = hi;
  }
  edges = recplot::multiples(bar.lo, bar.hi, step);
  if (edges.size() < 2) edges = {bar.lo, bar.hi};
  return step;
}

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
  bool zonl = false;
  std::size_t nlat = 0, nlev = 0, nwave = 0;

  std::vector<std::int64_t> sets;
  bool one_file_a_set = false;
  std::vector<recplot::Target> targets;

  bool by_level = false;
  std::vector<std::size_t> waves, levels;
  const std::vector<std::size_t>* chosen = nullptr;  // the panels: levels or waves
  recplot::Grid grid;
  double pw = 0, ph = 0;

  std::vector<std::size_t> lat_order;  // columns: latitudes south to north
  std::vector<double> xs;
  Axis xaxis;
  std::vector<std::size_t> rows;  // level indices (by wave) or wave indices (by level)
  std::vector<double> ys;
  std::vector<std::int64_t> row_values;
  Axis yaxis;
  bool pressure = false, yflip = false, y_by_index = false;
  std::string xname, yname, barname;
};

// The scan's problems not yet shown, on standard error.
void tell_problems(Plot& p) {
  const recgrid::Scan& scan = p.input.scan;
  for (; p.told < scan.problems.size(); ++p.told) warn(shown(scan.problems[p.told]));
}

// The output name when it is known before the input is read: one file.
bool one_file_from_the_command_line(const Options& o) {
  return o.format == Format::pdf ||
         (!o.all_sets && (o.sets.empty() || o.sets[0].lo == o.sets[0].hi));
}

void check_target(const Options& o, const std::string& name, recplot::Target& t) {
  if (const std::string why = recplot::check_target(name, o.in, o.force, t); !why.empty()) {
    die(why);
  }
}

// Open: the output looked at (before anything is read, where its name is
// known), the input opened and its labels scanned, the field chosen: by
// name and kind, "ZONL" before "FOUR".
void open(const Options& o, Plot& p) {
  if (one_file_from_the_command_line(o)) {
    p.targets = std::vector<recplot::Target>(1);
    check_target(o, o.out, p.targets[0]);
  }
  p.input = recgrid::open_input(o.in, o.out, o.forced, "the output must be another file",
                                [](const std::string& why) { die(shown(why)); });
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
    die(shown(o.in) + ": no " +
            (o.kind.empty() ? std::string("\"ZONL\" or \"FOUR\"") : "\"" + o.kind + "\"") +
            " field" + (o.field.empty() ? "" : " named " + shown(o.field)) + " to draw",
        1);
  }
  p.f = &scan.fields[static_cast<std::size_t>(p.fi)];
  p.fname = shown(p.f->name);
  p.ftitle = p.f->kind + " " + p.fname;
  p.zonl = p.f->layout == recgrid::Layout::zonl;
  p.nlat = static_cast<std::size_t>(p.f->nlat);
  p.nlev = p.f->levels.size();
  p.nwave = p.f->waves.size();
}

// The sets to draw, and the files they go to (each name checked).
void choose_sets(const Options& o, Plot& p) {
  const recgrid::Field& f = *p.f;
  if (o.all_sets) {
    for (std::int64_t s = 0; s < f.count; ++s) p.sets.push_back(s);
  } else {
    const Range r = o.sets.empty() ? Range{0, 0, "0"} : o.sets[0];
    if (r.lo >= f.count) {
      die(p.ftitle + " has " + std::to_string(f.count) + " set(s): no set " + std::to_string(r.lo),
          1);
    }
    for (std::int64_t s = r.lo; s <= std::min(r.hi, f.count - 1); ++s) p.sets.push_back(s);
  }
  p.one_file_a_set = p.sets.size() > 1 && o.format != Format::pdf;
  if (!p.targets.empty() && !p.one_file_a_set) return;  // checked before the input was read
  p.targets = std::vector<recplot::Target>(p.one_file_a_set ? p.sets.size() : 1);
  for (std::size_t k = 0; k < p.targets.size(); ++k) {
    std::string name = o.out;
    if (p.one_file_a_set) {
      const auto dot = o.out.rfind('.');
      name = o.out.substr(0, dot) + "." + std::to_string(p.sets[k]) + o.out.substr(dot);
    }
    check_target(o, name, p.targets[k]);
  }
}

// The panels: by wave (latitude against level) or by level (latitude
// against wave), the waves and levels in them, and the grid of the page.
void choose_panels(const Options& o, Plot& p) {
  const recgrid::Field& f = *p.f;
  p.by_level = !p.zonl || o.by_level || (o.waves.empty() && p.nwave > kMaxZonlWaves);
  if (const Range* r = pick(o.waves, f.waves, p.waves)) {
    die(p.ftitle + " has no wave " + (r->lo == r->hi ? "" : "in ") + r->text, 1);
  }
  const std::vector<Range> level_ranges = o.all_levels ? std::vector<Range>{} : o.levels;
  if (const Range* r = pick(level_ranges, f.levels, p.levels)) {
    die(p.ftitle + " has no level " + (r->lo == r->hi ? "" : "in ") + r->text, 1);
  }
  p.chosen = p.by_level ? &p.levels : &p.waves;
  const std::size_t npanels = p.chosen->size();
  if (npanels > static_cast<std::size_t>(recplot::kMaxPanels)) {
    const recplot::Grid g =
        recplot::choose_grid(static_cast<int>(std::min<std::size_t>(npanels, 100000)), 0, 0);
    die(std::to_string(npanels) + " panels would make a page of " +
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
}

// Rows and columns: latitudes south to north, levels in file order or by
// value, waves in order; the axes' names. The options of a level axis say
// so where the panels have none.
void set_axes(const Options& o, Plot& p) {
  const recgrid::Field& f = *p.f;
  const std::vector<double> lat_all = recgrid::latitudes(f.nlat, o.lat);
  p.lat_order.resize(p.nlat);
  std::iota(p.lat_order.begin(), p.lat_order.end(), 0);
  std::stable_sort(p.lat_order.begin(), p.lat_order.end(),
                   [&](std::size_t a, std::size_t b) { return lat_all[a] < lat_all[b]; });
  for (std::size_t j : p.lat_order) p.xs.push_back(lat_all[j]);
  p.xaxis = {p.xs.front(), p.xs.back(), {}, {}};
  if (p.nlat == 1) p.xaxis = {p.xs[0] - 0.5, p.xs[0] + 0.5, {}, {}};

  p.pressure = toolkit::is_pressure(o.lev_units) && !p.by_level;
  if (p.by_level) {
    const std::string panels = " has no effect on panels of wave against latitude (one a level)";
    if (o.logp) warn("--logp" + panels);
    if (o.first_level_given) warn("--first-level" + panels);
    p.rows = p.waves;
    for (std::size_t i = 0; i < p.rows.size(); ++i) p.ys.push_back(static_cast<double>(i));
    for (std::size_t w : p.rows) p.row_values.push_back(f.waves[w]);
  } else {
    for (std::size_t l = 0; l < p.nlev; ++l) p.rows.push_back(l);
    if (p.pressure) {
      if (o.first_level_given) {
        warn(
            "--first-level has no effect with a pressure in --lev-units: pressure grows "
            "downward");
      }
      std::stable_sort(p.rows.begin(), p.rows.end(),
                       [&](std::size_t a, std::size_t b) { return f.levels[a] < f.levels[b]; });
      for (std::size_t l : p.rows) {
        const double v = static_cast<double>(f.levels[l]);
        if (o.logp && !(v > 0)) {
          die(p.ftitle + " has level " + std::to_string(f.levels[l]) +
                  ": a logarithmic axis needs levels above 0",
              1);
        }
        p.ys.push_back(o.logp ? std::log10(v) : v);
      }
      p.yflip = true;
    } else {
      for (std::size_t i = 0; i < p.rows.size(); ++i) p.ys.push_back(static_cast<double>(i));
      p.yflip = o.first_top;
    }
    for (std::size_t l : p.rows) p.row_values.push_back(f.levels[l]);
  }
  if (p.ys.size() == 1) {
    p.yaxis = {p.ys[0] - 0.5, p.ys[0] + 0.5, {}, {}};
  } else {
    p.yaxis = {p.ys.front(), p.ys.back(), {}, {}};
  }
  p.y_by_index = p.by_level || !p.pressure;
  p.xname = o.lat == recgrid::Lat::index ? "latitude row" : "latitude (°N)";
  p.yname = p.by_level
                ? "wave number"
                : "level" + (o.lev_units.empty() ? std::string() : " (" + shown(o.lev_units) + ")");
  p.barname =
      (p.zonl ? p.fname : p.fname + " 2|c|") + (o.units.empty() ? "" : " (" + shown(o.units) + ")");
}

// The texts of panel `c` (a level or a wave index) of set `set`.
recplot::PanelText panel_text(const Options& o, const Plot& p, std::size_t c, std::int64_t set) {
  recplot::PanelText t;
  const std::string what = p.by_level ? "level " + std::to_string(p.f->levels[c]) +
                                            (o.lev_units.empty() ? "" : " " + shown(o.lev_units))
                                      : "wave " + std::to_string(p.f->waves[c]);
  t.title = p.fname + "  " + what + "  set " + std::to_string(set) + (p.zonl ? "" : "  2|c|");
  t.xname = p.xname;
  t.yname = p.yname;
  t.barname = p.barname;
  return t;
}

// The plan of the panel at place `at` on a page of w x h, or none when it
// does not fit.
auto plan(const Options& o, const Plot& p, std::size_t at, const recplot::PanelText& t, Axis& x,
          Axis& y, Axis& bar, double w, double h) {
  recplot::AxisSpec xspec{&x};
  xspec.degrees = o.lat != recgrid::Lat::index;
  recplot::AxisSpec yspec{&y, o.logp && p.pressure, p.y_by_index ? &p.row_values : nullptr,
                          p.yflip};
  recplot::AxisSpec bspec{&bar};
  const std::size_t cols = static_cast<std::size_t>(p.grid.cols);
  return recplot::lay_out(p.grid, static_cast<int>(at % cols), static_cast<int>(at / cols), w, h, t,
                          xspec, yspec, bspec);
}

// Define: the page's layout checked once, with a colour bar of every value
// now, so that a page too small is refused before anything is written.
void check_page(const Options& o, const Plot& p) {
  auto fits = [&](double w, double h) {
    Axis x = p.xaxis, y = p.yaxis, bar{-88888.8, 88888.8, {}, {}};
    for (std::size_t at = 0; at < p.chosen->size(); ++at) {
      if (!plan(o, p, at, panel_text(o, p, (*p.chosen)[at], p.sets.back()), x, y, bar, w, h)) {
        return false;
      }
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
  const std::string page = "a page of " + std::to_string(static_cast<long long>(p.pw)) + " x " +
                           std::to_string(static_cast<long long>(p.ph)) + " has no room for " +
                           std::to_string(p.chosen->size()) + " panel(s) (" +
                           std::to_string(p.grid.cols) + " x " + std::to_string(p.grid.rows) + ")";
  if (found) {
    die(page + ": give a --size of at least about " + std::to_string(static_cast<long long>(w)) +
        "x" + std::to_string(static_cast<long long>(h)));
  }
  die(page + ", nor has any page of its shape: give a --size nearer 4:3 a panel, or none");
}

// The values of the sets sets[b0] to sets[b1 - 1], one pass over the file.
// Returns false when a record could not be read.
bool read_sets(Plot& p, std::size_t b0, std::size_t b1, std::vector<Cube>& cubes) {
  const std::size_t nlat = p.nlat, nlev = p.nlev, nwave = p.nwave;
  cubes.assign(b1 - b0, Cube{});
  for (Cube& c : cubes) c.v.assign(nwave * nlev * nlat, std::nan(""));
  recgrid::Scan& scan = p.input.scan;
  const bool ok = recgrid::read_values(1, scan, [&](const recgrid::Record& rec) {
    const recgrid::Place& pl = rec.place;
    const std::span<const double> v = rec.values;
    if (pl.field != p.fi || pl.index < p.sets[b0] || pl.index > p.sets[b1 - 1]) return true;
    std::vector<double>& c = cubes[static_cast<std::size_t>(pl.index - p.sets[b0])].v;
    const std::size_t l = static_cast<std::size_t>(pl.level);
    if (p.zonl) {
      const std::size_t w = static_cast<std::size_t>(pl.wave);
      std::copy_n(v.begin(), std::min(nlat, v.size()),
                  c.begin() + static_cast<std::ptrdiff_t>((w * nlev + l) * nlat));
      return true;
    }
    for (std::size_t j = 0; j < nlat; ++j) {
      for (std::size_t m = 0; m < nwave && 2 * (j * nwave + m) + 1 < v.size(); ++m) {
        const double s = std::hypot(v[2 * (j * nwave + m)], v[2 * (j * nwave + m) + 1]);
        c[(m * nlev + l) * nlat + j] = s + s;  // hypot: no overflow of the squares
      }
    }
    return true;
  });
  tell_problems(p);
  return ok;
}

// The panels of one set: their values over their rows and columns.
std::vector<PanelJob> panel_jobs(const Options& o, const Plot& p, std::int64_t set,
                                 const Cube& cube, Extent& page_extent) {
  std::vector<PanelJob> jobs;
  for (std::size_t c : *p.chosen) {
    PanelJob j;
    j.title = panel_text(o, p, c, set).title;
    j.data.xs = p.xs;
    j.data.ys = p.ys;
    for (std::size_t r : p.rows) {
      for (std::size_t i : p.lat_order) {
        const std::size_t w = p.by_level ? r : c, l = p.by_level ? c : r;
        const double z = cube.v[(w * p.nlev + l) * p.nlat + i];
        j.data.z.push_back(z);
        j.extent.add(z);
      }
    }
    page_extent.lo = std::min(page_extent.lo, j.extent.lo);
    page_extent.hi = std::max(page_extent.hi, j.extent.hi);
    jobs.push_back(std::move(j));
  }
  return jobs;
}

// Draws the panels of one page; a panel that cannot be drawn is named and
// left empty (status 1). Returns the panels drawn.
int draw_page(const Options& o, const Plot& p, std::int64_t set, std::vector<PanelJob>& jobs,
              const Extent& page_extent, recplot::Target& t, int& status) {
  int drawn = 0;
  for (std::size_t at = 0; at < jobs.size(); ++at) {
    PanelJob& j = jobs[at];
    const Extent& e = o.same_scale ? page_extent : j.extent;
    if (std::isinf(j.extent.lo)) {
      warn(j.title + ": no finite values, panel left empty");
      status = 1;
      continue;
    }
    if (!std::isfinite(e.hi - e.lo)) {  // PLplot's shading cannot span it
      char b[160];
      std::snprintf(b, sizeof b, ": values from %.15g to %.15g, too wide a range to draw", e.lo,
                    e.hi);
      warn(j.title + b);
      status = 1;
      continue;
    }
    if (j.extent.missing) warn(j.title + ": values missing, drawn at the minimum");
    if (j.extent.infinite) warn(j.title + ": infinite values, drawn at the ends of the colour bar");
    Axis bar;
    const double step = colour_bar(o, e, bar, j.data.edges);
    for (double& z : j.data.z) {
      if (std::isnan(z)) z = j.extent.lo;
    }
    Axis x = p.xaxis, y = p.yaxis;
    const auto plan_ =
        plan(o, p, at, panel_text(o, p, (*p.chosen)[at], set), x, y, bar, p.pw, p.ph);
    if (!plan_) {
      recplot::end_picture();
      recplot::discard(t);
      die(j.title + ": no room for the panel's colour bar labels: give a larger --size", 1);
    }
    recplot::draw_panel(*plan_, j.data, x, y, p.yflip, bar, p.pw, p.ph);
    ++drawn;
    char b[200];
    std::snprintf(b, sizeof b, ": values %.15g to %.15g, colour bar %.15g to %.15g by %.15g",
                  j.extent.lo, j.extent.hi, bar.lo, bar.hi, step);
    say(j.title + b);
  }
  if (drawn == 0) status = 1;
  return drawn;
}

// A new file for a set (PNG, SVG) or for the whole run (PDF).
void begin_file(const Options& o, const Plot& p, recplot::Target& t) {
  if (const std::string why = recplot::make_temp(t); !why.empty()) die(why, 1);
  if (const std::string why = recplot::begin_picture(o.format, t.file, p.pw, p.ph); !why.empty()) {
    recplot::discard(t);
    die(shown(t.name) + ": PLplot: " + why, 1);
  }
}

// The file ended and checked whole; its report line, and the listing so
// far written (a listing that cannot be written keeps the old picture);
// then the picture put in place.
void end_file(const Plot& p, recplot::Target& t, std::int64_t set, int drawn, Format format) {
  if (const std::string why = recplot::end_picture(); !why.empty()) {
    recplot::discard(t);
    die(shown(t.name) + ": PLplot: " + why, 1);
  }
  if (const std::string why = recplot::check_whole(t, format); !why.empty()) die(why, 1);
  const std::size_t n = p.sets.size();
  say(shown(t.name) + ": " +
      (n == 1             ? std::string()
       : p.one_file_a_set ? "set " + std::to_string(set) + ", "
                          : "sets " + std::to_string(p.sets.front()) + " to " +
                                std::to_string(p.sets.back()) + ", one page each, ") +
      std::to_string(drawn) + " panel(s)" + (p.one_file_a_set || n == 1 ? "" : " a page") + ", " +
      std::to_string(static_cast<long long>(p.pw)) + " x " +
      std::to_string(static_cast<long long>(p.ph)));
  if (!unitio::flush_all()) {
    recplot::discard(t);
    finish(toolkit::kFailure);
  }
  if (const std::string why = recplot::place(t); !why.empty()) die(why, 1);
}

// Draw and report: the values a batch of sets at a time (one pass over the
// file each), a page a set, each file put in place once whole. Returns the
// run's status.
int draw(const Options& o, Plot& p) {
  if (p.by_level && !p.zonl) {
    say(p.ftitle + ": waves " + list_text(p.f->waves, p.waves) + " in each panel");
  }
  const std::size_t cube_size = p.nwave * p.nlev * p.nlat;
  const std::size_t batch =
      std::max<std::size_t>(1, (std::size_t{1} << 23) / std::max<std::size_t>(cube_size, 1));
  int status = p.input.scan.problems.empty() ? 0 : 1;
  std::size_t page = 0;  // pages drawn into the current target
  std::size_t ti = 0;    // the current target
  std::vector<Cube> cubes;
  for (std::size_t b0 = 0; b0 < p.sets.size(); b0 += batch) {
    const std::size_t b1 = std::min(p.sets.size(), b0 + batch);
    if (!read_sets(p, b0, b1, cubes)) status = 1;
    for (std::size_t si = b0; si < b1; ++si) {
      const std::int64_t set = p.sets[si];
      Extent page_extent;
      std::vector<PanelJob> jobs = panel_jobs(o, p, set, cubes[si - b0], page_extent);
      recplot::Target& t = p.targets[ti];
      if (page == 0) {
        begin_file(o, p, t);
      } else {
        recplot::new_page();
      }
      const int drawn = draw_page(o, p, set, jobs, page_extent, t, status);
      ++page;
      if (!p.one_file_a_set && si + 1 != p.sets.size()) continue;
      end_file(p, t, set, drawn, o.format);
      page = 0;
      ++ti;
    }
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);
  Plot p;
  open(o, p);
  choose_sets(o, p);
  choose_panels(o, p);
  set_axes(o, p);
  check_page(o, p);
  finish(draw(o, p));
}
