// The dataset of a scanned record file from its plan (describe.h).
#include "describe.h"

#include <algorithm>
#include <set>

#include "options.h"

namespace wavpy {

namespace {

// netCDF's default fills of the integer types, which rec2nc's file holds
// where a "FOUR" set has no record for a level.
constexpr std::int64_t kFillInt64 = -9223372036854775806LL;
constexpr std::int64_t kFillInt32 = -2147483647;

char dtype_of(dataset::Type t) {
  switch (t) {
    case dataset::Type::int32:
      return 'i';
    case dataset::Type::int64:
      return 'q';
    case dataset::Type::float32:
      return 'f';
    case dataset::Type::float64:
    case dataset::Type::text:
      break;
  }
  return 'd';
}

Attribute attribute(const dataset::Attribute& a) {
  return {a.name, a.type, a.text, a.ints, a.reals};
}

class Builder {
 public:
  Builder(const Scanned& file, const dataset::Options& options, const ReadRecords& read)
      : file_(file), scan_(file.scan), opt_(options), read_(read) {}

  Description build() {
    // rec2nc's global attributes but its history: nothing was converted.
    const dataset::Globals globals = dataset::globals(file_.path, file_.order);
    gather();
    const dataset::Plan plan = dataset::make(scan_, opt_, globals, find_real32());
    d_.problems = scan_.problems;
    d_.problems.insert(d_.problems.end(), plan.problems.begin(), plan.problems.end());
    for (const dataset::Attribute& a : plan.globals) d_.globals.push_back(attribute(a));
    for (const dataset::Dimension& dim : plan.dims)
      d_.dims.push_back({dim.name, dim.size, dim.unlimited});
    for (std::size_t vi = 0; vi < plan.vars.size(); ++vi) add(plan, static_cast<int>(vi));
    texts(plan);
    return std::move(d_);
  }

 private:
  // Each field's records placed, in file order, from the places the scan
  // gave them (a field left out at the scan's end has none).
  void gather() {
    records_.assign(scan_.fields.size(), {});
    for (std::size_t r = 0; r < file_.places.size(); ++r) {
      const recgrid::Place& p = file_.places[r];
      if (p.field < 0) continue;
      if (p.index >= scan_.fields[static_cast<std::size_t>(p.field)].count) continue;
      records_[static_cast<std::size_t>(p.field)].push_back(static_cast<std::int64_t>(r));
    }
  }

  static std::size_t values_of(const recgrid::Field& f) {
    const bool complex = f.layout == recgrid::Layout::four || f.layout == recgrid::Layout::complex;
    return static_cast<std::size_t>((complex ? 2 : 1) * f.dim1 * f.dim2);
  }

  // Which parts hold 32-bit reals only: each field's values read until
  // each part has shown a value that is not one (for values in double, the
  // first record), or to its end: one record, then batches twice as large
  // each time up to kBatch, so that the usual case reads one record.
  std::vector<dataset::Real32> find_real32() {
    constexpr std::size_t kBatch = 64;
    std::vector<dataset::Real32> r = dataset::assume_real32(scan_, opt_);
    std::vector<double> values;
    std::vector<Location> at_k;
    std::vector<Wanted> which;
    for (std::size_t fi = 0; fi < scan_.fields.size(); ++fi) {
      const recgrid::Field& f = scan_.fields[fi];
      const std::size_t stride = values_of(f);
      const std::vector<std::int64_t>& recs = records_[fi];
      std::size_t batch = 1;
      for (std::size_t at = 0; at < recs.size() && (r[fi].values || r[fi].imag);
           at += batch, batch = std::min(2 * batch, kBatch)) {
        which.clear();
        at_k.clear();
        for (std::size_t k = at; k < std::min(at + batch, recs.size()); ++k) {
          at_k.push_back(file_.location(static_cast<std::size_t>(recs[k])));
        }
        for (std::size_t k = 0; k < at_k.size(); ++k) which.push_back({recs[at + k], &at_k[k]});
        values.resize(which.size() * stride);
        read_(which, [&](std::size_t k, std::span<std::int64_t> ibuf, std::int64_t nwds) {
          unpack(ibuf, nwds, std::span<double>(values).subspan(k * stride, stride));
        });
        for (std::size_t k = 0; k < which.size(); ++k) {
          dataset::note_values(r[fi], f.layout,
                               std::span<const double>(values).subspan(k * stride, stride));
        }
      }
    }
    return r;
  }

  std::int64_t size_of(const dataset::Plan& plan, int dim, int field) const {
    const dataset::Dimension& d = plan.dims[static_cast<std::size_t>(dim)];
    if (!d.unlimited) return d.size;
    // A time dimension: as long as the sets of its field.
    return static_cast<std::int64_t>(scan_.fields[static_cast<std::size_t>(field)].sets.size());
  }

  void add(const dataset::Plan& plan, int vi) {
    const dataset::Variable& pv = plan.vars[static_cast<std::size_t>(vi)];
    Variable& v = d_.variables.emplace_back();
    v.name = pv.name;
    v.dtype = dtype_of(pv.type);
    for (const dataset::Attribute& a : pv.attributes) v.attrs.push_back(attribute(a));
    const dataset::FieldPlan* fp =
        pv.field >= 0 ? &plan.fields[static_cast<std::size_t>(pv.field)] : nullptr;
    for (int dim : pv.dims) {
      v.dims.push_back(plan.dims[static_cast<std::size_t>(dim)].name);
      v.shape.push_back(size_of(plan, dim, pv.field >= 0 ? pv.field : 0));
    }
    // The unlimited dimension's length, now known.
    for (std::size_t k = 0; k < pv.dims.size(); ++k) {
      Dimension& d = d_.dims[static_cast<std::size_t>(pv.dims[k])];
      if (d.unlimited) d.size = v.shape[k];
    }
    switch (pv.role) {
      case dataset::Role::time: {
        dataset::Times t =
            dataset::time_values(scan_.fields[static_cast<std::size_t>(pv.field)], opt_);
        v.ints = std::move(t.ints);
        v.reals = std::move(t.reals);
        break;
      }
      case dataset::Role::coordinate:
      case dataset::Role::auxiliary:
      case dataset::Role::levels:
      case dataset::Role::extras:
        v.ints = pv.ints;
        v.reals = pv.reals;
        break;
      case dataset::Role::steps:
        if (fp->layout == recgrid::Layout::four) {
          four_steps(v, static_cast<std::size_t>(pv.field), *fp);
        } else {
          v.ints = pv.ints;
        }
        break;
      case dataset::Role::values:
      case dataset::Role::imag:
        in_records(v, static_cast<std::size_t>(pv.field), *fp, vi == fp->zm);
        v.part = fp->imag < 0 ? 0 : pv.role == dataset::Role::values ? 1 : 2;
        v.field = pv.field;
        v.fill = pv.type == dataset::Type::float32 ? static_cast<double>(dataset::kFillFloat)
                                                   : dataset::kFillDouble;
        return;
    }
    // Whole numbers of a real type (the classic model's, where a value
    // does not fit 32 bits) as reals.
    if ((v.dtype == 'd' || v.dtype == 'f') && v.reals.empty()) {
      v.reals.assign(v.ints.begin(), v.ints.end());
      v.ints.clear();
    }
  }

  // The cell of a record's place among the leading dimensions of a
  // variable of the field, as the plan's FieldPlan says where each record
  // goes: (set, wave, level) for "ZONL" (the waves after the zonal mean's
  // one place up), (set, level) for its zonal mean and for "FOUR", (record)
  // for the others; -1 for a record that goes to another variable.
  static std::int64_t cell(const recgrid::Place& p, const dataset::FieldPlan& fp, bool zm) {
    switch (fp.layout) {
      case recgrid::Layout::zonl: {
        const bool mean = p.wave == fp.zm_wave;
        if (zm != mean) return -1;
        if (zm) return p.index * fp.levels_per_set + p.level;
        const std::int64_t w = p.wave - (fp.zm_wave >= 0 && p.wave > fp.zm_wave ? 1 : 0);
        return (p.index * fp.waves + w) * fp.levels_per_set + p.level;
      }
      case recgrid::Layout::four:
        return p.index * fp.levels_per_set + p.level;
      default:
        return p.index;
    }
  }
  static std::size_t leading(recgrid::Layout l, bool zm) {
    return l == recgrid::Layout::zonl && !zm ? 3 : is_grid(l) ? 2 : 1;
  }
  static bool is_grid(recgrid::Layout l) {
    return l == recgrid::Layout::zonl || l == recgrid::Layout::four;
  }

  void in_records(Variable& v, std::size_t fi, const dataset::FieldPlan& fp, bool zm) {
    v.in_records = true;
    v.leading = leading(fp.layout, zm);
    v.record_values = static_cast<std::int64_t>(values_of(scan_.fields[fi]));
    std::int64_t cells = 1;
    for (std::size_t k = 0; k < v.leading; ++k) cells *= v.shape[k];
    v.cells.assign(static_cast<std::size_t>(cells), -1);
    for (std::int64_t r : records_[fi]) {
      const std::int64_t c = cell(file_.places[static_cast<std::size_t>(r)], fp, zm);
      if (c >= 0) v.cells[static_cast<std::size_t>(c)] = r;
    }
  }

  // A "FOUR" field's steps (set, level): label word 2 of the record there,
  // the type's fill where a set has no record for the level.
  void four_steps(Variable& v, std::size_t fi, const dataset::FieldPlan& fp) {
    v.ints.assign(static_cast<std::size_t>(v.shape[0] * v.shape[1]),
                  v.dtype == 'i' ? kFillInt32 : kFillInt64);
    for (std::int64_t r : records_[fi]) {
      const auto k = static_cast<std::size_t>(r);
      v.ints[static_cast<std::size_t>(cell(file_.places[k], fp, false))] = file_.steps[k];
    }
  }

  // "LABL" and "CHAR" records as global text attributes, in file order,
  // each name made unique against those before it.
  void texts(const dataset::Plan& plan) {
    const auto is_text = [](const dataset::FieldPlan& fp) {
      return fp.layout == recgrid::Layout::text;
    };
    if (std::none_of(plan.fields.begin(), plan.fields.end(), is_text)) return;
    std::vector<Location> at;
    std::vector<Wanted> which;
    std::vector<std::string> names;
    for (std::size_t r = 0; r < file_.places.size(); ++r) {
      const recgrid::Place& p = file_.places[r];
      if (p.field < 0) continue;
      const dataset::FieldPlan& fp = plan.fields[static_cast<std::size_t>(p.field)];
      if (!is_text(fp)) continue;
      at.push_back(file_.location(r));
      which.push_back({static_cast<std::int64_t>(r), nullptr});
      names.push_back(fp.text_base + "_" + std::to_string(p.index + 1));
    }
    for (std::size_t k = 0; k < which.size(); ++k) which[k].at = &at[k];
    std::vector<std::string> texts;
    read_(which, [&](std::size_t, std::span<std::int64_t> ibuf, std::int64_t nwds) {
      texts.push_back(recgrid::record_text(ibuf, nwds));
    });
    std::set<std::string> used;
    for (const Attribute& a : d_.globals) used.insert(a.name);
    for (std::size_t k = 0; k < texts.size(); ++k) {
      std::string n = names[k];
      for (int j = 2; used.count(n) != 0; ++j) n = names[k] + "_" + std::to_string(j);
      used.insert(n);
      Attribute a;
      a.name = n;
      a.text = texts[k];
      d_.globals.push_back(a);
    }
  }

  const Scanned& file_;
  const recgrid::Scan& scan_;
  const dataset::Options& opt_;
  const ReadRecords& read_;
  Description d_;
  std::vector<std::vector<std::int64_t>> records_;
};

}  // namespace

Description describe(const Scanned& file, const dataset::Options& options,
                     const ReadRecords& read) {
  return Builder(file, options, read).build();
}

}  // namespace wavpy
