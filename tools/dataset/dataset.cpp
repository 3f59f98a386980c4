// A record file's scan as a dataset (dataset.h).
#include "dataset.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string_view>

#include "toolkit.h"

namespace dataset {

namespace {

using recgrid::Layout;

// A name from a record's kind or name: letters, digits and '_', starting
// with a letter.
std::string clean(std::string_view s) {
  std::string t;
  for (char c : s) {
    const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    t += ok ? c : '_';
  }
  if (t.empty()) return "blank";
  if (!((t[0] >= 'A' && t[0] <= 'Z') || (t[0] >= 'a' && t[0] <= 'z'))) t = "v" + t;
  return t;
}

// Whether a double is a 32-bit real: it comes back bit for bit from float.
bool is_float(double x) {
  const float f = static_cast<float>(x);
  return std::bit_cast<std::uint64_t>(static_cast<double>(f)) == std::bit_cast<std::uint64_t>(x);
}

bool all_floats(const double* v, std::size_t n, std::size_t stride) {
  for (std::size_t i = 0; i < n; i += stride) {
    if (!is_float(v[i])) return false;
  }
  return true;
}

bool is_grid(Layout l) { return l == Layout::zonl || l == Layout::four; }
bool is_complex(Layout l) { return l == Layout::four || l == Layout::complex; }

// The shortest text that reads back as v ("0.1", "12", "1e+300").
std::string shown_real(double v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

std::string num(std::int64_t v) { return std::to_string(v); }

std::string title(const recgrid::Field& f) {
  return toolkit::shown(f.kind) + " " +
         (f.name.empty() ? std::string("(blank name)") : toolkit::shown(f.name));
}

// The model steps of a "ZONL" field's sets (Options::set_steps), or null.
const std::vector<std::int64_t>* zonl_steps(const recgrid::Field& f, const Options& o) {
  if (f.layout != Layout::zonl) return nullptr;
  const auto it = o.set_steps.find(f.name);
  return it == o.set_steps.end() ? nullptr : &it->second;
}

// The times of a field's sets: the set index, or ("FOUR") the step of the
// set's first record, or ("ZONL" with set_steps) the step of its "FOUR"
// set (the set index past the steps given: the steps are checked to cover
// the sets before a file is written).
std::vector<std::int64_t> set_times(const recgrid::Field& f, const Options& o) {
  std::vector<std::int64_t> t;
  const bool four = f.layout == Layout::four;
  const std::vector<std::int64_t>* steps = zonl_steps(f, o);
  for (std::size_t s = 0; s < f.sets.size(); ++s) {
    t.push_back(four                                    ? f.sets[s].steps.front()
                : steps != nullptr && s < steps->size() ? (*steps)[s]
                                                        : static_cast<std::int64_t>(s));
  }
  return t;
}

// Whether `a` holds no zonal mean apart: FCOV and TRIP, whose every wave
// is the real part of a product of coefficients.
bool is_product(const std::string& name) { return name == "FCOV" || name == "TRIP"; }

// The statistics fourstat writes as "ZONL" fields (fourstat(1)): wave 0 is
// no zonal mean of them but a statistic of its own, so each stays one
// variable, named in fourstat's words.
struct Statistic {
  std::string_view name, long_name;
};
constexpr Statistic kStatistics[] = {
    {"SAMP", "stationary wave amplitude (wave 0: the time mean of the zonal mean)"},
    {"SPHA", "longitude of the stationary wave's ridge, degrees east (wave 0: 0)"},
    {"TRMS", "transient wave rms (wave 0: the standard deviation of the zonal mean)"},
    {"COSP", "co-spectrum: each wave's part of the time-mean zonal mean of the product"},
    {"QUAD", "quadrature spectrum (positive where the second field's ridge lies east)"},
};
const Statistic* statistic(const std::string& name) {
  for (const Statistic& s : kStatistics) {
    if (s.name == name) return &s;
  }
  return nullptr;
}

// Without time units the coordinate is the set index or model step itself,
// moved by time_start alone (so that the pieces of one run can be joined):
// whole numbers where the start is whole and every sum fits.
bool shifted_ints(const std::vector<std::int64_t>& t, double start,
                  std::vector<std::int64_t>& out) {
  if (!(start == std::trunc(start) && std::fabs(start) <= 0x1p52)) return false;
  out.resize(t.size());
  for (std::size_t i = 0; i < t.size(); ++i) {
    if (__builtin_add_overflow(t[i], static_cast<std::int64_t>(start), &out[i])) return false;
  }
  return true;
}

// What the values of the "ZONL" and "FOUR" variables are, for their
// comment attributes (the conventions the record format documents).
constexpr const char* kFourierComment =
    "two-sided coefficients, numpy's rfft(x) / N along each latitude circle of N longitudes "
    "(exponent -i k lon, lon eastward from 0 E or the grid's first longitude): x = c_0 + sum "
    "over k >= 1 "
    "of 2 |c_k| cos(k lon + arg c_k); wave 0 (real) is the zonal mean";
constexpr const char* kZonalMeanComment = "the real part of the wave-0 coefficient (signed)";
constexpr const char* kAmplitudeComment =
    "twice the modulus of each wave's two-sided coefficient (numpy's rfft(x) / N): the "
    "physical amplitude A of A cos(k lon + phase)";
constexpr const char* kOneVariableComment =
    "wave 0 holds the zonal mean (the real part of its coefficient, signed), every other wave "
    "its amplitude (twice the modulus of its two-sided coefficient, numpy's rfft(x) / N)";
constexpr const char* kProductComment =
    "the real part of each wave's coefficient, which is a product a_k conj(b_k) of two "
    "fields' two-sided coefficients (numpy's rfft(x) / N): wave 0 is [a][b], the product of "
    "the zonal means, and the sum over waves 1 and up is half the zonal covariance [a*b*] of "
    "the eddies (the waves the records hold)";

Attribute text(std::string name, std::string value) {
  Attribute a;
  a.name = std::move(name);
  a.text = std::move(value);
  return a;
}

// The grid record that describes the file's grids: its own, else that of
// the "FOUR" file its "ZONL" sets were made from; null for none.
const recgrid::GridText* grid_of(const recgrid::Scan& scan, const Options& o) {
  if (scan.has_grid) return &scan.grid;
  return o.has_steps_grid ? &o.steps_grid : nullptr;
}

// The options with the time of a "FOUR" field's steps from the file's
// grid record where the user gave no time units: time = step x its factor,
// in its CF units and calendar; likewise for the "FOUR" steps of a "ZONL"
// field's sets from the grid record of the file they came from.
Options timed(const recgrid::Field& f, const Options& o) {
  Options t = o;
  if (!o.time_units.empty()) return t;
  if (!f.step_units.empty()) {
    t.time_units = f.step_units;
    t.step_length = f.step_factor;
    t.calendar = f.calendar;
  } else if (zonl_steps(f, o) != nullptr && o.has_steps_grid &&
             o.steps_grid.step_units.find(" since ") != std::string::npos) {
    t.time_units = o.steps_grid.step_units;
    t.step_length = o.steps_grid.step_factor;
    t.calendar = o.steps_grid.calendar;
  }
  return t;
}

// The options with the levels' units from the file's grid record where
// the user gave none ("1", a level without units, gives none).
Options with_grid(const recgrid::Scan& scan, const Options& o) {
  Options g = o;
  const recgrid::GridText* grid = grid_of(scan, o);
  if (grid != nullptr && o.lev_units.empty() && grid->level_units != "1") {
    g.lev_units = grid->level_units;
  }
  return g;
}

// The form of latitudes whose cells a grid record's rows have: Gaussian
// by its kind, regular ones by the form whose latitudes they are (within
// 1e-6 degrees); false for rows of no known form (no cells).
bool grid_form(const recgrid::GridText& g, recgrid::Lat& form) {
  using recgrid::Lat;
  const auto n = static_cast<std::int64_t>(g.lat.size());
  if (g.lat_kind == "gaussian") {
    form = g.north_south ? Lat::gauss_ns : Lat::gauss;
    return true;
  }
  if (g.lat_kind != "regular") return false;
  const std::array<Lat, 2> forms = g.north_south
                                       ? std::array{Lat::regular_ns, Lat::regular_poles_ns}
                                       : std::array{Lat::regular, Lat::regular_poles};
  for (Lat l : forms) {
    const std::vector<double> v = recgrid::latitudes(n, l);
    bool same = true;
    for (std::int64_t j = 0; j < n && same; ++j) {
      same = std::fabs(v[static_cast<std::size_t>(j)] - g.lat[static_cast<std::size_t>(j)]) <= 1e-6;
    }
    if (same) {
      form = l;
      return true;
    }
  }
  return false;
}

// The definitions, made in the order a file defines them.
class Maker {
 public:
  Maker(const recgrid::Scan& scan, const Options& o)
      : scan_(scan),
        o_(with_grid(scan, o)),
        grid_(grid_of(scan_, o_)),
        level_factor_(grid_ != nullptr && o.lev_units.empty() && grid_->level_units != "1"
                          ? grid_->level_factor
                          : 1.0) {}

  Plan make(const Globals& globals, const std::vector<Real32>& real32) {
    for (const auto& [n, v] : globals) p_.globals.push_back(text(n, v));
    p_.fields.resize(scan_.fields.size());
    std::set<std::string> text_bases;
    for (std::size_t fi = 0; fi < scan_.fields.size(); ++fi) {
      const recgrid::Field& f = scan_.fields[fi];
      FieldPlan& fp = p_.fields[fi];
      fp.layout = f.layout;
      const int field = static_cast<int>(fi);
      const bool none = is_grid(f.layout) ? f.sets.empty() : f.count == 0;
      if (none) continue;  // a field of no set: left out whole
      const std::string name = clean(f.name.empty() ? "blank" : f.name);
      // Other kinds: KIND_NAME, or KIND alone for a blank name.
      const std::string kn = clean(f.kind) + (f.name.empty() ? "" : "_" + name);
      const Real32 r32 = fi < real32.size() ? real32[fi] : Real32{};
      switch (f.layout) {
        case Layout::zonl:
        case Layout::four: {
          const bool four = f.layout == Layout::four;
          // The coordinates in the order of the variable's dimensions.
          int t = -1, w = -1, l = -1, y = -1;
          t = time_dim(f, field);
          // "ZONL": the zonal mean (the wave of step 0) apart, unless the
          // one variable is asked for.
          std::vector<std::int64_t> waves = f.waves;
          const Statistic* stat = four ? nullptr : statistic(f.name);
          if (!four && !o_.one_variable && stat == nullptr) {
            const auto zero = std::find(waves.begin(), waves.end(), 0);
            if (zero != waves.end()) {
              fp.zm_wave = zero - waves.begin();
              waves.erase(zero);
            }
          }
          if (four) {
            l = lev_dim(f.levels);
            y = lat_dim(f.nlat);
            w = wave_dim(waves);
          } else {
            if (!waves.empty()) w = wave_dim(waves);
            l = lev_dim(f.levels);
            y = lat_dim(f.nlat);
          }
          fp.time = t;
          fp.waves = static_cast<std::int64_t>(waves.size());
          fp.levels_per_set = static_cast<std::int64_t>(f.levels.size());
          fp.lats = f.nlat;
          if (!four) {
            const std::string& fname = f.name.empty() ? "(blank name)" : f.name;
            const bool product = is_product(f.name);
            if (fp.zm_wave >= 0) {
              const std::string n = unique(names_, name + "_zm");
              const int x = lon_dim();
              fp.zm = values_var(n, {t, l, y, x}, {1, fp.levels_per_set, fp.lats, 1}, r32.values, f,
                                 field, Role::values,
                                 product ? fname + " at wave 0: the product of the zonal means"
                                         : "zonal mean of " + fname,
                                 product ? kProductComment : kZonalMeanComment, "lon: mean");
              p_.summary += " " + n;
            }
            // The waves: every one with --one-variable (and of fourstat's
            // statistics), else those after the zonal mean.
            if (stat != nullptr) {
              const std::string n = unique(names_, name);
              fp.values =
                  values_var(n, {t, w, l, y}, {1, fp.waves, fp.levels_per_set, fp.lats}, r32.values,
                             f, field, Role::values, std::string(stat->long_name),
                             "a statistic of fourstat's, as fourstat(1) defines it");
              p_.summary += " " + n;
            } else if (!waves.empty()) {
              const bool one = o_.one_variable;
              const std::string n = unique(names_, one ? name : name + "_amp");
              fp.values = values_var(n, {t, w, l, y}, {1, fp.waves, fp.levels_per_set, fp.lats},
                                     r32.values, f, field, Role::values,
                                     (product ? "real part of the zonal waves of "
                                      : one   ? "zonal mean and zonal wave amplitudes of "
                                              : "amplitude of the zonal waves of ") +
                                         fname,
                                     product ? kProductComment
                                     : one   ? kOneVariableComment
                                             : kAmplitudeComment);
              p_.summary += " " + n;
            }
          } else {
            const std::vector<int> d{t, l, y, w};
            const std::vector<std::int64_t> c{1, fp.levels_per_set, fp.lats, fp.waves};
            const std::string re = unique(names_, name + "_re"), im = unique(names_, name + "_im");
            const std::string& fname = f.name.empty() ? "(blank name)" : f.name;
            fp.values = values_var(re, d, c, r32.values, f, field, Role::values,
                                   "real part of the zonal Fourier coefficients of " + fname,
                                   kFourierComment);
            fp.imag = values_var(im, d, c, r32.imag, f, field, Role::imag,
                                 "imaginary part of the zonal Fourier coefficients of " + fname,
                                 kFourierComment);
            fp.steps = label_words(unique(names_, name + "_step"), {t, l}, steps_of(f), false,
                                   field, Role::steps, "model step of each record");
            p_.summary += " " + re + " " + im;
          }
          break;
        }
        case Layout::generic:
        case Layout::complex: {
          const std::string base = unique(names_, kn);
          const int d0 = dim(base + "_record", f.count, false),
                    d1 = dim(base + "_dim2", f.dim2, false),
                    d2 = dim(base + "_dim1", f.dim1, false);
          const std::vector<int> d{d0, d1, d2};
          const std::vector<std::int64_t> c{1, f.dim2, f.dim1};
          const std::string what = (f.name.empty() ? std::string("(blank name)") : f.name) +
                                   " (\"" + f.kind + "\" records)";
          if (f.layout == Layout::complex) {
            const std::string re = unique(names_, base + "_re"), im = unique(names_, base + "_im");
            fp.values = values_var(re, d, c, r32.values, f, field, Role::values,
                                   "real part of " + what, "");
            fp.imag = values_var(im, d, c, r32.imag, f, field, Role::imag,
                                 "imaginary part of " + what, "");
            p_.summary += " " + re + " " + im;
          } else {
            fp.values = values_var(base, d, c, r32.values, f, field, Role::values, what, "");
            p_.summary += " " + base;
          }
          fp.steps = label_words(unique(names_, base + "_step"), {d0}, f.record_steps, true, field,
                                 Role::steps, "step of each record");
          fp.levels = label_words(unique(names_, base + "_level"), {d0}, f.record_levels, true,
                                  field, Role::levels, "level of each record");
          fp.extras = label_words(unique(names_, base + "_extra"), {d0}, f.record_extras, true,
                                  field, Role::extras, "label word 7 of each record");
          break;
        }
        case Layout::text:
          // Two names that clean to one (A-B, A.B) keep apart: LABL_A_B, LABL_A_B_2.
          fp.text_base = unique(text_bases, kn);
          break;
      }
    }
    return std::move(p_);
  }

 private:
  static std::string unique(std::set<std::string>& used, const std::string& base) {
    std::string n = base;
    for (int k = 2; used.count(n) != 0; ++k) n = base + "_" + std::to_string(k);
    used.insert(n);
    return n;
  }

  // Integer variables: 32-bit where every value fits (what every client
  // reads, ncview among them), else 64-bit, or in the classic model 64-bit
  // reals (exact up to 2^53).
  Type int_type(const std::vector<std::int64_t>& v) const {
    for (std::int64_t x : v) {
      if (x < std::numeric_limits<std::int32_t>::min() ||
          x > std::numeric_limits<std::int32_t>::max()) {
        return o_.classic ? Type::float64 : Type::int64;
      }
    }
    return Type::int32;
  }

  int dim(const std::string& name, std::int64_t size, bool unlimited) {
    p_.dims.push_back({name, unlimited ? 0 : size, unlimited});
    return static_cast<int>(p_.dims.size() - 1);
  }
  Variable& var(const std::string& name, Type type, Role role, int field, std::vector<int> dims) {
    Variable& v = p_.vars.emplace_back();
    v.name = name;
    v.type = type;
    v.role = role;
    v.field = field;
    v.dims = std::move(dims);
    return v;
  }

  // One coordinate per distinct list of values ("lat", "lat_2", ...): its
  // dimension and its variable of the same name.
  struct Coord {
    int dim = -1, var = -1;
  };
  template <class Key>
  bool coord(std::map<Key, Coord>& m, const Key& key, const char* base, std::int64_t n,
             bool unlimited, Type type, Role role, int field, Coord& c) {
    auto it = m.find(key);
    if (it != m.end()) {
      c = it->second;
      return false;
    }
    const std::string name = unique(
        names_, m.empty() ? std::string(base)
                          : std::string(base) + "_" + num(static_cast<std::int64_t>(m.size()) + 1));
    c.dim = dim(name, n, unlimited);
    var(name, type, role, field, {c.dim});
    c.var = static_cast<int>(p_.vars.size() - 1);
    m[key] = c;
    return true;
  }
  void att(int v, std::string name, std::string value) {
    p_.vars[static_cast<std::size_t>(v)].attributes.push_back(
        text(std::move(name), std::move(value)));
  }

  int time_dim(const recgrid::Field& f, int field) {
    const Options o = timed(f, o_);
    const std::vector<std::int64_t> t = set_times(f, o);
    if (f.layout == Layout::four) {
      for (std::size_t s = 0; s < f.sets.size(); ++s) {
        const auto& steps = f.sets[s].steps;
        if (steps.size() < 2) continue;
        std::string list;
        for (std::int64_t x : steps) list += (list.empty() ? "" : ", ") + num(x);
        p_.problems.push_back(f.kind + " " + (f.name.empty() ? "(blank name)" : f.name) + " set " +
                              num(static_cast<std::int64_t>(s)) +
                              ": its records carry different steps (" + list + "); its time is " +
                              num(t[s]) + ", the step of its first record");
      }
    }
    // The classic model has one unlimited dimension: the first time.
    const bool unlimited = !o.classic || !unlimited_taken_;
    std::vector<std::int64_t> ints;
    const Type type = !o.time_units.empty() || !shifted_ints(t, o.time_start, ints)
                          ? Type::float64
                          : int_type(ints);
    Coord c;
    if (!coord(times_, t, "time", static_cast<std::int64_t>(t.size()), unlimited, type, Role::time,
               field, c)) {
      return c.dim;
    }
    unlimited_taken_ = true;
    const bool steps = f.layout == Layout::four || zonl_steps(f, o) != nullptr;
    // Where the steps come from, in the words of the file's reader.
    const char* whence = f.layout == Layout::four
                             ? "the model step of the set's records (label word 2)"
                             : "the model step of the \"FOUR\" records each set was made from";
    if (!o.time_units.empty()) {
      att(c.var, "standard_name", "time");
      att(c.var, "long_name", "time");
      att(c.var, "units", o.time_units);
      att(c.var, "calendar", o.calendar.empty() ? "standard" : o.calendar);
      att(c.var, "axis", "T");
      att(c.var, "comment",
          steps ? std::string("time_start + step_length x ") + whence
                : "time_start + step_length x the set's index in file order, from 0");
    } else {
      const std::string start = o.time_start == 0 ? "" : shown_real(o.time_start);
      att(c.var, "long_name",
          steps ? (start.empty() ? "model step" : "model step + " + start)
                : "set number in the file, from " + (start.empty() ? "0" : start));
      att(c.var, "comment",
          steps ? std::string(whence) + (start.empty() ? "" : ", plus --time-start")
                : std::string("the set's index in file order") +
                      (start.empty() ? "" : ", plus --time-start") +
                      "; rec2nc --steps-from gives the model steps");
    }
    return c.dim;
  }
  int wave_dim(const std::vector<std::int64_t>& w) {
    Coord c;
    if (coord(waves_, w, "wave", static_cast<std::int64_t>(w.size()), false, int_type(w),
              Role::coordinate, -1, c)) {
      att(c.var, "long_name", "zonal wave number");
      att(c.var, "units", "1");
      att(c.var, "comment", "waves per latitude circle (the records' step word)");
      p_.vars[static_cast<std::size_t>(c.var)].ints = w;
    }
    return c.dim;
  }
  int lev_dim(const std::vector<std::int64_t>& l) {
    Coord c;
    // The level words times the grid record's factor, where it is not 1.
    const bool scaled = level_factor_ != 1.0;
    if (coord(levs_, l, "lev", static_cast<std::int64_t>(l.size()), false,
              scaled ? Type::float64 : int_type(l), Role::coordinate, -1, c)) {
      const bool pressure = toolkit::is_pressure(o_.lev_units);
      if (pressure) att(c.var, "standard_name", "air_pressure");
      att(c.var, "long_name", pressure ? "pressure" : "level");
      if (!o_.lev_units.empty()) att(c.var, "units", o_.lev_units);
      if (!o_.lev_positive.empty()) {
        att(c.var, "positive", o_.lev_positive);
      } else if (pressure) {
        att(c.var, "positive", "down");
      }
      att(c.var, "axis", "Z");
      Variable& v = p_.vars[static_cast<std::size_t>(c.var)];
      if (scaled) {
        att(c.var, "comment",
            "the records' level word (label word 4) times " + shown_real(level_factor_) +
                (scan_.has_grid ? ", as the file's \"GRID\" record says"
                                : ", as the \"GRID\" record of the \"FOUR\" file the sets "
                                  "were made from says"));
        for (std::int64_t x : l) v.reals.push_back(static_cast<double>(x) * level_factor_);
      } else {
        att(c.var, "comment", "the records' level word (label word 4)");
        v.ints = l;
      }
    }
    return c.dim;
  }
  int lat_dim(std::int64_t n) {
    Coord c;
    if (!coord(lats_, n, "lat", n, false, Type::float64, Role::coordinate, -1, c)) return c.dim;
    // The file's grid record gives the latitudes of rows as many as its own.
    const recgrid::GridText& g = grid_ != nullptr ? *grid_ : scan_.grid;
    const bool own = grid_ != nullptr && static_cast<std::int64_t>(g.lat.size()) == n;
    if (!own && o_.lat == recgrid::Lat::index) {
      att(c.var, "long_name", "latitude row");
      att(c.var, "units", "1");
    } else {
      att(c.var, "standard_name", "latitude");
      att(c.var, "long_name", "latitude");
      att(c.var, "units", "degrees_north");
    }
    att(c.var, "axis", "Y");
    if (own) {
      att(c.var, "comment",
          std::string(scan_.has_grid ? "the file's \"GRID\" record: "
                                     : "the \"GRID\" record of the \"FOUR\" file the sets were "
                                       "made from: ") +
              g.lat_kind + ", " + (g.north_south ? "row 1 northernmost" : "row 1 southernmost"));
      p_.vars[static_cast<std::size_t>(c.var)].reals = g.lat;
      if (recgrid::Lat form{}; grid_form(g, form)) cells(c, n, form);
    } else {
      att(c.var, "comment", recgrid::lat_description(o_.lat));
      p_.vars[static_cast<std::size_t>(c.var)].reals = recgrid::latitudes(n, o_.lat);
      if (o_.lat != recgrid::Lat::index) cells(c, n, o_.lat);
    }
    return c.dim;
  }
  // The cells of a latitude coordinate: its bounds (lat_bnds(lat, bnds))
  // and weights (gw(lat)), with which CDO and xarray weight means over
  // latitude.
  void cells(const Coord& lat, std::int64_t n, recgrid::Lat form) {
    const std::string lname = p_.vars[static_cast<std::size_t>(lat.var)].name;
    const std::string suffix = lname.size() > 3 ? lname.substr(3) : "";  // "_2" of lat_2
    if (bnds_ < 0) bnds_ = dim("bnds", 2, false);
    const std::string b = unique(names_, lname + "_bnds");
    att(lat.var, "bounds", b);
    var(b, Type::float64, Role::auxiliary, -1, {lat.dim, bnds_});
    const std::vector<double> edge = recgrid::lat_bounds(n, form);
    std::vector<double>& pairs = p_.vars.back().reals;
    for (std::size_t i = 0; i + 1 < edge.size(); ++i) {
      pairs.push_back(edge[i]);
      pairs.push_back(edge[i + 1]);
    }
    const bool gauss = form == recgrid::Lat::gauss || form == recgrid::Lat::gauss_ns;
    const int w = static_cast<int>(p_.vars.size());
    var(unique(names_, "gw" + suffix), Type::float64, Role::auxiliary, -1, {lat.dim});
    p_.vars.back().reals = recgrid::lat_weights(n, form);
    att(w, "long_name", gauss ? "Gaussian weights" : "latitude weights");
    att(w, "units", "1");
    att(w, "comment",
        "each row's weight in a mean over latitude: the difference of the sines of its "
        "bounds (" +
            b + "), its share of the sphere's area; the weights sum to 2");
  }
  // The one point of longitude of the zonal means: a grid of latitudes
  // by one longitude, as CDO's zonmean writes it.
  int lon_dim() {
    if (lon_ >= 0) return p_.vars[static_cast<std::size_t>(lon_)].dims[0];
    const int d = dim(unique(names_, "lon"), 1, false);
    lon_ = static_cast<int>(p_.vars.size());
    var(p_.dims[static_cast<std::size_t>(d)].name, Type::float64, Role::coordinate, -1, {d});
    p_.vars.back().reals = {0.0};
    att(lon_, "standard_name", "longitude");
    att(lon_, "long_name", "longitude");
    att(lon_, "units", "degrees_east");
    att(lon_, "axis", "X");
    att(lon_, "comment", "one point: a zonal mean holds for the whole latitude circle");
    return d;
  }

  int values_var(const std::string& name, std::vector<int> dims, std::vector<std::int64_t> chunks,
                 bool real32, const recgrid::Field& f, int field, Role role,
                 const std::string& long_name, const std::string& comment,
                 const char* cell_methods = nullptr) {
    const bool rounded = o_.float32 && !o_.force_double && all_packed(f);
    Variable& v =
        var(name, real32 || rounded ? Type::float32 : Type::float64, role, field, std::move(dims));
    v.rounded = rounded;
    v.chunks = std::move(chunks);
    v.deflate = o_.deflate;
    Attribute fill;
    fill.name = "_FillValue";
    fill.type = v.type;
    fill.reals = {v.type == Type::float32 ? static_cast<double>(kFillFloat) : kFillDouble};
    v.attributes.push_back(std::move(fill));
    v.attributes.push_back(text("long_name", long_name));
    const auto own = o_.field_units.find(f.name);
    const std::string& units = own != o_.field_units.end() ? own->second : o_.units;
    if (!units.empty()) v.attributes.push_back(text("units", units));
    if (cell_methods != nullptr) v.attributes.push_back(text("cell_methods", cell_methods));
    std::string c = comment;
    if (rounded) {
      c += std::string(c.empty() ? "" : ". ") +
           "Each value is the record's rounded to the nearest 32-bit real (--float)";
    }
    if (!c.empty()) v.attributes.push_back(text("comment", c));
    v.attributes.push_back(text("record_kind", f.kind));
    v.attributes.push_back(text("record_name", f.name));
    Attribute d;
    d.name = "packing_density";
    d.type = Type::int32;  // 0 to 32 in magnitude: a density beyond is not placed
    d.ints = f.densities;
    v.attributes.push_back(std::move(d));
    for (const FieldAttribute& a : o_.field_attributes) {
      if (a.field != f.name && a.field != name) continue;
      const auto same = std::find_if(v.attributes.begin(), v.attributes.end(),
                                     [&](const Attribute& x) { return x.name == a.name; });
      if (same != v.attributes.end()) {
        *same = text(a.name, a.value);
      } else {
        v.attributes.push_back(text(a.name, a.value));
      }
    }
    return static_cast<int>(p_.vars.size() - 1);
  }
  // A variable of label words: its type from every value; `known` when the
  // values are the scan's (written with the definitions).
  int label_words(const std::string& name, std::vector<int> dims,
                  const std::vector<std::int64_t>& values, bool known, int field, Role role,
                  const char* long_name) {
    Variable& v = var(name, int_type(values), role, field, std::move(dims));
    v.attributes.push_back(text("long_name", long_name));
    if (known) v.ints = values;
    return static_cast<int>(p_.vars.size() - 1);
  }

  const recgrid::Scan& scan_;
  const Options o_;  // the options, the levels' units from the grid record where not given
  const recgrid::GridText* grid_;  // the grid record of the file (grid_of, in o_), or null
  const double level_factor_;      // the grid record's level factor where its units are taken
  Plan p_;
  std::set<std::string> names_;
  std::map<std::vector<std::int64_t>, Coord> times_, waves_, levs_;
  std::map<std::int64_t, Coord> lats_;
  bool unlimited_taken_ = false;
  int bnds_ = -1;  // the dimension of the cells' two bounds
  int lon_ = -1;   // the variable of the zonal means' one longitude
};

}  // namespace

std::vector<std::int64_t> steps_of(const recgrid::Field& f) {
  std::vector<std::int64_t> steps;
  for (const recgrid::Field::Set& set : f.sets) {
    steps.insert(steps.end(), set.steps.begin(), set.steps.end());
  }
  return steps;
}

std::vector<Real32> assume_real32(const recgrid::Scan& scan, const Options& options) {
  std::vector<Real32> r(scan.fields.size());
  for (std::size_t fi = 0; fi < r.size(); ++fi) {
    const Layout l = scan.fields[fi].layout;
    r[fi].values = l != Layout::text && !options.force_double;
    r[fi].imag = r[fi].values && is_complex(l);
  }
  return r;
}

void note_values(Real32& r, Layout layout, std::span<const double> v) {
  if (is_complex(layout)) {
    r.values = r.values && all_floats(v.data(), v.size(), 2);
    r.imag = r.imag && (v.empty() || all_floats(v.data() + 1, v.size() - 1, 2));
  } else {
    r.values = r.values && all_floats(v.data(), v.size(), 1);
  }
}

bool find_real32(int unit, recgrid::Scan& scan, const Options& options, std::vector<Real32>& r) {
  r = assume_real32(scan, options);
  std::size_t open = 0;
  for (const Real32& x : r) open += x.values ? 1 : 0;
  if (open == 0) return true;
  return recgrid::read_values(unit, scan, [&](const recgrid::Record& rec) {
    const std::size_t fi = static_cast<std::size_t>(rec.place.field);
    Real32& x = r[fi];
    if (!x.values && !x.imag) return true;
    note_values(x, scan.fields[fi].layout, rec.values);
    return x.values || x.imag || --open > 0;
  });
}

std::string limits(const recgrid::Scan& scan) {
  const std::int64_t fields = static_cast<std::int64_t>(scan.fields.size());
  if (fields > kMostFields) {
    return "holds " + num(fields) + " fields (kinds and names); a file is written for at most " +
           num(kMostFields);
  }
  for (const recgrid::Field& f : scan.fields) {
    if (!is_grid(f.layout) || f.sets.empty()) continue;
    // Places of its sets, and those that have their record.
    const bool zonl = f.layout == Layout::zonl;
    const std::int64_t per_set =
        static_cast<std::int64_t>((zonl ? f.waves.size() : 1) * f.levels.size());
    const std::int64_t per_place = zonl ? f.dim1 : 2 * f.dim1 * f.dim2;
    std::int64_t filled = 0;
    for (const recgrid::Field::Set& s : f.sets) filled += s.records;
    std::int64_t places = 0, values = 0;
    if (__builtin_mul_overflow(per_set, static_cast<std::int64_t>(f.sets.size()), &places) ||
        __builtin_mul_overflow(places, per_place, &values)) {
      values = places = std::numeric_limits<std::int64_t>::max();
    }
    if (values <= kSmallGrid || places / kMostEmpty <= filled) continue;
    return title(f) + ": its " + num(static_cast<std::int64_t>(f.sets.size())) + " set" +
           (f.sets.size() == 1 ? "" : "s") + " of " +
           (zonl ? num(static_cast<std::int64_t>(f.waves.size())) + " waves by " : std::string()) +
           num(static_cast<std::int64_t>(f.levels.size())) + " levels have " + num(places) +
           " places, of which " + num(filled) + " have a record; a file is written for grids of " +
           "at least one record in " + num(kMostEmpty) + " places (or of at most " +
           num(kSmallGrid) + " values)";
  }
  return {};
}

Plan make(const recgrid::Scan& scan, const Options& options, const Globals& globals,
          const std::vector<Real32>& real32) {
  return Maker(scan, options).make(globals, real32);
}

bool all_packed(const recgrid::Field& field) {
  if (field.densities.empty() || field.layout == Layout::text) return false;
  for (std::int64_t d : field.densities) {
    if (d > -2 && d < 2) return false;
  }
  return true;
}

std::vector<std::string> grid_notes(const recgrid::Scan& scan, const std::string& lat_option) {
  std::vector<std::string> notes;
  if (!scan.grid_fault.empty()) {
    notes.push_back("the \"GRID\" record cannot be read (" + scan.grid_fault + "): passed over");
  }
  if (!scan.has_grid) return notes;
  const auto given = static_cast<std::int64_t>(scan.grid.lat.size());
  std::set<std::int64_t> rows;
  for (const recgrid::Field& f : scan.fields) {
    if (is_grid(f.layout) && !f.sets.empty()) rows.insert(f.nlat);
  }
  for (std::int64_t n : rows) {
    if (n != given) {
      notes.push_back("the \"GRID\" record gives " + num(given) + " latitudes for " + num(n) +
                      " rows: passed over there");
    }
  }
  if (!lat_option.empty() && rows.count(given) != 0) {
    notes.push_back(lat_option + " has no effect: the \"GRID\" record gives the latitudes");
  }
  return notes;
}

std::vector<std::string> steps_grid_notes(const recgrid::Scan& four, const std::string& four_path,
                                          std::int64_t nlat, const Options& options,
                                          const std::string& lat_option, std::string& line) {
  std::vector<std::string> notes;
  line.clear();
  const std::string record = "the \"GRID\" record of " + toolkit::shown(four_path);
  if (!four.grid_fault.empty()) {
    notes.push_back(record + " cannot be read (" + four.grid_fault + "): passed over");
  }
  if (!four.has_grid) return notes;
  const recgrid::GridTaken t = recgrid::grid_taken(four.grid, nlat, !options.lev_units.empty(),
                                                   !options.time_units.empty(), four_path);
  if (!t.passed_over.empty()) notes.push_back(t.passed_over);
  if (t.lat && !lat_option.empty()) {
    notes.push_back(lat_option + " has no effect: " + record + " gives the latitudes");
  }
  line = t.line;
  return notes;
}

Times time_values(const recgrid::Field& field, const Options& options) {
  const Options o = timed(field, options);
  Times t;
  const std::vector<std::int64_t> sets = set_times(field, o);
  if (!o.time_units.empty()) {
    for (std::int64_t x : sets)
      t.reals.push_back(o.time_start + o.step_length * static_cast<double>(x));
  } else if (!shifted_ints(sets, o.time_start, t.ints)) {
    t.ints.clear();
    for (std::int64_t x : sets) t.reals.push_back(o.time_start + static_cast<double>(x));
  }
  return t;
}

}  // namespace dataset
