// wavamp._wavamp: the record file's scan and its records' values for the
// Python package (python/wavamp/), through the library's reader and codec.
//
//   open(path, options, byteorder, field_units, attrs) -> dict
//       The options (a dict of the keywords given: lat, lev_units,
//       lev_positive, units, steps_from, time_units, step_length,
//       time_start, calendar, one_variable, float32, double, format; each
//       field's units and attributes apart) checked as rec2nc checks its
//       own, then one scan of the labels: the dataset (dimensions,
//       attributes, variables; for each variable in records, which record
//       fills each cell), where every record lies (offsets, labels), and
//       what is worth telling of the options (notes).
//   read(targets, cells, path, big, identity, offsets, steps, label_of,
//        label_table, nvalues)
//       Row k of each target (array, part, fill, masked) from record
//       cells[k] of the file (its offset, its label as scanned: row
//       label_of[cells[k]] of label_table with word 2 steps[cells[k]]), or
//       the fill where cells[k] is -1: every value (part 0) or the real or
//       imaginary parts (1, 2), each record read once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "describe.h"
#include "jobenv/version.h"
#include "options.h"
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

// A vector of integers (or of arrays of them: labels) as a numpy array of
// `shape` that owns it: its memory becomes the array's, nothing is copied.
template <class T>
struct WordOf {
  using type = T;
};
template <class W, std::size_t N>
struct WordOf<std::array<W, N>> {
  using type = W;
};
template <class T>
auto handed_over(std::vector<T>&& v, std::vector<py::ssize_t> shape) {
  using Word = typename WordOf<T>::type;
  auto* held = new std::vector<T>(std::move(v));
  py::capsule owner(held, [](void* p) { delete static_cast<std::vector<T>*>(p); });
  return py::array_t<Word>(std::move(shape), reinterpret_cast<const Word*>(held->data()), owner);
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

// The keyword that sets each choice, as the refusals name it.
std::string keyword(dataset::Choice c) {
  switch (c) {
    case dataset::Choice::lat:
      return "lat";
    case dataset::Choice::lev_units:
      return "lev_units";
    case dataset::Choice::lev_positive:
      return "lev_positive";
    case dataset::Choice::units:
      return "units";
    case dataset::Choice::attr:
      return "attrs";
    case dataset::Choice::steps_from:
      return "steps_from";
    case dataset::Choice::time_units:
      return "time_units";
    case dataset::Choice::step_length:
      return "step_length";
    case dataset::Choice::time_start:
      return "time_start";
    case dataset::Choice::calendar:
      return "calendar";
    case dataset::Choice::one_variable:
      return "one_variable";
    case dataset::Choice::float32:
      return "float32";
    case dataset::Choice::force_double:
      return "double";
    case dataset::Choice::deflate:
      return "deflate";
    case dataset::Choice::format:
      return "format";
  }
  return "";
}

// A keyword as given, for its refusal: time_units='hours'.
std::string given(dataset::Choice c, py::handle value) {
  return keyword(c) + "=" + py::repr(value).cast<std::string>();
}

// The keywords' values taken in rec2nc's order of its options, each
// checked as rec2nc checks the option (dataset::Choices), then together.
// A value of the wrong type is a TypeError; one that rec2nc refuses a
// ValueError, in its words. What is worth telling of a value taken goes
// to `notes`.
dataset::Choices choose(const py::dict& options,
                        const std::map<std::string, std::string>& field_units,
                        const std::vector<std::tuple<std::string, std::string, std::string>>& attrs,
                        std::vector<std::string>& notes) {
  using dataset::Choice;
  dataset::Choices k;
  const auto value_of = [&](Choice c) -> py::object {
    const std::string name = keyword(c);
    if (!options.contains(name)) return py::none();
    return options[py::str(name)];
  };
  const auto said = [&](Choice c, py::handle v, const dataset::Said& s) {
    if (s.refused) throw Fault(Fault::value, given(c, v) + ": " + s.words);
    if (!s.words.empty()) notes.push_back(given(c, v) + ": " + s.words);
  };
  const auto text = [&](Choice c) {
    const py::object v = value_of(c);
    if (v.is_none()) return;
    if (!py::isinstance<py::str>(v)) {
      const std::string_view w = dataset::wanted(c);
      throw py::type_error(given(c, v) + ": a str" +
                           (w.empty() || c == Choice::steps_from ? "" : ": " + std::string(w)));
    }
    said(c, v, k.take(c, v.cast<std::string>()));
  };
  const auto number = [&](Choice c) {
    const py::object v = value_of(c);
    if (v.is_none()) return;
    if (py::isinstance<py::str>(v) || py::isinstance<py::bytes>(v) || !PyNumber_Check(v.ptr())) {
      throw py::type_error(given(c, v) + ": " + std::string(dataset::wanted(c)));
    }
    said(c, v, k.take(c, py::float_(v).cast<double>()));
  };
  const auto flag = [&](Choice c) {
    const py::object v = value_of(c);
    if (!v.is_none() && py::bool_(v).cast<bool>()) k.take(c);
  };
  text(Choice::lat);
  text(Choice::lev_units);
  text(Choice::lev_positive);
  text(Choice::units);
  for (const auto& [field, units] : field_units) k.take_field_units(field, units);
  for (const auto& [field, name, value] : attrs) {
    if (const dataset::Said s = k.take_attribute(field, name, value); s.refused) {
      throw Fault(Fault::value,
                  "attrs[" + py::repr(py::str(field)).cast<std::string>() + "]: " + s.words);
    }
  }
  text(Choice::steps_from);
  text(Choice::time_units);
  number(Choice::step_length);
  number(Choice::time_start);
  text(Choice::calendar);
  flag(Choice::one_variable);
  flag(Choice::float32);
  flag(Choice::force_double);
  text(Choice::format);
  if (const std::string why = k.check(keyword); !why.empty()) throw Fault(Fault::value, why);
  return k;
}

py::dict open_file(const std::string& path, const py::dict& options,
                   std::optional<std::string> byteorder,
                   const std::map<std::string, std::string>& field_units,
                   const std::vector<std::tuple<std::string, std::string, std::string>>& attrs) {
  std::vector<std::string> notes;
  const dataset::Choices chosen = choose(options, field_units, attrs, notes);
  dataset::Options s = chosen.options;
  const std::string& steps_from = chosen.steps_from;
  char forced = 0;
  if (byteorder && *byteorder == "big") {
    forced = 'b';
  } else if (byteorder && *byteorder == "little") {
    forced = 'l';
  } else if (byteorder) {
    throw Fault(Fault::value, "byteorder=" + py::repr(py::str(*byteorder)).cast<std::string>() +
                                  ": big or little (or None: found from the file)");
  }

  wavpy::Scanned file;
  wavpy::Description d;
  std::vector<std::string> told;  // of the grid records, before the scan's problems
  const std::string steps_given =
      steps_from.empty() ? "" : given(dataset::Choice::steps_from, py::str(steps_from));
  {
    py::gil_scoped_release unlocked;
    // The "FOUR" file that steps_from names first: the steps of its
    // complete sets time the "ZONL" sets made from it.
    wavpy::Scanned four;
    if (!steps_from.empty()) {
      // A netCDF file named as such, as rec2nc names it, not by the record
      // reader's report on its first bytes.
      if (const std::string why = recgrid::steps_file_fault(steps_from, steps_given, "steps_from");
          !why.empty()) {
        throw Fault(Fault::value, why);
      }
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
    // What the grid records give and do not, as rec2nc says it.
    const std::string lat = chosen.given(dataset::Choice::lat) ? "lat" : "";
    told = dataset::grid_notes(file.scan, lat);
    if (!steps_from.empty()) {
      const auto zonl =
          std::find_if(file.scan.fields.begin(), file.scan.fields.end(),
                       [](const auto& f) { return f.layout == recgrid::Layout::zonl; });
      if (zonl != file.scan.fields.end() && !file.scan.has_grid) {
        std::string line;
        for (std::string& note :
             dataset::steps_grid_notes(four.scan, steps_from, zonl->nlat, s, lat, line)) {
          told.push_back(std::move(note));
        }
      }
      if (const std::string why =
              dataset::steps_refusal(file.scan, file.path, four.scan, steps_from, "steps_from");
          !why.empty()) {
        throw Fault(Fault::value, why);
      }
    }
    d = wavpy::describe(file, s,
                        [&](std::span<const wavpy::Wanted> which, const wavpy::Take& take) {
                          wavpy::read_records(file.path, file.big, file.identity, which, take);
                        });
    if (file.scan.placed > 0) {
      for (const auto& [field, units] : field_units) named(file, d, field, "units", false);
      for (const auto& [field, name, value] : attrs) named(file, d, field, "attrs", true);
    }
  }

  py::dict out;
  out["path"] = path;
  out["big"] = file.big;
  out["order"] = file.order;
  out["identity"] = py::make_tuple(file.identity.dev, file.identity.ino, file.identity.size,
                                   file.identity.mtime_ns);
  // The scan's arrays handed over as they are, not copied: every record's
  // offset and step, and the index of the rest of its label in the table.
  const auto n = static_cast<py::ssize_t>(file.offsets.size());
  const auto u = static_cast<py::ssize_t>(file.label_table.size());
  out["offsets"] = handed_over(std::move(file.offsets), {n});
  out["steps"] = handed_over(std::move(file.steps), {n});
  out["label_of"] = handed_over(std::move(file.label_of), {n});
  out["label_table"] = handed_over(std::move(file.label_table), {u, py::ssize_t{8}});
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
  told.insert(told.end(), d.problems.begin(), d.problems.end());
  out["problems"] = py::cast(told);
  out["notes"] = py::cast(notes);
  out["reports"] = py::cast(file.reports);
  out["records"] = file.scan.records;
  out["placed"] = file.scan.placed;
  return out;
}

// One array that a read fills: its rows hold the values of one record
// each, every value (part 0) or the real or imaginary parts (1, 2), as
// float32 (values that are 32-bit reals) or float64; a row without a
// record holds the fill. Where the target is masked, values equal to its
// fill, and rows without a record, are NaN.
struct Target {
  py::array array;
  int part = 0;
  bool f32 = false;
  bool masked = false;
  double fill = 0;
  std::size_t width = 0;
  void* data = nullptr;
};

// A record's values (every one, or its real or imaginary parts) into a
// row, the fill's values made NaN where masked, compared in the row's type
// as xarray compares them.
template <class T>
void spread(const double* values, int part, T* out, std::size_t width, bool masked, double fill) {
  const std::size_t step = part == 0 ? 1 : 2, first = part == 2 ? 1 : 0;
  values += first;
  if (!masked) {
    for (std::size_t i = 0; i < width; ++i) out[i] = static_cast<T>(values[step * i]);
    return;
  }
  const T f = static_cast<T>(fill), nan = std::numeric_limits<T>::quiet_NaN();
  for (std::size_t i = 0; i < width; ++i) {
    const T v = static_cast<T>(values[step * i]);
    out[i] = v == f ? nan : v;
  }
}

// The fill's values of a row made NaN (a select, not a branch: the
// compiler makes it vector code).
void mask(double* out, std::size_t width, double fill) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  for (std::size_t i = 0; i < width; ++i) out[i] = out[i] == fill ? nan : out[i];
}
template <class T>
void fill_row(const Target& t, std::size_t row) {
  T* out = static_cast<T*>(t.data) + row * t.width;
  std::fill(out, out + t.width,
            t.masked ? std::numeric_limits<T>::quiet_NaN() : static_cast<T>(t.fill));
}

// Fills the rows of each target's array: row k with the values of record
// cells[k] of the file (offsets, steps and label_of of every record of the
// file, label_table its distinct labels with word 2 zero, u by 8), or with
// the fill where cells[k] is -1. Each record is read and unpacked once for
// all targets, the records that follow each other in the file in blocks.
// A target is (array, part, fill, masked).
void read_rows(py::list targets,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> cells,
               const std::string& path, bool big, py::tuple identity,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> offsets,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> steps,
               py::array_t<std::int32_t, py::array::c_style | py::array::forcecast> label_of,
               py::array_t<std::int64_t, py::array::c_style | py::array::forcecast> label_table,
               std::int64_t nvalues) {
  const wavpy::Identity id{identity[0].cast<std::int64_t>(), identity[1].cast<std::int64_t>(),
                           identity[2].cast<std::int64_t>(), identity[3].cast<std::int64_t>()};
  const auto records = static_cast<std::size_t>(offsets.size());
  const auto n = static_cast<std::size_t>(cells.size());
  if (static_cast<std::size_t>(steps.size()) != records ||
      static_cast<std::size_t>(label_of.size()) != records || label_table.ndim() != 2 ||
      label_table.shape(1) != 8 || nvalues < 0) {
    throw Fault(Fault::value,
                "read: offsets, steps and label_of of the same records, label_table u by 8");
  }
  std::vector<Target> to;
  for (py::handle h : targets) {
    const auto entry = h.cast<py::tuple>();
    Target t;
    t.array = entry[0].cast<py::array>();
    t.part = entry[1].cast<int>();
    t.fill = entry[2].cast<double>();
    t.masked = entry[3].cast<bool>();
    t.f32 = py::isinstance<py::array_t<float>>(t.array);
    t.width = static_cast<std::size_t>(t.part != 0 ? nvalues / 2 : nvalues);
    const bool f64 = py::isinstance<py::array_t<double>>(t.array);
    if (t.part < 0 || t.part > 2 || (t.part != 0 && nvalues % 2 != 0) || !(t.f32 || f64) ||
        t.array.ndim() != 2 || static_cast<std::size_t>(t.array.shape(0)) != n ||
        static_cast<std::size_t>(t.array.shape(1)) != t.width ||
        !(t.array.flags() & py::array::c_style) || !t.array.writeable()) {
      throw Fault(Fault::value, "read: each target a writeable float32 or float64 array of " +
                                    std::to_string(n) + " rows of " + std::to_string(t.width) +
                                    " values, and its part 0, 1 or 2");
    }
    t.data = t.array.mutable_data();
    to.push_back(std::move(t));
  }
  const std::span<const std::int64_t> order(cells.data(), n);
  const wavpy::RecordTable table{nullptr,
                                 offsets.data(),
                                 label_table.data(),
                                 records,
                                 static_cast<std::size_t>(label_table.shape(0)),
                                 steps.data(),
                                 label_of.data()};
  py::gil_scoped_release unlocked;
  for (std::size_t k = 0; k < n; ++k) {
    if (order[k] >= 0) continue;
    for (const Target& t : to) t.f32 ? fill_row<float>(t, k) : fill_row<double>(t, k);
  }
  // Every value of one float64 target goes straight into its row; other
  // targets take theirs from one unpacking of the record.
  const bool straight = to.size() == 1 && to[0].part == 0 && !to[0].f32;
  std::vector<double> scratch(straight ? 0 : static_cast<std::size_t>(nvalues));
  wavpy::RecordReader reader(path, big, id, table, order);
  while (reader.next()) {
    if (reader.nwds() != nvalues) reader.fail("not a record of its variable");
    const std::size_t row = reader.k();
    if (straight) {
      const Target& t = to[0];
      double* out = static_cast<double*>(t.data) + row * t.width;
      reader.unpack(std::span<double>(out, t.width));
      if (t.masked) mask(out, t.width, t.fill);
      continue;
    }
    reader.unpack(scratch);
    for (const Target& t : to) {
      if (t.f32) {
        spread(scratch.data(), t.part, static_cast<float*>(t.data) + row * t.width, t.width,
               t.masked, t.fill);
      } else {
        spread(scratch.data(), t.part, static_cast<double*>(t.data) + row * t.width, t.width,
               t.masked, t.fill);
      }
    }
  }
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
  m.def("open", &open_file, py::arg("path"), py::arg("options") = py::dict(),
        py::arg("byteorder") = py::none(),
        py::arg("field_units") = std::map<std::string, std::string>{},
        py::arg("attrs") = std::vector<std::tuple<std::string, std::string, std::string>>{});
  m.def("read", &read_rows, py::arg("targets"), py::arg("cells"), py::arg("path"), py::arg("big"),
        py::arg("identity"), py::arg("offsets"), py::arg("steps"), py::arg("label_of"),
        py::arg("label_table"), py::arg("nvalues"));
}
