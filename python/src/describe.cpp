// The dataset of a scanned record file (describe.h).
#include "describe.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>

#include "jobenv/version.h"
#include "toolkit.h"

namespace wavpy {

namespace {

constexpr std::size_t kStepWord = 1;  // label word 2: the step

// netCDF's default fills, which rec2nc's file holds where no record is.
constexpr float kFillFloat = 9.9692099683868690e+36f;
constexpr double kFillDouble = 9.9692099683868690e+36;
constexpr std::int64_t kFillInt64 = -9223372036854775806LL;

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

std::string unique(std::set<std::string>& used, const std::string& base) {
  std::string n = base;
  for (int k = 2; used.count(n) != 0; ++k) n = base + "_" + std::to_string(k);
  used.insert(n);
  return n;
}

std::string shown_real(double v) {
  char b[32];
  const auto r = std::to_chars(b, b + sizeof b, v);
  return std::string(b, r.ptr);
}

bool is_float(double x) {
  const double back = static_cast<float>(x);
  return std::bit_cast<std::uint64_t>(back) == std::bit_cast<std::uint64_t>(x);
}

Attribute text(const std::string& name, const std::string& value) {
  Attribute a;
  a.name = name;
  a.value = value;
  return a;
}

class Builder {
 public:
  Builder(const Scanned& file, const Settings& opt, const ReadValues& read)
      : file_(file), scan_(file.scan), opt_(opt), read_(read) {}

  Description build() {
    d_.problems = scan_.problems;
    d_.globals = {
        text("Conventions", "CF-1.8"), text("title", "records of " + file_.path),
        text("source", "wavamp record file " + file_.path + " (" + file_.order +
                           "), read by rec2nc (wavamp) " + std::string(wavamp_version::kVersion))};
    for (const Attribute& a : d_.globals) globals_.insert(a.name);
    globals_.insert("history");
    if (scan_.placed == 0) return d_;
    gather();
    for (std::size_t fi = 0; fi < scan_.fields.size(); ++fi) set_times(fi);
    find_real32();
    for (std::size_t fi = 0; fi < scan_.fields.size(); ++fi) define(fi);
    texts();
    return std::move(d_);
  }

 private:
  struct Out {
    bool real32_a = true, real32_b = true;
    std::vector<std::int64_t> times;
    std::vector<std::int64_t> records;  // the field's records placed, in file order
  };

  // Each field's records, from the places the scan gave them.
  void gather() {
    outs_.assign(scan_.fields.size(), Out{});
    for (std::size_t r = 0; r < file_.records.size(); ++r) {
      const recgrid::Place& p = file_.records[r].place;
      if (p.field < 0) continue;
      const recgrid::Field& f = scan_.fields[static_cast<std::size_t>(p.field)];
      if (p.index >= f.count) continue;  // the field was left out at the scan's end
      outs_[static_cast<std::size_t>(p.field)].records.push_back(static_cast<std::int64_t>(r));
    }
  }

  static bool is_grid(recgrid::Layout l) {
    return l == recgrid::Layout::zonl || l == recgrid::Layout::four;
  }
  static bool is_complex(recgrid::Layout l) {
    return l == recgrid::Layout::four || l == recgrid::Layout::complex;
  }

  void set_times(std::size_t fi) {
    const recgrid::Field& f = scan_.fields[fi];
    if (!is_grid(f.layout)) return;
    Out& o = outs_[fi];
    const bool four = f.layout == recgrid::Layout::four;
    for (std::size_t s = 0; s < f.sets.size(); ++s) {
      const recgrid::Field::Set& set = f.sets[s];
      o.times.push_back(four ? set.steps.front() : static_cast<std::int64_t>(s));
      if (!four || set.steps.size() < 2) continue;
      std::string list;
      for (std::int64_t t : set.steps) list += (list.empty() ? "" : ", ") + std::to_string(t);
      d_.problems.push_back(f.kind + " " + (f.name.empty() ? "(blank name)" : f.name) + " set " +
                            std::to_string(s) + ": its records carry different steps (" + list +
                            "); its time is " + std::to_string(o.times.back()) +
                            ", the step of its first record");
    }
  }

  // Which variables hold 32-bit reals only: each field's values read, a
  // few records at a time, until both of its parts have shown a value that
  // is not one (for values in double, the first record), or to its end.
  void find_real32() {
    constexpr std::size_t kBatch = 64;
    std::vector<double> values;
    std::vector<Wanted> which;
    for (std::size_t fi = 0; fi < scan_.fields.size(); ++fi) {
      const recgrid::Field& f = scan_.fields[fi];
      Out& o = outs_[fi];
      o.real32_a = f.layout != recgrid::Layout::text && !opt_.force_double && f.count > 0;
      o.real32_b = o.real32_a && is_complex(f.layout);
      const std::size_t stride = values_of(f);
      for (std::size_t at = 0; at < o.records.size() && (o.real32_a || o.real32_b); at += kBatch) {
        which.clear();
        for (std::size_t k = at; k < std::min(at + kBatch, o.records.size()); ++k) {
          const std::int64_t r = o.records[k];
          which.push_back({r, &file_.records[static_cast<std::size_t>(r)]});
        }
        values.resize(which.size() * stride);
        read_(which, values, stride, nullptr);
        const std::size_t step = is_complex(f.layout) ? 2 : 1;
        for (std::size_t i = 0; i < values.size(); i += step) {
          o.real32_a = o.real32_a && is_float(values[i]);
          if (step == 2) o.real32_b = o.real32_b && is_float(values[i + 1]);
        }
      }
    }
  }

  static std::size_t values_of(const recgrid::Field& f) {
    const std::int64_t n = f.dim1 * f.dim2;
    return static_cast<std::size_t>(is_complex(f.layout) ? 2 * n : n);
  }

  // ---- coordinates: one per distinct list of values ("lat", "lat_2", ...)
  template <class Key>
  std::string coord(std::map<Key, std::string>& m, const Key& key, const char* base, std::int64_t n,
                    bool unlimited, bool& made) {
    auto it = m.find(key);
    made = it == m.end();
    if (!made) return it->second;
    const std::string name =
        unique(names_, m.empty() ? std::string(base)
                                 : std::string(base) + "_" + std::to_string(m.size() + 1));
    m.emplace(key, name);
    d_.dims.push_back({name, n, unlimited});
    return name;
  }
  Variable& coordinate_variable(const std::string& name, std::int64_t n, char dtype) {
    Variable& v = d_.variables.emplace_back();
    v.name = name;
    v.dims = {name};
    v.shape = {n};
    v.dtype = dtype;
    return v;
  }

  bool shifted_ints(const std::vector<std::int64_t>& t, std::vector<std::int64_t>& out) const {
    const double start = opt_.time_start;
    if (!(start == std::trunc(start) && std::fabs(start) <= 0x1p52)) return false;
    out.resize(t.size());
    for (std::size_t i = 0; i < t.size(); ++i) {
      if (__builtin_add_overflow(t[i], static_cast<std::int64_t>(start), &out[i])) return false;
    }
    return true;
  }

  std::string time_dim(const std::vector<std::int64_t>& t, recgrid::Layout layout) {
    bool made = false;
    const std::string name =
        coord(times_, t, "time", static_cast<std::int64_t>(t.size()), true, made);
    if (!made) return name;
    std::vector<std::int64_t> ints;
    const bool whole = opt_.time_units.empty() && shifted_ints(t, ints);
    Variable& v = coordinate_variable(name, static_cast<std::int64_t>(t.size()), whole ? 'q' : 'd');
    const bool four = layout == recgrid::Layout::four;
    if (!opt_.time_units.empty()) {
      v.attrs = {text("standard_name", "time"),
                 text("long_name", "time"),
                 text("units", opt_.time_units),
                 text("calendar", opt_.calendar.empty() ? "standard" : opt_.calendar),
                 text("axis", "T"),
                 text("comment", four ? "time_start + step_length x the model step of the set's "
                                        "records"
                                      : "time_start + step_length x the set's index in file "
                                        "order, from 0")};
    } else if (opt_.time_start == 0) {
      v.attrs = {text("long_name", four ? "model step of the set's records (label word 2)"
                                        : "set index in file order, from 0")};
    } else {
      const std::string start = shown_real(opt_.time_start);
      v.attrs = {text(
          "long_name",
          four ? "model step of the set's records (label word 2) + " + start + " (--time-start)"
               : "set index in file order, from " + start + " (--time-start)")};
    }
    if (whole) {
      v.ints = ints;
    } else {
      for (std::int64_t x : t) {
        v.reals.push_back(opt_.time_units.empty()
                              ? opt_.time_start + static_cast<double>(x)
                              : opt_.time_start + opt_.step_length * static_cast<double>(x));
      }
    }
    return name;
  }
  std::string wave_dim(const std::vector<std::int64_t>& w) {
    bool made = false;
    const std::string name =
        coord(waves_, w, "wave", static_cast<std::int64_t>(w.size()), false, made);
    if (made) {
      Variable& v = coordinate_variable(name, static_cast<std::int64_t>(w.size()), 'q');
      v.attrs = {text("long_name", "zonal wave number"), text("units", "1")};
      v.ints = w;
    }
    return name;
  }
  std::string lev_dim(const std::vector<std::int64_t>& l) {
    bool made = false;
    const std::string name =
        coord(levs_, l, "lev", static_cast<std::int64_t>(l.size()), false, made);
    if (made) {
      Variable& v = coordinate_variable(name, static_cast<std::int64_t>(l.size()), 'q');
      const bool pressure = toolkit::is_pressure(opt_.lev_units);
      if (pressure) v.attrs.push_back(text("standard_name", "air_pressure"));
      v.attrs.push_back(
          text("long_name", pressure ? "pressure (label word 4)" : "level (label word 4)"));
      if (!opt_.lev_units.empty()) v.attrs.push_back(text("units", opt_.lev_units));
      if (!opt_.lev_positive.empty()) {
        v.attrs.push_back(text("positive", opt_.lev_positive));
      } else if (pressure) {
        v.attrs.push_back(text("positive", "down"));
      }
      v.attrs.push_back(text("axis", "Z"));
      v.ints = l;
    }
    return name;
  }
  std::string lat_dim(std::int64_t n) {
    bool made = false;
    const std::string name = coord(lats_, n, "lat", n, false, made);
    if (made) {
      Variable& v = coordinate_variable(name, n, 'd');
      if (opt_.lat == recgrid::Lat::index) {
        v.attrs = {text("long_name", "latitude row"), text("units", "1")};
      } else {
        v.attrs = {text("standard_name", "latitude"), text("long_name", "latitude"),
                   text("units", "degrees_north")};
      }
      v.attrs.push_back(text("axis", "Y"));
      v.attrs.push_back(text("comment", recgrid::lat_description(opt_.lat)));
      v.reals = recgrid::latitudes(n, opt_.lat);
    }
    return name;
  }

  // ---- the fields
  Variable& values_variable(const std::string& name, const std::vector<std::string>& dims,
                            bool real32, const recgrid::Field& f, const std::string& what) {
    Variable& v = d_.variables.emplace_back();
    v.name = name;
    v.dims = dims;
    for (const std::string& dn : dims) v.shape.push_back(size_of(dn));
    v.dtype = real32 ? 'f' : 'd';
    v.fill = real32 ? static_cast<double>(kFillFloat) : kFillDouble;
    Attribute fill;
    fill.name = "_FillValue";
    fill.type = real32 ? Attribute::float32 : Attribute::float64;
    fill.reals = {v.fill};
    v.attrs.push_back(fill);
    v.attrs.push_back(
        text("long_name", (f.name.empty() ? std::string("(blank name)") : f.name) + ": " + what));
    if (!opt_.units.empty()) v.attrs.push_back(text("units", opt_.units));
    v.attrs.push_back(text("record_kind", f.kind));
    v.attrs.push_back(text("record_name", f.name));
    Attribute density;
    density.name = "packing_density";
    density.type = Attribute::int64;
    density.ints = f.densities;
    v.attrs.push_back(density);
    v.in_records = true;
    v.record_values = static_cast<std::int64_t>(values_of(f));
    v.part = is_complex(f.layout) ? 1 : 0;
    return v;
  }
  Variable& label_words(const std::string& name, const std::vector<std::string>& dims,
                        const char* long_name) {
    Variable& v = d_.variables.emplace_back();
    v.name = name;
    v.dims = dims;
    for (const std::string& dn : dims) v.shape.push_back(size_of(dn));
    v.dtype = 'q';
    v.attrs = {text("long_name", long_name)};
    return v;
  }
  std::int64_t size_of(const std::string& dim) const {
    for (const Dimension& d : d_.dims) {
      if (d.name == dim) return d.size;
    }
    return 0;
  }

  void define(std::size_t fi) {
    const recgrid::Field& f = scan_.fields[fi];
    const Out& o = outs_[fi];
    const std::string name = clean(f.name.empty() ? "blank" : f.name);
    const std::string kn = clean(f.kind) + (f.name.empty() ? "" : "_" + name);
    if (f.count == 0) return;
    switch (f.layout) {
      case recgrid::Layout::zonl: {
        const std::vector<std::string> dims = {time_dim(o.times, f.layout), wave_dim(f.waves),
                                               lev_dim(f.levels), lat_dim(f.nlat)};
        Variable& v = values_variable(unique(names_, name), dims, o.real32_a, f,
                                      "zonal cross-section (\"ZONL\" records)");
        place(v, fi, 3);
        break;
      }
      case recgrid::Layout::four: {
        const std::vector<std::string> dims = {time_dim(o.times, f.layout), lev_dim(f.levels),
                                               lat_dim(f.nlat), wave_dim(f.waves)};
        const std::string re = unique(names_, name + "_re"), im = unique(names_, name + "_im");
        place(values_variable(re, dims, o.real32_a, f,
                              "real part of the Fourier coefficients (\"FOUR\" records)"),
              fi, 2);
        Variable& b = values_variable(im, dims, o.real32_b, f,
                                      "imaginary part of the Fourier coefficients (\"FOUR\" "
                                      "records)");
        place(b, fi, 2);
        b.part = 2;
        Variable& s = label_words(unique(names_, name + "_step"), {dims[0], dims[1]},
                                  "label step of each record");
        s.ints.assign(static_cast<std::size_t>(s.shape[0] * s.shape[1]), kFillInt64);
        const Variable& cells = d_.variables[d_.variables.size() - 2];
        for (std::size_t c = 0; c < cells.cells.size(); ++c) {
          if (cells.cells[c] < 0) continue;
          s.ints[c] = file_.records[static_cast<std::size_t>(cells.cells[c])].label[kStepWord];
        }
        break;
      }
      case recgrid::Layout::generic:
      case recgrid::Layout::complex: {
        const std::string base = unique(names_, kn);
        const std::vector<std::string> dims = {base + "_record", base + "_dim2", base + "_dim1"};
        d_.dims.push_back({dims[0], f.count, false});
        d_.dims.push_back({dims[1], f.dim2, false});
        d_.dims.push_back({dims[2], f.dim1, false});
        const std::string what = "\"" + f.kind + "\" records";
        if (f.layout == recgrid::Layout::complex) {
          const std::string re = unique(names_, base + "_re"), im = unique(names_, base + "_im");
          place(values_variable(re, dims, o.real32_a, f, "real part, " + what), fi, 1);
          Variable& b = values_variable(im, dims, o.real32_b, f, "imaginary part, " + what);
          place(b, fi, 1);
          b.part = 2;
        } else {
          place(values_variable(base, dims, o.real32_a, f, what), fi, 1);
        }
        label_words(unique(names_, base + "_step"), {dims[0]}, "label step of each record").ints =
            f.record_steps;
        label_words(unique(names_, base + "_level"), {dims[0]}, "label level of each record").ints =
            f.record_levels;
        label_words(unique(names_, base + "_extra"), {dims[0]}, "label word 7 of each record")
            .ints = f.record_extras;
        break;
      }
      case recgrid::Layout::text:
        text_base_[fi] = unique(text_bases_, kn);
        break;
    }
  }

  // Which record fills each cell of the variable's first `leading`
  // dimensions: (set, wave, level) for "ZONL", (set, level) for "FOUR",
  // (record) for the others.
  void place(Variable& v, std::size_t fi, std::size_t leading) {
    v.leading = leading;
    std::int64_t cells = 1;
    for (std::size_t k = 0; k < leading; ++k) cells *= v.shape[k];
    v.cells.assign(static_cast<std::size_t>(cells), -1);
    const recgrid::Field& f = scan_.fields[fi];
    for (std::int64_t r : outs_[fi].records) {
      const recgrid::Place& p = file_.records[static_cast<std::size_t>(r)].place;
      std::int64_t c = p.index;
      if (f.layout == recgrid::Layout::zonl) {
        c = (p.index * v.shape[1] + p.wave) * v.shape[2] + p.level;
      } else if (f.layout == recgrid::Layout::four) {
        c = p.index * v.shape[1] + p.level;
      }
      v.cells[static_cast<std::size_t>(c)] = r;
    }
  }

  // "LABL" and "CHAR" records as global text attributes, in file order.
  void texts() {
    std::vector<Wanted> which;
    std::vector<std::string> names;
    for (std::size_t r = 0; r < file_.records.size(); ++r) {
      const recgrid::Place& p = file_.records[r].place;
      if (p.field < 0) continue;
      const auto it = text_base_.find(static_cast<std::size_t>(p.field));
      if (it == text_base_.end()) continue;
      which.push_back({static_cast<std::int64_t>(r), &file_.records[r]});
      names.push_back(it->second + "_" + std::to_string(p.index + 1));
    }
    std::vector<std::string> texts;
    read_(which, {}, 0, &texts);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      d_.globals.push_back(text(unique(globals_, names[k]), texts[k]));
    }
  }

  const Scanned& file_;
  const recgrid::Scan& scan_;
  const Settings& opt_;
  const ReadValues& read_;
  Description d_;
  std::vector<Out> outs_;
  std::set<std::string> names_, globals_, text_bases_;
  std::map<std::size_t, std::string> text_base_;
  std::map<std::vector<std::int64_t>, std::string> times_, waves_, levs_;
  std::map<std::int64_t, std::string> lats_;
};

}  // namespace

Description describe(const Scanned& file, const Settings& settings, const ReadValues& read) {
  return Builder(file, settings, read).build();
}

}  // namespace wavpy
