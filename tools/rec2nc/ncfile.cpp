// The netCDF side of rec2nc (ncfile.h).
#include "ncfile.h"

#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <utility>

#include "recformat/label.h"
#include "toolkit.h"

namespace rec2nc {

namespace {

// A netCDF name from a record's kind or name: letters, digits and '_',
// starting with a letter.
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
  const double back = f;
  return std::memcmp(&back, &x, sizeof x) == 0;
}

bool all_floats(const double* v, std::size_t n, std::size_t stride) {
  for (std::size_t i = 0; i < n; i += stride) {
    if (!is_float(v[i])) return false;
  }
  return true;
}

}  // namespace

struct NcFile::Impl {
  Impl(const Settings& s, recgrid::Scan& sc, Fail f) : opt(s), scan(sc), fail(f) {}

  const Settings& opt;
  recgrid::Scan& scan;
  Fail fail;
  int id = -1;
  std::string shown;

  // netCDF names in use, for variables and for global attributes.
  std::set<std::string> names, globals;

  std::string unique(std::set<std::string>& used, const std::string& base) {
    std::string n = base;
    for (int k = 2; used.count(n) != 0; ++k) n = base + "_" + std::to_string(k);
    used.insert(n);
    return n;
  }

  // `err`: errno just after the call (set to 0 before it), the system's
  // cause of a failure where a system call failed.
  void check(int status, const std::string& what, int err) {
    if (status == NC_NOERR) return;
    std::string why = toolkit::shown(shown) + ": " + what + ": ";
    if (status > 0 && err != 0) {
      // A system error number of netCDF's own choosing (EACCES for any file
      // HDF5 could not create, a full file system among them): the
      // system's is the cause.
      why += std::strerror(err);
    } else {
      why += nc_strerror(status);
      // HDF5's failures carry no cause of their own: the system's, if any.
      if (err != 0 && (status == NC_EHDFERR || status == NC_EIO || status == NC_EFILEMETA)) {
        why += " (" + std::string(std::strerror(err)) + ")";
      }
    }
    fail(why);
  }
  template <class Call>
  void call(const std::string& what, Call&& c) {
    errno = 0;
    const int status = c();
    check(status, what, errno);
  }

  void text_att(int var, const char* name, std::string_view value) {
    call(name, [&] { return nc_put_att_text(id, var, name, value.size(), value.data()); });
  }

  // Integer variables: NC_INT64, or in the classic model NC_INT where every
  // value fits and NC_DOUBLE where not (exact up to 2^53).
  nc_type int_type(const std::vector<std::int64_t>& v) const {
    if (!opt.classic) return NC_INT64;
    for (std::int64_t x : v) {
      if (x < std::numeric_limits<int>::min() || x > std::numeric_limits<int>::max()) {
        return NC_DOUBLE;
      }
    }
    return NC_INT;
  }
  int def_var(const std::string& name, nc_type type, int ndims, const int* dims) {
    int v = -1;
    call(name, [&] { return nc_def_var(id, name.c_str(), type, ndims, dims, &v); });
    return v;
  }
  void put_ints(int var, const std::vector<std::int64_t>& v, const std::string& what) {
    if (v.empty()) return;
    const std::size_t start = 0, count = v.size();
    std::vector<long long> ll(v.begin(), v.end());
    call(what, [&] { return nc_put_vara_longlong(id, var, &start, &count, ll.data()); });
  }

  // ---- coordinates: one per distinct list of values ("lat", "lat_2", ...)
  struct Coord {
    int dim = -1, var = -1;
    std::vector<std::int64_t> ints;
    std::vector<double> reals;
  };
  std::map<std::vector<std::int64_t>, Coord> times, waves, levs;
  std::map<std::int64_t, Coord> lats;
  std::vector<Coord*> fills;  // written once the definitions are done
  bool unlimited_taken = false;

  template <class Key>
  Coord* coord(std::map<Key, Coord>& m, const Key& key, const char* base, std::size_t n,
               bool unlimited, nc_type type, bool& made) {
    auto it = m.find(key);
    made = it == m.end();
    if (!made) return &it->second;
    const std::string name =
        unique(names, m.empty() ? std::string(base)
                                : std::string(base) + "_" + std::to_string(m.size() + 1));
    Coord& c = m[key];
    call(name, [&] { return nc_def_dim(id, name.c_str(), unlimited ? NC_UNLIMITED : n, &c.dim); });
    c.var = def_var(name, type, 1, &c.dim);
    fills.push_back(&c);
    return &c;
  }

  // Without time units the coordinate is the set index or model step
  // itself, moved by --time-start alone (so that the pieces of one run can
  // be joined): whole numbers where the start is whole and every sum fits,
  // reals otherwise.
  bool shifted_ints(const std::vector<std::int64_t>& t, std::vector<std::int64_t>& out) const {
    const double start = opt.time_start;
    if (!(start == std::trunc(start) && std::fabs(start) <= 0x1p52)) return false;
    out.resize(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (__builtin_add_overflow(t[i], static_cast<std::int64_t>(start), &out[i])) return false;
    }
    return true;
  }
  // The shortest text that reads back as v ("0.1", "12", "1e+300").
  static std::string shown_real(double v) {
    char b[32];
    const auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
  }

  int time_dim(const std::vector<std::int64_t>& t, recgrid::Layout layout) {
    const bool cf = !opt.time_units.empty();
    std::vector<std::int64_t> ints;
    const bool whole = cf || shifted_ints(t, ints);
    // The classic model has one unlimited dimension: the first time.
    const bool unlimited = !opt.classic || !unlimited_taken;
    bool made = false;
    Coord* c = coord(times, t, "time", t.size(), unlimited,
                     cf || !whole ? NC_DOUBLE : int_type(ints), made);
    if (!made) return c->dim;
    unlimited_taken = true;
    const bool four = layout == recgrid::Layout::four;
    if (cf) {
      text_att(c->var, "standard_name", "time");
      text_att(c->var, "long_name", "time");
      text_att(c->var, "units", opt.time_units);
      text_att(c->var, "calendar", opt.calendar.empty() ? "standard" : opt.calendar);
      text_att(c->var, "axis", "T");
      text_att(c->var, "comment",
               four ? "time_start + step_length x the model step of the set's records"
                    : "time_start + step_length x the set's index in file order, from 0");
      for (std::int64_t x : t) {
        c->reals.push_back(opt.time_start + opt.step_length * static_cast<double>(x));
      }
    } else if (opt.time_start == 0) {
      text_att(c->var, "long_name",
               four ? "model step of the set's records (label word 2)"
                    : "set index in file order, from 0");
      c->ints = t;
    } else {
      const std::string start = shown_real(opt.time_start);
      text_att(c->var, "long_name",
               four
                   ? "model step of the set's records (label word 2) + " + start + " (--time-start)"
                   : "set index in file order, from " + start + " (--time-start)");
      if (whole) {
        c->ints = ints;
      } else {
        for (std::int64_t x : t) c->reals.push_back(opt.time_start + static_cast<double>(x));
      }
    }
    return c->dim;
  }
  int wave_dim(const std::vector<std::int64_t>& w) {
    bool made = false;
    Coord* c = coord(waves, w, "wave", w.size(), false, int_type(w), made);
    if (made) {
      text_att(c->var, "long_name", "zonal wave number");
      text_att(c->var, "units", "1");
      c->ints = w;
    }
    return c->dim;
  }
  int lev_dim(const std::vector<std::int64_t>& l) {
    bool made = false;
    Coord* c = coord(levs, l, "lev", l.size(), false, int_type(l), made);
    if (made) {
      const bool pressure = toolkit::is_pressure(opt.lev_units);
      if (pressure) text_att(c->var, "standard_name", "air_pressure");
      text_att(c->var, "long_name", pressure ? "pressure (label word 4)" : "level (label word 4)");
      if (!opt.lev_units.empty()) text_att(c->var, "units", opt.lev_units);
      if (!opt.lev_positive.empty()) {
        text_att(c->var, "positive", opt.lev_positive);
      } else if (pressure) {
        text_att(c->var, "positive", "down");
      }
      text_att(c->var, "axis", "Z");
      c->ints = l;
    }
    return c->dim;
  }
  int lat_dim(std::int64_t n) {
    bool made = false;
    Coord* c = coord(lats, n, "lat", static_cast<std::size_t>(n), false, NC_DOUBLE, made);
    if (made) {
      if (opt.lat == recgrid::Lat::index) {
        text_att(c->var, "long_name", "latitude row");
        text_att(c->var, "units", "1");
      } else {
        text_att(c->var, "standard_name", "latitude");
        text_att(c->var, "long_name", "latitude");
        text_att(c->var, "units", "degrees_north");
      }
      text_att(c->var, "axis", "Y");
      text_att(c->var, "comment", recgrid::lat_description(opt.lat));
      c->reals = recgrid::latitudes(n, opt.lat);
    }
    return c->dim;
  }
  void write_coordinates() {
    for (Coord* c : fills) {
      const std::size_t start = 0;
      if (!c->reals.empty()) {
        const std::size_t count = c->reals.size();
        call("coordinates",
             [&] { return nc_put_vara_double(id, c->var, &start, &count, c->reals.data()); });
      } else {
        put_ints(c->var, c->ints, "coordinates");
      }
    }
  }

  // ---- the fields
  struct Var {
    int id = -1;
    bool real32 = true;  // every value a 32-bit real (until one is not)
  };
  struct Out {
    Var a, b;  // the values, or their real and imaginary parts
    int step = -1, level = -1, extra = -1;
    std::string text_base;
    std::size_t nw = 1, nl = 1, nlat = 0, slab = 0;  // zonl, four: one set of one variable
    std::int64_t set = -1;                           // the set that the buffers hold
    std::vector<std::int32_t> per_set;               // records placed in each set
    std::vector<std::int64_t> times;                 // the time of each set
    std::vector<double> sa, sb;
    std::vector<long long> steps;
  };
  std::vector<Out> outs;
  std::vector<float> narrow;
  std::vector<double> re, im;
  std::vector<std::pair<std::string, std::string>> texts;

  static bool complex_layout(recgrid::Layout l) {
    return l == recgrid::Layout::four || l == recgrid::Layout::complex;
  }

  // Which variables hold 32-bit reals only: the values read until every
  // variable has shown one that is not, or to the end.
  void find_real32(int unit) {
    std::size_t open = 0;
    for (std::size_t fi = 0; fi < scan.fields.size(); ++fi) {
      Out& o = outs[fi];
      const recgrid::Layout l = scan.fields[fi].layout;
      o.a.real32 = l != recgrid::Layout::text && !opt.force_double;
      o.b.real32 = o.a.real32 && complex_layout(l);
      if (o.a.real32) ++open;
    }
    if (open == 0) return;
    recgrid::read_values(unit, scan, [&](const recgrid::Record& r) {
      const recgrid::Field& f = scan.fields[static_cast<std::size_t>(r.place.field)];
      Out& o = outs[static_cast<std::size_t>(r.place.field)];
      if (!o.a.real32 && !o.b.real32) return true;
      const std::span<const double> v = r.values;
      if (complex_layout(f.layout)) {
        o.a.real32 = o.a.real32 && all_floats(v.data(), v.size(), 2);
        o.b.real32 = o.b.real32 && all_floats(v.data() + 1, v.size() - 1, 2);
      } else {
        o.a.real32 = o.a.real32 && all_floats(v.data(), v.size(), 1);
      }
      return o.a.real32 || o.b.real32 || --open > 0;
    });
  }

  // The time of each set of a "ZONL" or "FOUR" field; a "FOUR" set whose
  // records carry different steps is named.
  void set_times(std::size_t fi) {
    const recgrid::Field& f = scan.fields[fi];
    Out& o = outs[fi];
    o.per_set.clear();
    o.times.clear();
    for (std::size_t s = 0; s < f.sets.size(); ++s) {
      const recgrid::Field::Set& set = f.sets[s];
      o.per_set.push_back(set.records);
      const bool four = f.layout == recgrid::Layout::four;
      o.times.push_back(four ? set.steps.front() : static_cast<std::int64_t>(s));
      if (!four || set.steps.size() < 2) continue;
      std::string list;
      for (std::int64_t t : set.steps) list += (list.empty() ? "" : ", ") + std::to_string(t);
      scan.problems.push_back(f.kind + " " + (f.name.empty() ? "(blank name)" : f.name) + " set " +
                              std::to_string(s) + ": its records carry different steps (" + list +
                              "); its time is " + std::to_string(o.times.back()) +
                              ", the step of its first record");
    }
  }

  int def_values(const std::string& name, int ndims, const int* dims, const std::size_t* chunks,
                 Var& var, const recgrid::Field& f, const std::string& what) {
    const nc_type type = var.real32 ? NC_FLOAT : NC_DOUBLE;
    var.id = def_var(name, type, ndims, dims);
    call(name + ": chunks", [&] { return nc_def_var_chunking(id, var.id, NC_CHUNKED, chunks); });
    if (opt.deflate > 0) {
      call(name + ": compression",
           [&] { return nc_def_var_deflate(id, var.id, 1, 1, opt.deflate); });
    }
    if (var.real32) {
      const float fill = NC_FILL_FLOAT;
      call("_FillValue",
           [&] { return nc_put_att_float(id, var.id, "_FillValue", NC_FLOAT, 1, &fill); });
    } else {
      const double fill = NC_FILL_DOUBLE;
      call("_FillValue",
           [&] { return nc_put_att_double(id, var.id, "_FillValue", NC_DOUBLE, 1, &fill); });
    }
    text_att(var.id, "long_name",
             (f.name.empty() ? std::string("(blank name)") : f.name) + ": " + what);
    if (!opt.units.empty()) text_att(var.id, "units", opt.units);
    text_att(var.id, "record_kind", f.kind);
    text_att(var.id, "record_name", f.name);
    std::vector<long long> d(f.densities.begin(), f.densities.end());
    call("packing_density", [&] {
      return nc_put_att_longlong(id, var.id, "packing_density", opt.classic ? NC_INT : NC_INT64,
                                 d.size(), d.data());
    });
    return var.id;
  }
  int def_label_words(const std::string& name, int ndims, const int* dims,
                      const std::vector<std::int64_t>& values, const char* long_name) {
    const int v = def_var(name, int_type(values), ndims, dims);
    text_att(v, "long_name", long_name);
    return v;
  }

  void define(int unit, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& global_atts,
              std::string& summary) {
    outs.assign(scan.fields.size(), Out{});
    for (std::size_t fi = 0; fi < scan.fields.size(); ++fi) {
      const recgrid::Layout l = scan.fields[fi].layout;
      if (l == recgrid::Layout::zonl || l == recgrid::Layout::four) set_times(fi);
    }
    find_real32(unit);
    const int mode = NC_NETCDF4 | NC_CLOBBER | (opt.classic ? NC_CLASSIC_MODEL : 0);
    call("cannot create", [&] { return nc_create(path.c_str(), mode, &id); });
    for (const auto& [n, v] : global_atts) {
      globals.insert(n);
      text_att(NC_GLOBAL, n.c_str(), v);
    }
    std::set<std::string> text_bases;
    for (std::size_t fi = 0; fi < scan.fields.size(); ++fi) {
      const recgrid::Field& f = scan.fields[fi];
      Out& o = outs[fi];
      const std::string name = clean(f.name.empty() ? "blank" : f.name);
      // Other kinds: KIND_NAME, or KIND alone for a blank name.
      const std::string kn = clean(f.kind) + (f.name.empty() ? "" : "_" + name);
      if (f.count == 0) continue;
      switch (f.layout) {
        case recgrid::Layout::zonl: {
          const int d[4] = {time_dim(o.times, f.layout), wave_dim(f.waves), lev_dim(f.levels),
                            lat_dim(f.nlat)};
          o.nw = f.waves.size();
          o.nl = f.levels.size();
          o.nlat = static_cast<std::size_t>(f.nlat);
          const std::size_t chunks[4] = {1, o.nw, o.nl, o.nlat};
          const std::string n = unique(names, name);
          def_values(n, 4, d, chunks, o.a, f, "zonal cross-section (\"ZONL\" records)");
          summary += " " + n;
          break;
        }
        case recgrid::Layout::four: {
          const int d[4] = {time_dim(o.times, f.layout), lev_dim(f.levels), lat_dim(f.nlat),
                            wave_dim(f.waves)};
          o.nw = f.waves.size();
          o.nl = f.levels.size();
          o.nlat = static_cast<std::size_t>(f.nlat);
          const std::size_t chunks[4] = {1, o.nl, o.nlat, o.nw};
          const std::string re_name = unique(names, name + "_re"),
                            im_name = unique(names, name + "_im");
          def_values(re_name, 4, d, chunks, o.a, f,
                     "real part of the Fourier coefficients (\"FOUR\" records)");
          def_values(im_name, 4, d, chunks, o.b, f,
                     "imaginary part of the Fourier coefficients (\"FOUR\" records)");
          std::vector<std::int64_t> steps;
          for (const recgrid::Field::Set& set : f.sets) {
            steps.insert(steps.end(), set.steps.begin(), set.steps.end());
          }
          o.step = def_label_words(unique(names, name + "_step"), 2, d, steps,
                                   "label step of each record");
          summary += " " + re_name + " " + im_name;
          break;
        }
        case recgrid::Layout::generic:
        case recgrid::Layout::complex: {
          const std::string base = unique(names, kn);
          int d[3];
          const std::size_t n[3] = {static_cast<std::size_t>(f.count),
                                    static_cast<std::size_t>(f.dim2),
                                    static_cast<std::size_t>(f.dim1)};
          const char* suffix[3] = {"_record", "_dim2", "_dim1"};
          for (int k = 0; k < 3; ++k) {
            const std::string dn = base + suffix[k];
            call(dn, [&] { return nc_def_dim(id, dn.c_str(), n[k], &d[k]); });
          }
          const std::size_t chunks[3] = {1, n[1], n[2]};
          const std::string what = "\"" + f.kind + "\" records";
          if (f.layout == recgrid::Layout::complex) {
            const std::string re_name = unique(names, base + "_re"),
                              im_name = unique(names, base + "_im");
            def_values(re_name, 3, d, chunks, o.a, f, "real part, " + what);
            def_values(im_name, 3, d, chunks, o.b, f, "imaginary part, " + what);
            summary += " " + re_name + " " + im_name;
          } else {
            def_values(base, 3, d, chunks, o.a, f, what);
            summary += " " + base;
          }
          o.step = def_label_words(unique(names, base + "_step"), 1, d, f.record_steps,
                                   "label step of each record");
          o.level = def_label_words(unique(names, base + "_level"), 1, d, f.record_levels,
                                    "label level of each record");
          o.extra = def_label_words(unique(names, base + "_extra"), 1, d, f.record_extras,
                                    "label word 7 of each record");
          break;
        }
        case recgrid::Layout::text:
          // Two names that clean to one (A-B, A.B) keep apart: LABL_A_B, LABL_A_B_2.
          o.text_base = unique(text_bases, kn);
          break;
      }
    }
    call("the end of the definitions", [&] { return nc_enddef(id); });
    write_coordinates();
    // The label words of the records of other kinds, known from the scan.
    for (std::size_t fi = 0; fi < scan.fields.size(); ++fi) {
      const Out& o = outs[fi];
      if (o.level < 0) continue;
      const recgrid::Field& f = scan.fields[fi];
      put_ints(o.step, f.record_steps, "label steps");
      put_ints(o.level, f.record_levels, "label levels");
      put_ints(o.extra, f.record_extras, "label words");
    }
  }

  void put_values(const Var& v, const std::size_t* start, const std::size_t* count,
                  const double* values, std::size_t n) {
    if (v.real32) {
      narrow.resize(n);
      for (std::size_t i = 0; i < n; ++i) narrow[i] = static_cast<float>(values[i]);
      call("values", [&] { return nc_put_vara_float(id, v.id, start, count, narrow.data()); });
    } else {
      call("values", [&] { return nc_put_vara_double(id, v.id, start, count, values); });
    }
  }

  // One set of a "ZONL" or "FOUR" field into its buffers, and out.
  void begin_set(Out& o, std::int64_t set) {
    o.set = set;
    const bool four = o.b.id >= 0;
    o.sa.resize(o.slab);
    if (four) {
      o.sb.resize(o.slab);
      o.steps.resize(o.nl);
    }
    const std::size_t full = four ? o.nl : o.nw * o.nl;  // records of a whole set
    if (static_cast<std::size_t>(o.per_set[static_cast<std::size_t>(set)]) == full) return;
    const double fill = o.a.real32 ? static_cast<double>(NC_FILL_FLOAT) : NC_FILL_DOUBLE;
    std::fill(o.sa.begin(), o.sa.end(), fill);
    std::fill(o.sb.begin(), o.sb.end(),
              o.b.real32 ? static_cast<double>(NC_FILL_FLOAT) : NC_FILL_DOUBLE);
    std::fill(o.steps.begin(), o.steps.end(), std::numeric_limits<long long>::min());
  }
  void end_set(Out& o) {
    if (o.set < 0) return;
    const std::size_t t = static_cast<std::size_t>(o.set);
    const bool four = o.b.id >= 0;
    const std::size_t start[4] = {t, 0, 0, 0};
    const std::size_t count[4] = {1, four ? o.nl : o.nw, four ? o.nlat : o.nl,
                                  four ? o.nw : o.nlat};
    put_values(o.a, start, count, o.sa.data(), o.slab);
    if (four) {
      put_values(o.b, start, count, o.sb.data(), o.slab);
      // The steps of the records there; a missing record's place keeps the fill.
      for (std::size_t l = 0; l < o.nl; ++l) {
        if (o.steps[l] == std::numeric_limits<long long>::min()) continue;
        const std::size_t at[2] = {t, l};
        call("steps", [&] { return nc_put_var1_longlong(id, o.step, at, &o.steps[l]); });
      }
    }
    o.set = -1;
  }

  void write(int unit, std::int64_t& written) {
    for (std::size_t fi = 0; fi < outs.size(); ++fi) {
      Out& o = outs[fi];
      o.slab = o.nw * o.nl * o.nlat;
    }
    re.resize(static_cast<std::size_t>(scan.max_values / 2 + 1));
    im.resize(re.size());
    recgrid::read_values(unit, scan, [&](const recgrid::Record& r) {
      const recgrid::Place& p = r.place;
      const std::span<const std::int64_t> ibuf = r.ibuf;
      const std::span<const double> values = r.values;
      const recgrid::Field& f = scan.fields[static_cast<std::size_t>(p.field)];
      Out& o = outs[static_cast<std::size_t>(p.field)];
      ++written;
      if (f.layout == recgrid::Layout::zonl || f.layout == recgrid::Layout::four) {
        if (p.index != o.set) {
          end_set(o);
          begin_set(o, p.index);
        }
        const std::size_t lev = static_cast<std::size_t>(p.level);
        if (f.layout == recgrid::Layout::zonl) {
          std::copy(values.begin(), values.end(),
                    o.sa.begin() + static_cast<std::ptrdiff_t>(
                                       (static_cast<std::size_t>(p.wave) * o.nl + lev) * o.nlat));
        } else {
          const std::size_t n = o.nlat * o.nw, at = lev * n;
          for (std::size_t i = 0; i < n; ++i) {
            o.sa[at + i] = values[2 * i];
            o.sb[at + i] = values[2 * i + 1];
          }
          o.steps[lev] = ibuf[kNstep];
        }
        return true;
      }
      const std::size_t start[3] = {static_cast<std::size_t>(p.index), 0, 0};
      const std::size_t count[3] = {1, static_cast<std::size_t>(f.dim2),
                                    static_cast<std::size_t>(f.dim1)};
      switch (f.layout) {
        case recgrid::Layout::complex: {
          const std::size_t n = values.size() / 2;
          for (std::size_t i = 0; i < n; ++i) {
            re[i] = values[2 * i];
            im[i] = values[2 * i + 1];
          }
          put_values(o.a, start, count, re.data(), n);
          put_values(o.b, start, count, im.data(), n);
          break;
        }
        case recgrid::Layout::generic:
          put_values(o.a, start, count, values.data(), values.size());
          break;
        case recgrid::Layout::text: {
          std::int64_t len = 0, nwds = 0, npack = 0;
          lblchk(len, nwds, npack, ibuf);
          texts.emplace_back(o.text_base + "_" + std::to_string(p.index + 1),
                             recgrid::record_text(ibuf, nwds));
          break;
        }
        default:
          break;
      }
      return true;
    });
    for (Out& o : outs) end_set(o);
    if (!texts.empty()) {
      call("define mode", [&] { return nc_redef(id); });
      for (const auto& [n, text] : texts) text_att(NC_GLOBAL, unique(globals, n).c_str(), text);
    }
  }
};

NcFile::NcFile(const Settings& settings, recgrid::Scan& scan, Fail fail)
    : impl_(std::make_unique<Impl>(settings, scan, fail)) {}

NcFile::~NcFile() = default;

void NcFile::define(int unit, const std::string& path, const std::string& shown,
                    const std::vector<std::pair<std::string, std::string>>& globals) {
  impl_->shown = shown;
  impl_->define(unit, path, globals, summary_);
}

void NcFile::write(int unit) { impl_->write(unit, written_); }

void NcFile::close() {
  const int id = impl_->id;
  impl_->id = -1;
  impl_->call("close", [&] { return nc_close(id); });
}

void NcFile::abandon() noexcept {
  // Not nc_abort: after a failed write HDF5 may crash in it (a full file
  // system), and the run that abandons the file ends and removes it.
  impl_->id = -1;
}

}  // namespace rec2nc
