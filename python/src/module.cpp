// wavamp._wavamp: the record file's scan and its records' values for the
// Python package (python/wavamp/), through the library's reader and codec.
//
//   open(path, byteorder, lat, lev_units, lev_positive, units, time_units,
//        step_length, time_start, calendar, double, format) -> dict
//       One scan of the labels: the dataset (dimensions, attributes,
//       variables; for each variable in records, which record fills each
//       cell), and where every record lies (offsets, labels).
//   read(targets, rows, path, big, identity, offsets, numbers, labels, nvalues)
//       The values of the records at `offsets` (their indices `numbers`,
//       their labels as scanned) into the rows `rows` of each target
//       (array, part): every value (part 0) or the real or imaginary parts
//       (1, 2), each record read once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "describe.h"
#include "jobenv/version.h"
#include "records.h"
#include "toolkit.h"

namespace py = pybind11;

namespace {

using wavpy::Fault;

py::object attribute_value(const wavpy::Attribute& a) {
  switch (a.type) {
    case dataset::Type::text:
      // Text as netCDF's clients decode it: bytes that are no UTF-8 replaced.
      return py::reinterpret_steal<py::object>(
          PyUnicode_DecodeUTF8(a.text.data(), static_cast<Py_ssize_t>(a.text.size()), "replace"));
    case dataset::Type::int32:
      return py::array_t<std::int32_t>(py::cast(a.ints));
    case dataset::Type::int64:
      return py::array_t<std::int64_t>(py::cast(a.ints));
    case dataset::Type::float32:
      return py::array_t<float>(py::cast(a.reals));
    case dataset::Type::float64:
      return py::array_t<double>(py::cast(a.reals));
  }
  return py::none();
}

py::dict attributes(const std::vector<wavpy::Attribute>& list) {
  py::dict d;
  for (const wavpy::Attribute& a : list) d[py::str(a.name)] = attribute_value(a);
  return d;
}

template <class T>
py::array_t<T> array_of(const std::vector<T>& v, const std::vector<std::int64_t>& shape) {
  std::vector<py::ssize_t> s(shape.begin(), shape.end());
  py::array_t<T> a(s);
  if (!v.empty()) std::memcpy(a.mutable_data(), v.data(), v.size() * sizeof(T));
  return a;
}

// With steps_from, every "ZONL" field of `file` must be made from the
// "FOUR" file's (rec2nc's refusal, in its words).
void pair_with(const wavpy::Scanned& file, const wavpy::Scanned& four,
               const std::string& four_path) {
  const std::string pair = toolkit::shown(file.path) + " and " + toolkit::shown(four_path);
  bool zonl = false;
  for (const recgrid::Field& f : file.scan.fields) {
    if (f.layout != recgrid::Layout::zonl) continue;
    zonl = true;
    std::vector<std::int64_t> steps;
    if (std::string why = recgrid::zonl_steps(f, four.scan, four_path, steps); !why.empty()) {
      throw Fault(Fault::value, pair + " do not belong together: " + why);
    }
  }
  if (!zonl) {
    throw Fault(Fault::value, toolkit::shown(file.path) +
                                  " holds no \"ZONL\" field: steps_from has nothing to time");
  }
}

// A field that units= or attrs= names must be one of the file's (attrs=
// may name one of the data variables too: TEMP_zm), as rec2nc checks its
// --units and --attr once the variables are known.
void named(const wavpy::Scanned& file, const wavpy::Description& d, const std::string& field,
           const char* keyword, bool variable) {
  for (const recgrid::Field& f : file.scan.fields) {
    if (f.name == field) return;
  }
  for (const wavpy::Variable& v : d.variables) {
    if (variable && v.in_records && v.name == field) return;
  }
  throw Fault(Fault::value, std::string(keyword) + ": " + toolkit::shown(file.path) +
                                " holds no field " + toolkit::shown(field) +
                                (variable ? " and makes no variable of that name" : ""));
}

py::dict open_file(const std::string& path, std::optional<std::string> byteorder,
                   const std::string& lat, const std::string& lev_units,
                   const std::string& lev_positive, const std::string& units,
                   const std::string& time_units, double step_length, double time_start,
                   const std::string& calendar, bool force_double, const std::string& format,
                   bool float32, bool one_variable,
                   const std::map<std::string, std::string>& field_units,
                   const std::vector<std::tuple<std::string, std::string, std::string>>& attrs,
                   const std::string& steps_from) {
  dataset::Options s;
  s.float32 = float32;
  s.one_variable = one_variable;
  s.field_units = field_units;
  for (const auto& [field, name, value] : attrs) s.field_attributes.push_back({field, name, value});
  if (format != "nc4" && format != "nc4c") {
    throw Fault(Fault::value, "format=" + format + ": nc4 or nc4c");
  }
  s.classic = format == "nc4c";
  if (!recgrid::parse_lat(lat, s.lat)) {
    throw Fault(
        Fault::value,
        "lat=" + lat +
            ": gauss, gauss-ns, regular, regular-ns, regular-poles, regular-poles-ns or index");
  }
  char forced = 0;
  if (byteorder && *byteorder == "big") {
    forced = 'b';
  } else if (byteorder && *byteorder == "little") {
    forced = 'l';
  } else if (byteorder) {
    throw Fault(Fault::value,
                "byteorder=" + *byteorder + ": big or little (or None: found from the file)");
  }
  s.lev_units = lev_units;
  s.lev_positive = lev_positive;
  s.units = units;
  s.time_units = time_units;
  s.step_length = step_length;
  s.time_start = time_start;
  s.calendar = calendar;
  s.force_double = force_double;

  wavpy::Scanned file;
  wavpy::Description d;
  {
    py::gil_scoped_release unlocked;
    // The "FOUR" file that steps_from names first: the steps of its
    // complete sets time the "ZONL" sets made from it.
    wavpy::Scanned four;
    if (!steps_from.empty()) {
      four = wavpy::scan_file(steps_from, 0);
      for (const recgrid::Field& f : four.scan.fields) {
        if (f.layout == recgrid::Layout::four && s.set_steps.count(f.name) == 0) {
          s.set_steps[f.name] = recgrid::complete_steps(f);
        }
      }
      // Its grid record stands in for one the file lacks, as for rec2nc.
      s.has_steps_grid = four.scan.has_grid;
      s.steps_grid = four.scan.grid;
    }
    file = wavpy::scan_file(path, forced);
    if (!steps_from.empty()) pair_with(file, four, steps_from);
    d = wavpy::describe(file, s,
                        [&](std::span<const wavpy::Wanted> which, const wavpy::Take& take) {
                          wavpy::read_records(file.path, file.big, file.identity, which, take);
                        });
    if (file.scan.placed > 0) {
      for (const auto& [field, given] : field_units) named(file, d, field, "units", false);
      for (const auto& [field, name, value] : attrs) named(file, d, field, "attrs", true);
    }
  }

  py::dict out;
  out["path"] = path;
  out["big"] = file.big;
  out["order"] = file.order;
  out["identity"] = py::make_tuple(file.identity.dev, file.identity.ino, file.identity.size,
                                   file.identity.mtime_ns);
  const auto n = static_cast<py::ssize_t>(file.records.size());
  py::array_t<std::int64_t> offsets(n), labels({n, py::ssize_t{8}});
  // Straight into the arrays' memory (C order, n and n by 8): one pass
  // without the per-element checks of at().
  std::int64_t* offset_out = offsets.mutable_data();
  std::int64_t* label_out = labels.mutable_data();
  for (const wavpy::Location& at : file.records) {
    *offset_out++ = at.offset;
    label_out = std::copy(at.label.begin(), at.label.end(), label_out);
  }
  out["offsets"] = offsets;
  out["labels"] = labels;
  py::list dims;
  for (const wavpy::Dimension& dim : d.dims)
    dims.append(py::make_tuple(dim.name, dim.size, dim.unlimited));
  out["dims"] = dims;
  out["attrs"] = attributes(d.globals);
  py::list vars;
  for (const wavpy::Variable& v : d.variables) {
    py::dict e;
    e["name"] = v.name;
    e["dims"] = py::tuple(py::cast(v.dims));
    e["shape"] = py::tuple(py::cast(v.shape));
    e["dtype"] = std::string(1, v.dtype);
    e["attrs"] = attributes(v.attrs);
    if (v.in_records) {
      const std::vector<std::int64_t> lead(
          v.shape.begin(), v.shape.begin() + static_cast<std::ptrdiff_t>(v.leading));
      e["cells"] = array_of(v.cells, lead);
      e["part"] = v.part;
      e["field"] = v.field;
      e["record_values"] = v.record_values;
      e["fill"] = v.fill;
    } else if (v.dtype == 'q') {
      e["data"] = array_of(v.ints, v.shape);
    } else if (v.dtype == 'i') {
      e["data"] = array_of(std::vector<std::int32_t>(v.ints.begin(), v.ints.end()), v.shape);
    } else {
      e["data"] = array_of(v.reals, v.shape);
    }
    vars.append(e);
  }
  out["variables"] = vars;
  out["problems"] = py::cast(d.problems);
  out["records"] = file.scan.records;
  out["placed"] = file.scan.placed;
  return out;
}

// One array that a read fills: its rows hold the values of one record
// each, every value (part 0) or the real or imaginary parts (1, 2), as
// float32 (values that are 32-bit reals) or float64; where the target is
// masked, values equal to its fill are NaN.
struct Target {
  py::array array;
  int part = 0;
  bool f32 = false;
  bool masked = false;
  double fill = 0;
  std::size_t width = 0;
  void* data = nullptr;
};

// The fill's values of a row made NaN, compared in the row's type as
// xarray compares them.
template <class T>
void mask(T* out, std::size_t width, double fill) {
  const T f = static_cast<T>(fill);
  for (std::size_t i = 0; i < width; ++i) {
    if (out[i] == f) out[i] = std::numeric_limits<T>::quiet_NaN();
  }
}

// A record's values (every one, or its real or imaginary parts) into a row.
template <class T>
void spread(const std::vector<double>& values, int part, T* out, std::size_t width) {
  const std::size_t step = part == 0 ? 1 : 2, first = part == 2 ? 1 : 0;
  for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<T>(values[first + step * i]);
}

// Fills the rows `rows` of each target's array with the values of the
// records at `offsets` (their indices `numbers`, their labels as scanned),
// one record a row; each record is read and unpacked once for all targets.
// A target is (array, part) or (array, part, fill): with a fill (not None),
// that fill's values are NaN.
void read_rows(py::list targets,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> rows,
               const std::string& path, bool big, py::tuple identity,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> offsets,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> numbers,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> labels,
               std::int64_t nvalues) {
  const wavpy::Identity id{identity[0].cast<std::int64_t>(), identity[1].cast<std::int64_t>(),
                           identity[2].cast<std::int64_t>(), identity[3].cast<std::int64_t>()};
  const auto n = static_cast<std::size_t>(offsets.size());
  if (static_cast<std::size_t>(numbers.size()) != n ||
      static_cast<std::size_t>(labels.size()) != 8 * n ||
      static_cast<std::size_t>(rows.size()) != n || nvalues < 0) {
    throw Fault(Fault::value,
                "read: rows, offsets, numbers and labels (n by 8) of the same records");
  }
  std::vector<Target> to;
  for (py::handle h : targets) {
    const auto pair = h.cast<py::tuple>();
    Target t;
    t.array = pair[0].cast<py::array>();
    t.part = pair[1].cast<int>();
    if (pair.size() > 2 && !pair[2].is_none()) {
      t.masked = true;
      t.fill = pair[2].cast<double>();
    }
    t.f32 = py::isinstance<py::array_t<float>>(t.array);
    t.width = static_cast<std::size_t>(t.part != 0 ? nvalues / 2 : nvalues);
    const bool f64 = py::isinstance<py::array_t<double>>(t.array);
    if (t.part < 0 || t.part > 2 || (t.part != 0 && nvalues % 2 != 0) || !(t.f32 || f64) ||
        t.array.ndim() != 2 || static_cast<std::size_t>(t.array.shape(1)) != t.width ||
        !(t.array.flags() & py::array::c_style) || !t.array.writeable()) {
      throw Fault(Fault::value,
                  "read: each target a writeable float32 or float64 array of rows of " +
                      std::to_string(t.width) + " values, and its part 0, 1 or 2");
    }
    for (std::size_t k = 0; k < n; ++k) {
      if (rows.data()[k] < 0 || rows.data()[k] >= t.array.shape(0)) {
        throw Fault(Fault::value, "read: a row outside its target");
      }
    }
    t.data = t.array.mutable_data();
    to.push_back(std::move(t));
  }
  std::vector<wavpy::Location> at(n);
  std::vector<wavpy::Wanted> which(n);
  for (std::size_t k = 0; k < n; ++k) {
    at[k].offset = offsets.data()[k];
    std::copy_n(labels.data() + 8 * k, 8, at[k].label.begin());
    which[k] = {numbers.data()[k], &at[k]};
  }
  const std::int64_t* row = rows.data();
  py::gil_scoped_release unlocked;
  std::vector<double> scratch;
  wavpy::read_records(
      path, big, id, which, [&](std::size_t k, std::span<std::int64_t> ibuf, std::int64_t nwds) {
        if (nwds != nvalues) {
          throw Fault(Fault::os, toolkit::shown(path) + ": " +
                                     toolkit::record_name(which[k].index, which[k].at->label) +
                                     ": not a record of its variable");
        }
        if (to.size() == 1 && to[0].part == 0 && !to[0].f32) {
          // Straight into the row.
          double* out =
              static_cast<double*>(to[0].data) + static_cast<std::size_t>(row[k]) * to[0].width;
          wavpy::unpack(ibuf, nwds, std::span<double>(out, to[0].width));
          if (to[0].masked) mask(out, to[0].width, to[0].fill);
          return;
        }
        // Once into the scratch, then each target's part.
        scratch.resize(static_cast<std::size_t>(nwds));
        wavpy::unpack(ibuf, nwds, scratch);
        for (const Target& t : to) {
          const std::size_t at_row = static_cast<std::size_t>(row[k]) * t.width;
          if (t.f32) {
            float* out = static_cast<float*>(t.data) + at_row;
            spread(scratch, t.part, out, t.width);
            if (t.masked) mask(out, t.width, t.fill);
          } else {
            double* out = static_cast<double*>(t.data) + at_row;
            spread(scratch, t.part, out, t.width);
            if (t.masked) mask(out, t.width, t.fill);
          }
        }
      });
}

}  // namespace

PYBIND11_MODULE(_wavamp, m) {
  m.doc() = "Record files of the wavamp family: their scan and their records' values.";
  m.attr("__version__") = std::string(wavamp_version::kVersion);
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Fault& f) {
      if (f.kind == Fault::value) {
        PyErr_SetString(PyExc_ValueError, f.what());
      } else if (f.error != 0) {
        py::object e = py::reinterpret_borrow<py::object>(PyExc_OSError)(f.error, f.what());
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(e.ptr())), e.ptr());
      } else {
        PyErr_SetString(PyExc_OSError, f.what());
      }
    }
  });
  m.def("open", &open_file, py::arg("path"), py::arg("byteorder") = py::none(),
        py::arg("lat") = "gauss", py::arg("lev_units") = "", py::arg("lev_positive") = "",
        py::arg("units") = "", py::arg("time_units") = "", py::arg("step_length") = 1.0,
        py::arg("time_start") = 0.0, py::arg("calendar") = "", py::arg("double") = false,
        py::arg("format") = "nc4", py::arg("float32") = false, py::arg("one_variable") = false,
        py::arg("field_units") = std::map<std::string, std::string>{},
        py::arg("attrs") = std::vector<std::tuple<std::string, std::string, std::string>>{},
        py::arg("steps_from") = "");
  m.def("read", &read_rows, py::arg("targets"), py::arg("rows"), py::arg("path"), py::arg("big"),
        py::arg("identity"), py::arg("offsets"), py::arg("numbers"), py::arg("labels"),
        py::arg("nvalues"));
}
