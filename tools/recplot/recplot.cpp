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
    "[--range=MIN,MAX] [--same-scale] [--contours=N] [--size=WxH]";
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
    "  --logp                 pressure on a logarithmic axis\n"
    "  --first-level=bottom   where the file's first level goes (default bottom)\n"
    "  --units=UNITS          the values' units, for the colour bar\n"
    "  --range=MIN,MAX        the colour bar's range (default: the values' own)\n"
    "  --same-scale           one colour bar range for every panel of a page\n"
    "  --contours=N           at most N colour steps, at round values (default 10)\n"
    "  --size=WxH             page size in pixels (default: 600 x 450 a panel)\n"
    "See recplot(1).\n";

constexpr std::size_t kMaxZonlWaves = 16;  // more: one panel a level
constexpr std::int64_t kMaxSide = 20000;   // a page's side at most, pixels

[[noreturn]] void finish(int status) {
  recplot::discard_all();
  toolkit::finish(status);
}

[[noreturn]] void die(const std::string& why, int status = toolkit::kUsage) {
  recplot::discard_all();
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
  bool logp = false, first_top = false, same_scale = false, has_range = false;
  double range_lo = 0, range_hi = 0;
  std::int64_t contours = 10, width = 0, height = 0;
  Format format = Format::png;
};

bool is_pressure(const Options& o) {
  return o.lev_units == "hPa" || o.lev_units == "Pa" || o.lev_units == "mbar";
}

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
  // PLplot replaces "%n" and the like in a file name: the picture would go
  // to another file than the one named.
  if (o.out.find('%') != std::string::npos) {
    usage_error(shown(o.out) + ": a picture's name may not hold '%'");
  }
  if (o.logp && !is_pressure(o)) {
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

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse(argc, argv);

  // Every output name first: the input itself, a directory or a record file
  // is refused before anything is read or written.
  recgrid::Input input =
      recgrid::open_input(o.in, o.out, o.forced, "the picture must go to another file",
                          [](const std::string& why) { die(why); });
  struct stat in_stat {};
  ::stat(o.in.c_str(), &in_stat);
  recgrid::Scan& scan = input.scan;

  // The field: by name and kind, "ZONL" before "FOUR".
  int fi = -1;
  for (recgrid::Layout want : {recgrid::Layout::zonl, recgrid::Layout::four}) {
    if (!o.kind.empty() && o.kind != (want == recgrid::Layout::zonl ? "ZONL" : "FOUR")) continue;
    for (std::size_t i = 0; i < scan.fields.size() && fi < 0; ++i) {
      const recgrid::Field& f = scan.fields[i];
      if (f.layout == want && f.count > 0 && (o.field.empty() || f.name == o.field)) {
        fi = static_cast<int>(i);
      }
    }
  }
  std::size_t told = 0;  // the scan's problems shown so far
  for (; told < scan.problems.size(); ++told) warn(shown(scan.problems[told]));
  if (fi < 0) {
    die(shown(o.in) + ": no " +
            (o.kind.empty() ? std::string("\"ZONL\" or \"FOUR\"") : "\"" + o.kind + "\"") +
            " field" + (o.field.empty() ? "" : " named " + shown(o.field)) + " to draw",
        1);
  }
  const recgrid::Field& f = scan.fields[static_cast<std::size_t>(fi)];
  const std::string fname = shown(f.name);
  const std::string ftitle = f.kind + " " + fname;
  const bool zonl = f.layout == recgrid::Layout::zonl;
  const std::size_t nlat = static_cast<std::size_t>(f.nlat);
  const std::size_t nlev = f.levels.size(), nwave = f.waves.size();

  // The sets.
  std::vector<std::int64_t> sets;
  if (o.all_sets) {
    for (std::int64_t s = 0; s < f.count; ++s) sets.push_back(s);
  } else {
    const Range r = o.sets.empty() ? Range{0, 0, "0"} : o.sets[0];
    if (r.lo >= f.count) {
      die(ftitle + " has " + std::to_string(f.count) + " set(s): no set " + std::to_string(r.lo),
          1);
    }
    for (std::int64_t s = r.lo; s <= std::min(r.hi, f.count - 1); ++s) sets.push_back(s);
  }
  const bool one_file_a_set = sets.size() > 1 && o.format != Format::pdf;

  // The panels: by wave (latitude against level) or by level (latitude
  // against wave), and the waves and levels in them.
  const bool by_level = !zonl || o.by_level || (o.waves.empty() && nwave > kMaxZonlWaves);
  std::vector<std::size_t> waves, levels;
  if (const Range* r = pick(o.waves, f.waves, waves)) {
    die(ftitle + " has no wave " + (r->lo == r->hi ? "" : "in ") + r->text, 1);
  }
  std::vector<Range> level_ranges = o.all_levels ? std::vector<Range>{} : o.levels;
  if (const Range* r = pick(level_ranges, f.levels, levels)) {
    die(ftitle + " has no level " + (r->lo == r->hi ? "" : "in ") + r->text, 1);
  }
  const std::size_t npanels = by_level ? levels.size() : waves.size();
  if (npanels > static_cast<std::size_t>(recplot::kMaxPanels)) {
    const recplot::Grid g =
        recplot::choose_grid(static_cast<int>(std::min<std::size_t>(npanels, 100000)), 0, 0);
    die(std::to_string(npanels) + " panels would make a page of " +
            std::to_string(static_cast<long long>(g.cols * recplot::kPanelW)) + " x " +
            std::to_string(static_cast<long long>(g.rows * recplot::kPanelH)) +
            ", too large to draw; recplot draws at most 64 panels a page: choose fewer with " +
            (by_level ? "--level" : "--waves"),
        1);
  }

  // The page and the layout of its panels, before anything is written.
  const recplot::Grid grid = recplot::choose_grid(
      static_cast<int>(npanels), static_cast<double>(o.width), static_cast<double>(o.height));
  const double pw = o.width != 0 ? static_cast<double>(o.width) : grid.cols * recplot::kPanelW;
  const double ph = o.height != 0 ? static_cast<double>(o.height) : grid.rows * recplot::kPanelH;

  // Output names, each checked.
  std::vector<recplot::Target> targets(one_file_a_set ? sets.size() : 1);
  for (std::size_t k = 0; k < targets.size(); ++k) {
    std::string name = o.out;
    if (one_file_a_set) {
      const auto dot = o.out.rfind('.');
      name = o.out.substr(0, dot) + "." + std::to_string(sets[k]) + o.out.substr(dot);
    }
    if (const std::string why = recplot::check_target(name, in_stat, targets[k]); !why.empty()) {
      die(shown(why));
    }
  }

  // Rows and columns: latitudes south to north, levels in file order or by
  // value, waves in order.
  const std::vector<double> lat_all = recgrid::latitudes(f.nlat, o.lat);
  std::vector<std::size_t> lat_order(nlat);
  std::iota(lat_order.begin(), lat_order.end(), 0);
  std::stable_sort(lat_order.begin(), lat_order.end(),
                   [&](std::size_t a, std::size_t b) { return lat_all[a] < lat_all[b]; });
  std::vector<double> xs;
  for (std::size_t j : lat_order) xs.push_back(lat_all[j]);
  Axis xaxis{xs.front(), xs.back(), {}, {}};
  if (nlat == 1) xaxis = {xs[0] - 0.5, xs[0] + 0.5, {}, {}};

  const bool pressure = is_pressure(o) && !by_level;
  std::vector<std::size_t> rows;  // level indices (by wave) or wave indices (by level)
  std::vector<double> ys;
  std::vector<std::int64_t> row_values;
  Axis yaxis;
  bool yflip = false;
  if (by_level) {
    rows = waves;
    for (std::size_t i = 0; i < rows.size(); ++i) ys.push_back(static_cast<double>(i));
    for (std::size_t w : rows) row_values.push_back(f.waves[w]);
  } else {
    for (std::size_t l = 0; l < nlev; ++l) rows.push_back(l);
    if (pressure) {
      std::stable_sort(rows.begin(), rows.end(),
                       [&](std::size_t a, std::size_t b) { return f.levels[a] < f.levels[b]; });
      for (std::size_t l : rows) {
        const double p = static_cast<double>(f.levels[l]);
        if (o.logp && !(p > 0)) {
          die(ftitle + " has level " + std::to_string(f.levels[l]) +
                  ": a logarithmic axis needs levels above 0",
              1);
        }
        ys.push_back(o.logp ? std::log10(p) : p);
      }
      yflip = true;
    } else {
      for (std::size_t i = 0; i < rows.size(); ++i) ys.push_back(static_cast<double>(i));
      yflip = o.first_top;
    }
    for (std::size_t l : rows) row_values.push_back(f.levels[l]);
  }
  if (ys.size() == 1) {
    yaxis = {ys[0] - 0.5, ys[0] + 0.5, {}, {}};
  } else {
    yaxis = {ys.front(), ys.back(), {}, {}};
  }
  const bool y_by_index = by_level || !pressure;
  const std::string xname = o.lat == recgrid::Lat::index ? "latitude row" : "latitude (°N)";
  const std::string yname =
      by_level ? "wave number"
               : "level" + (o.lev_units.empty() ? std::string() : " (" + shown(o.lev_units) + ")");
  const std::string barname =
      (zonl ? fname : fname + " 2|c|") + (o.units.empty() ? "" : " (" + shown(o.units) + ")");

  // The panels' text and layout, the same for every set but for the colour
  // bars' ticks: the layout is checked once with a bar of every value now,
  // so that a page too small is refused before anything is written.
  auto panel_text = [&](std::size_t c, std::int64_t set) {
    recplot::PanelText t;
    const std::string what =
        by_level ? "level " + std::to_string(f.levels[c]) : "wave " + std::to_string(f.waves[c]);
    t.title = fname + "  " + what + "  set " + std::to_string(set) + (zonl ? "" : "  2|c|");
    t.xname = xname;
    t.yname = yname;
    t.barname = barname;
    return t;
  };
  const std::vector<std::size_t>& chosen = by_level ? levels : waves;
  auto plan = [&](std::size_t at, const recplot::PanelText& t, Axis& x, Axis& y, Axis& bar,
                  double w, double h) {
    recplot::AxisSpec xs_{&x};
    xs_.degrees = o.lat != recgrid::Lat::index;
    recplot::AxisSpec ys_{&y, o.logp && pressure, y_by_index ? &row_values : nullptr, yflip};
    recplot::AxisSpec bs{&bar};
    return recplot::lay_out(grid, static_cast<int>(at % static_cast<std::size_t>(grid.cols)),
                            static_cast<int>(at / static_cast<std::size_t>(grid.cols)), w, h, t,
                            xs_, ys_, bs);
  };
  auto fits = [&](double w, double h) {
    Axis x = xaxis, y = yaxis, bar{-88888.8, 88888.8, {}, {}};
    for (std::size_t at = 0; at < chosen.size(); ++at) {
      if (!plan(at, panel_text(chosen[at], sets.back()), x, y, bar, w, h)) return false;
    }
    return true;
  };
  if (!fits(pw, ph)) {
    double w = pw, h = ph;
    bool found = false;
    while (!found && std::max(w, h) < static_cast<double>(kMaxSide)) {
      const double grow = std::min(1.05, static_cast<double>(kMaxSide) / std::max(w, h));
      w = std::floor(w * grow + 0.999);
      h = std::floor(h * grow + 0.999);
      found = fits(w, h);
    }
    const std::string page = "a page of " + std::to_string(static_cast<long long>(pw)) + " x " +
                             std::to_string(static_cast<long long>(ph)) + " has no room for " +
                             std::to_string(npanels) + " panel(s) (" + std::to_string(grid.cols) +
                             " x " + std::to_string(grid.rows) + ")";
    if (found) {
      die(page + ": give a --size of at least about " + std::to_string(static_cast<long long>(w)) +
          "x" + std::to_string(static_cast<long long>(h)));
    }
    die(page + ", nor has any page of its shape: give a --size nearer 4:3 a panel, or none");
  }
  if (by_level && !zonl) say(ftitle + ": waves " + list_text(f.waves, waves) + " in each panel");

  // The values, a batch of sets at a time (one pass over the file each).
  const std::size_t cube_size = nwave * nlev * nlat;
  const std::size_t batch =
      std::max<std::size_t>(1, (std::size_t{1} << 23) / std::max<std::size_t>(cube_size, 1));
  int status = scan.problems.empty() ? 0 : 1;
  int drawn_total = 0;
  std::size_t page = 0;  // pages drawn into the current target
  std::size_t ti = 0;    // the current target
  for (std::size_t b0 = 0; b0 < sets.size(); b0 += batch) {
    const std::size_t b1 = std::min(sets.size(), b0 + batch);
    std::vector<Cube> cubes(b1 - b0);
    for (Cube& c : cubes) c.v.assign(cube_size, std::nan(""));
    const bool ok = recgrid::read_values(1, scan, [&](const recgrid::Record& rec) {
      const recgrid::Place& pl = rec.place;
      const std::span<const double> v = rec.values;
      if (pl.field != fi || pl.index < sets[b0] || pl.index > sets[b1 - 1]) return true;
      std::vector<double>& c = cubes[static_cast<std::size_t>(pl.index - sets[b0])].v;
      const std::size_t l = static_cast<std::size_t>(pl.level);
      if (zonl) {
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
    for (; told < scan.problems.size(); ++told) warn(shown(scan.problems[told]));
    if (!ok) status = 1;

    for (std::size_t si = b0; si < b1; ++si) {
      const std::int64_t set = sets[si];
      const Cube& cube = cubes[si - b0];
      std::vector<PanelJob> jobs;
      Extent page_extent;
      for (std::size_t c : chosen) {
        PanelJob j;
        j.title = panel_text(c, set).title;
        j.data.xs = xs;
        j.data.ys = ys;
        for (std::size_t r : rows) {
          for (std::size_t i : lat_order) {
            const std::size_t w = by_level ? r : c, l = by_level ? c : r;
            const double z = cube.v[(w * nlev + l) * nlat + i];
            j.data.z.push_back(z);
            j.extent.add(z);
          }
        }
        page_extent.lo = std::min(page_extent.lo, j.extent.lo);
        page_extent.hi = std::max(page_extent.hi, j.extent.hi);
        jobs.push_back(std::move(j));
      }

      // A new file for this set (PNG, SVG) or for the whole run (PDF).
      recplot::Target& t = targets[ti];
      if (page == 0) {
        if (const std::string why = recplot::make_temp(t); !why.empty()) die(shown(why), 1);
        if (const std::string why = recplot::begin_picture(o.format, t.temp, pw, ph);
            !why.empty()) {
          recplot::discard(t);
          die(shown(t.name) + ": PLplot: " + why, 1);
        }
      } else {
        recplot::new_page();
      }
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
        if (j.extent.infinite) {
          warn(j.title + ": infinite values, drawn at the ends of the colour bar");
        }
        Axis bar;
        const double step = colour_bar(o, e, bar, j.data.edges);
        for (double& z : j.data.z) {
          if (std::isnan(z)) z = j.extent.lo;
        }
        Axis x = xaxis, y = yaxis;
        const auto p = plan(at, panel_text(chosen[at], set), x, y, bar, pw, ph);
        if (!p) {
          recplot::end_picture();
          recplot::discard(t);
          die(j.title + ": no room for the panel's colour bar labels: give a larger --size", 1);
        }
        recplot::draw_panel(*p, j.data, x, y, yflip, bar, pw, ph);
        ++drawn;
        char b[200];
        std::snprintf(b, sizeof b, ": values %.15g to %.15g, colour bar %.15g to %.15g by %.15g",
                      j.extent.lo, j.extent.hi, bar.lo, bar.hi, step);
        say(j.title + b);
      }
      drawn_total += drawn;
      if (drawn == 0) status = 1;
      ++page;
      const bool last_page = one_file_a_set || si + 1 == sets.size();
      if (!last_page) continue;
      if (const std::string why = recplot::end_picture(); !why.empty()) {
        recplot::discard(t);
        die(shown(t.name) + ": PLplot: " + why, 1);
      }
      if (const std::string why = recplot::commit(t, o.format); !why.empty()) die(shown(why), 1);
      say(shown(t.name) + ": " +
          (sets.size() == 1 ? std::string()
           : one_file_a_set ? "set " + std::to_string(set) + ", "
                            : "sets " + std::to_string(sets.front()) + " to " +
                                  std::to_string(sets.back()) + ", one page each, ") +
          std::to_string(drawn) + " panel(s)" +
          (one_file_a_set || sets.size() == 1 ? "" : " a page") + ", " +
          std::to_string(static_cast<long long>(pw)) + " x " +
          std::to_string(static_cast<long long>(ph)));
      page = 0;
      ++ti;
    }
  }
  (void)drawn_total;
  finish(status);
}
