// The netCDF side of rec2nc (ncfile.h).
#include "ncfile.h"

#include <fcntl.h>
#include <hdf5.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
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

// The netCDF calls of the write pass, on a thread of their own: while one
// set goes into the file, the next is read. The records are read on the
// caller's thread (the record library), and every netCDF call of the pass
// is made here, one at a time, in the order queued; nothing else calls
// netCDF until finish() has returned. A job returns "" or the report of
// the call that failed; after a failure the jobs left are dropped, and the
// caller takes up the report at its next submit or at finish().
class Writer {
 public:
  using Job = std::function<std::string()>;

  Writer() = default;
  Writer(const Writer&) = delete;
  Writer& operator=(const Writer&) = delete;
  ~Writer() { stop(); }

  void start() {
    thread_ = std::thread([this] {
      // HDF5 keeps its error stack, and whether it prints it, a thread:
      // netCDF quiets it on the thread that opened the library only, and a
      // failure here is reported once, as netCDF's.
      H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
      run();
    });
  }

  // Queues a job; waits while kDepth jobs are queued, so that memory stays
  // that of a few sets. False (nothing queued) once a job has failed.
  bool submit(Job job) {
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [&] { return queue_.size() < kDepth || !failure_.empty(); });
    if (!failure_.empty()) return false;
    queue_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }

  // Runs every job queued and ends the thread; the first failure's report,
  // or "".
  std::string finish() {
    stop();
    return failure_;
  }

  // A buffer of n values, one that a finished job gave back where there is
  // one; the job hands it back through recycle().
  std::vector<double> buffer(std::size_t n) {
    std::vector<double> b;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (!spare_.empty()) {
        b = std::move(spare_.back());
        spare_.pop_back();
      }
    }
    b.resize(n);
    return b;
  }
  void recycle(std::vector<double>&& b) {
    std::lock_guard<std::mutex> lock(mutex_);
    spare_.push_back(std::move(b));
  }

 private:
  static constexpr std::size_t kDepth = 4;

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      closing_ = true;
    }
    ready_.notify_one();
    thread_.join();
  }

  void run() {
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
      std::string why = job();
      if (why.empty()) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::move(why);
      queue_.clear();
      room_.notify_one();
      return;
    }
  }

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Job> queue_;
  std::vector<std::vector<double>> spare_;
  std::string failure_;
  bool closing_ = false;
};

}  // namespace

struct NcFile::Impl {
  Impl(const Settings& s, recgrid::Scan& sc, Fail f, std::string sh)
      : opt(s), scan(sc), fail(f), shown(std::move(sh)) {}

  const Settings& opt;
  recgrid::Scan& scan;
  Fail fail;
  int id = -1;
  std::string shown;
  std::int64_t written = 0;  // records whose values went to the file

  // netCDF names in use, for variables and for global attributes.
  std::set<std::string> names, globals;

  std::string unique(std::set<std::string>& used, const std::string& base) {
    std::string n = base;
    for (int k = 2; used.count(n) != 0; ++k) n = base + "_" + std::to_string(k);
    used.insert(n);
    return n;
  }

  // The report of a netCDF call that returned `status` ("" for none):
  // `err` is errno just after the call (set to 0 before it), the system's
  // cause of a failure where a system call failed.
  std::string report(int status, const std::string& what, int err) const {
    if (status == NC_NOERR) return {};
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
    return why;
  }
  // A call of the definitions or the close: a failure ends the run.
  template <class Call>
  void call(const std::string& what, Call&& c) {
    if (std::string why = attempt(what, c); !why.empty()) fail(why);
  }
  // A call of the writer thread: its report, or "".
  template <class Call>
  std::string attempt(const std::string& what, Call&& c) const {
    errno = 0;
    const int status = c();
    return report(status, what, errno);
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

  // The type and the values of the time coordinate of the list t.
  nc_type time_type(const std::vector<std::int64_t>& t) const {
    std::vector<std::int64_t> ints;
    if (!opt.time_units.empty() || !shifted_ints(t, ints)) return NC_DOUBLE;
    return int_type(ints);
  }
  void time_values(const std::vector<std::int64_t>& t, Coord& c) const {
    c.ints.clear();
    c.reals.clear();
    if (!opt.time_units.empty()) {
      for (std::int64_t x : t) {
        c.reals.push_back(opt.time_start + opt.step_length * static_cast<double>(x));
      }
    } else if (!shifted_ints(t, c.ints)) {
      c.ints.clear();
      for (std::int64_t x : t) c.reals.push_back(opt.time_start + static_cast<double>(x));
    }
  }

  int time_dim(const std::vector<std::int64_t>& t, recgrid::Layout layout) {
    // The classic model has one unlimited dimension: the first time.
    const bool unlimited = !opt.classic || !unlimited_taken;
    bool made = false;
    Coord* c = coord(times, t, "time", t.size(), unlimited, time_type(t), made);
    if (!made) return c->dim;
    unlimited_taken = true;
    const bool four = layout == recgrid::Layout::four;
    if (!opt.time_units.empty()) {
      text_att(c->var, "standard_name", "time");
      text_att(c->var, "long_name", "time");
      text_att(c->var, "units", opt.time_units);
      text_att(c->var, "calendar", opt.calendar.empty() ? "standard" : opt.calendar);
      text_att(c->var, "axis", "T");
      text_att(c->var, "comment",
               four ? "time_start + step_length x the model step of the set's records"
                    : "time_start + step_length x the set's index in file order, from 0");
    } else if (opt.time_start == 0) {
      text_att(c->var, "long_name",
               four ? "model step of the set's records (label word 2)"
                    : "set index in file order, from 0");
    } else {
      const std::string start = shown_real(opt.time_start);
      text_att(c->var, "long_name",
               four
                   ? "model step of the set's records (label word 2) + " + start + " (--time-start)"
                   : "set index in file order, from " + start + " (--time-start)");
    }
    time_values(t, *c);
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
  void write_coordinate(const Coord& c) {
    const std::size_t start = 0;
    if (!c.reals.empty()) {
      const std::size_t count = c.reals.size();
      call("coordinates",
           [&] { return nc_put_vara_double(id, c.var, &start, &count, c.reals.data()); });
    } else {
      put_ints(c.var, c.ints, "coordinates");
    }
  }
  void write_coordinates() {
    for (const Coord* c : fills) write_coordinate(*c);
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
  Writer writer;
  std::vector<float> narrow;        // the writer thread's
  bool narrowed_inexactly = false;  // the writer thread's until finish()
  std::vector<std::pair<std::string, std::string>> texts;

  static bool complex_layout(recgrid::Layout l) {
    return l == recgrid::Layout::four || l == recgrid::Layout::complex;
  }

  // A variable holds 32-bit reals only until values of it show otherwise:
  // the real and imaginary parts of the complex layouts apart.
  static void note_values(Out& o, recgrid::Layout layout, std::span<const double> v) {
    if (complex_layout(layout)) {
      o.a.real32 = o.a.real32 && all_floats(v.data(), v.size(), 2);
      o.b.real32 = o.b.real32 && all_floats(v.data() + 1, v.size() - 1, 2);
    } else {
      o.a.real32 = o.a.real32 && all_floats(v.data(), v.size(), 1);
    }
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
      note_values(o, f.layout, r.values);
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

  // The definitions from the whole scan: the times of the sets, the
  // variables that hold 32-bit reals only (a pass over the values), then
  // the file.
  void define(int unit, const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& global_atts,
              std::string& summary) {
    outs.assign(scan.fields.size(), Out{});
    for (std::size_t fi = 0; fi < scan.fields.size(); ++fi) {
      const recgrid::Layout l = scan.fields[fi].layout;
      if (l == recgrid::Layout::zonl || l == recgrid::Layout::four) set_times(fi);
    }
    find_real32(unit);
    create(path, global_atts);
    define_fields(summary);
    end_definitions();
  }

  void create(const std::string& path,
              const std::vector<std::pair<std::string, std::string>>& global_atts) {
    const int mode = NC_NETCDF4 | NC_CLOBBER | (opt.classic ? NC_CLASSIC_MODEL : 0);
    call("cannot create", [&] { return nc_create(path.c_str(), mode, &id); });
    settle(path);
    for (const auto& [n, v] : global_atts) {
      globals.insert(n);
      text_att(NC_GLOBAL, n.c_str(), v);
    }
  }

  // netCDF creates the file over the temporary one, truncating it, and
  // ext4 then writes the whole file out at its close (what it does for a
  // file rewritten in place); opening and closing the file once more while
  // it is still empty takes that flush at no cost. The file is renamed
  // into place once whole, and a file it replaces is flushed by the rename.
  static void settle(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
  }

  // Every variable of the fields of the scan (outs: their times and types).
  void define_fields(std::string& summary) {
    std::set<std::string> text_bases;
    for (std::size_t fi = 0; fi < scan.fields.size(); ++fi) {
      const recgrid::Field& f = scan.fields[fi];
      Out& o = outs[fi];
      const std::string name = clean(f.name.empty() ? "blank" : f.name);
      // Other kinds: KIND_NAME, or KIND alone for a blank name.
      const std::string kn = clean(f.kind) + (f.name.empty() ? "" : "_" + name);
      // A field of no set (left out whole); the one pass defines its fields
      // before the scan has counted their sets.
      if (f.count == 0 && !one_pass_defining) continue;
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
          o.step = def_label_words(unique(names, name + "_step"), 2, d, steps_of(f),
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
  }

  void end_definitions() {
    call("the end of the definitions", [&] { return nc_enddef(id); });
    // Every write of the values is of whole chunks, each chunk written
    // once: no chunk cache, so that a chunk goes to the file with its write
    // (on the writer thread) and not at the close.
    for (const Out& o : outs) {
      for (const Var* v : {&o.a, &o.b}) {
        if (v->id < 0) continue;
        call("chunk cache", [&] { return nc_set_var_chunk_cache(id, v->id, 0, 0, 1.0f); });
      }
    }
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

  // The values of one variable's slab, queued for the writer thread,
  // which narrows them to floats where the variable holds 32-bit reals.
  // The buffer goes back to the writer's spares once written.
  void put_values(const Var& v, const std::size_t* start, const std::size_t* count,
                  std::vector<double>&& values) {
    struct Slab {
      std::size_t start[4], count[4];
    } at{};
    std::copy_n(start, 4, at.start);
    std::copy_n(count, 4, at.count);
    queue([this, v, at, data = std::move(values)]() mutable {
      std::string why;
      if (v.real32) {
        // Narrowed, each value checked to come back bit for bit (the one
        // pass defines its types before it has seen every value).
        narrow.resize(data.size());
        bool exact = true;
        for (std::size_t i = 0; i < data.size(); ++i) {
          narrow[i] = static_cast<float>(data[i]);
          exact &= std::bit_cast<std::uint64_t>(static_cast<double>(narrow[i])) ==
                   std::bit_cast<std::uint64_t>(data[i]);
        }
        if (!exact) narrowed_inexactly = true;
        why = attempt("values", [&] {
          return nc_put_vara_float(id, v.id, at.start, at.count, narrow.data());
        });
      } else {
        why = attempt("values", [&] {
          return nc_put_vara_double(id, v.id, at.start, at.count, data.data());
        });
      }
      writer.recycle(std::move(data));
      return why;
    });
  }
  void queue(Writer::Job job) {
    if (!writer.submit(std::move(job))) fail(writer.finish());
  }

  // One set of a "ZONL" or "FOUR" field into its buffers, and out.
  void begin_set(Out& o, std::int64_t set) {
    o.set = set;
    const bool four = o.b.id >= 0;
    o.sa = writer.buffer(o.slab);
    if (four) {
      o.sb = writer.buffer(o.slab);
      o.steps.resize(o.nl);
    }
    const std::size_t full = four ? o.nl : o.nw * o.nl;  // records of a whole set
    if (sets_whole || static_cast<std::size_t>(o.per_set[static_cast<std::size_t>(set)]) == full) {
      return;
    }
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
    put_values(o.a, start, count, std::move(o.sa));
    if (four) {
      put_values(o.b, start, count, std::move(o.sb));
      // The steps of the records there; a missing record's place keeps the fill.
      queue([this, t, var = o.step, steps = o.steps] {
        for (std::size_t l = 0; l < steps.size(); ++l) {
          if (steps[l] == std::numeric_limits<long long>::min()) continue;
          const std::size_t at[2] = {t, l};
          std::string why =
              attempt("steps", [&] { return nc_put_var1_longlong(id, var, at, &steps[l]); });
          if (!why.empty()) return why;
        }
        return std::string();
      });
    }
    o.set = -1;
  }

  void start_writing() {
    for (Out& o : outs) o.slab = o.nw * o.nl * o.nlat;
    writer.start();
  }

  // A record of a "ZONL" or "FOUR" field into its set's buffers, the set
  // before it written when it begins another.
  void place_values(const recgrid::Place& p, std::int64_t step, std::span<const double> values) {
    Out& o = outs[static_cast<std::size_t>(p.field)];
    if (p.index != o.set) {
      end_set(o);
      begin_set(o, p.index);
    }
    const std::size_t lev = static_cast<std::size_t>(p.level);
    if (o.b.id < 0) {
      std::copy(values.begin(), values.end(),
                o.sa.begin() + static_cast<std::ptrdiff_t>(
                                   (static_cast<std::size_t>(p.wave) * o.nl + lev) * o.nlat));
    } else {
      const std::size_t n = o.nlat * o.nw, at = lev * n;
      for (std::size_t i = 0; i < n; ++i) {
        o.sa[at + i] = values[2 * i];
        o.sb[at + i] = values[2 * i + 1];
      }
      o.steps[lev] = step;
    }
  }

  // A record of the second pass.
  void take(const recgrid::Record& r) {
    const recgrid::Place& p = r.place;
    const std::span<const std::int64_t> ibuf = r.ibuf;
    const std::span<const double> values = r.values;
    const recgrid::Field& f = scan.fields[static_cast<std::size_t>(p.field)];
    Out& o = outs[static_cast<std::size_t>(p.field)];
    ++written;
    const std::size_t start[4] = {static_cast<std::size_t>(p.index), 0, 0, 0};
    const std::size_t count[4] = {1, static_cast<std::size_t>(f.dim2),
                                  static_cast<std::size_t>(f.dim1), 0};
    switch (f.layout) {
      case recgrid::Layout::zonl:
      case recgrid::Layout::four:
        place_values(p, ibuf[kNstep], values);
        break;
      case recgrid::Layout::complex: {
        const std::size_t n = values.size() / 2;
        std::vector<double> re = writer.buffer(n), im = writer.buffer(n);
        for (std::size_t i = 0; i < n; ++i) {
          re[i] = values[2 * i];
          im[i] = values[2 * i + 1];
        }
        put_values(o.a, start, count, std::move(re));
        put_values(o.b, start, count, std::move(im));
        break;
      }
      case recgrid::Layout::generic: {
        std::vector<double> v = writer.buffer(values.size());
        std::copy(values.begin(), values.end(), v.begin());
        put_values(o.a, start, count, std::move(v));
        break;
      }
      case recgrid::Layout::text: {
        std::int64_t len = 0, nwds = 0, npack = 0;
        lblchk(len, nwds, npack, ibuf);
        texts.emplace_back(o.text_base + "_" + std::to_string(p.index + 1),
                           recgrid::record_text(ibuf, nwds));
        break;
      }
    }
  }

  // The last sets written, every write done (a failed one ends the run),
  // then the texts as global attributes.
  void finish_writing() {
    for (Out& o : outs) end_set(o);
    if (std::string why = writer.finish(); !why.empty()) fail(why);
    if (!texts.empty()) {
      call("define mode", [&] { return nc_redef(id); });
      for (const auto& [n, text] : texts) text_att(NC_GLOBAL, unique(globals, n).c_str(), text);
    }
  }

  void write(int unit) {
    start_writing();
    recgrid::read_values(unit, scan, [&](const recgrid::Record& r) {
      take(r);
      return true;
    });
    finish_writing();
  }

  // ---- one pass: the values written as the scan reads them
  //
  // A file whose fields are all "ZONL" or "FOUR" and whose scan finds
  // nothing wrong is written as it is read: the records are held until the
  // first set of every field seen so far is known (a record of a later set
  // of each has come), the variables are then defined as define() would
  // from what is known by then, and every record after that goes straight
  // to its variable. At the end the definitions are checked against the
  // whole scan: the same fields, one list of times for all (so one time
  // dimension), the same types of the times and steps, the same packing
  // densities, and every value of a 32-bit variable a 32-bit real. Where
  // any of that fails, or the scan names a problem, the file is dropped and
  // written by define() and write() from the scan.
  struct Held {
    recgrid::Place place;
    std::int64_t step = 0;
    std::vector<double> values;
  };
  std::vector<Held> held;
  std::size_t held_values = 0;
  std::vector<char> known;  // each field: a record of a set after its first has come
  bool one_pass_defined = false, one_pass_defining = false, sets_whole = false;
  std::vector<std::vector<std::int64_t>> densities_then;
  std::vector<nc_type> step_type_then;
  nc_type time_type_then = NC_NAT;
  std::vector<std::int64_t> times_then;

  // The values held before the definitions: at most 2^23 (64 MiB).
  static constexpr std::size_t kMostHeld = std::size_t{1} << 23;

  static bool is_grid(recgrid::Layout l) {
    return l == recgrid::Layout::zonl || l == recgrid::Layout::four;
  }
  // The times of a field's sets (set_times'); false for a "FOUR" set
  // whose records carry different steps.
  static bool times_of(const recgrid::Field& f, std::vector<std::int64_t>& t) {
    t.clear();
    for (std::size_t k = 0; k < f.sets.size(); ++k) {
      const bool four = f.layout == recgrid::Layout::four;
      if (four && f.sets[k].steps.size() != 1) return false;
      t.push_back(four ? f.sets[k].steps.front() : static_cast<std::int64_t>(k));
    }
    return true;
  }
  static std::vector<std::int64_t> steps_of(const recgrid::Field& f) {
    std::vector<std::int64_t> steps;
    for (const recgrid::Field::Set& set : f.sets) {
      steps.insert(steps.end(), set.steps.begin(), set.steps.end());
    }
    return steps;
  }
  // A record of the one pass; false when the pass cannot go on.
  bool take_now(const recgrid::Record& r, const std::function<std::string()>& make_path,
                const std::vector<std::pair<std::string, std::string>>& global_atts,
                std::string& summary) {
    const std::size_t fi = static_cast<std::size_t>(r.place.field);
    if (!is_grid(scan.fields[fi].layout)) return false;
    if (one_pass_defined) {
      // A field after the definitions; a value that a 32-bit variable
      // cannot hold is found by the writer as it narrows it.
      if (fi >= outs.size()) return false;
      ++written;
      place_values(r.place, r.ibuf[kNstep], r.values);
      return true;
    }
    held.push_back({r.place, r.ibuf[kNstep], {r.values.begin(), r.values.end()}});
    held_values += r.values.size();
    if (held_values > kMostHeld) return false;
    known.resize(scan.fields.size(), 0);
    if (r.place.index >= 1) known[fi] = 1;
    if (std::find(known.begin(), known.end(), 0) == known.end()) {
      define_now(make_path, global_atts, summary);
    }
    return true;
  }

  // The definitions from the scan so far, then the records held.
  void define_now(const std::function<std::string()>& make_path,
                  const std::vector<std::pair<std::string, std::string>>& global_atts,
                  std::string& summary) {
    outs.assign(scan.fields.size(), Out{});
    (void)times_of(scan.fields.front(), times_then);
    time_type_then = time_type(times_then);
    for (std::size_t fi = 0; fi < outs.size(); ++fi) {
      const recgrid::Field& f = scan.fields[fi];
      Out& o = outs[fi];
      o.times = times_then;  // one time dimension for every field
      o.a.real32 = !opt.force_double;
      o.b.real32 = o.a.real32 && f.layout == recgrid::Layout::four;
      densities_then.push_back(f.densities);
      step_type_then.push_back(int_type(steps_of(f)));
    }
    for (const Held& h : held) {
      const std::size_t fi = static_cast<std::size_t>(h.place.field);
      note_values(outs[fi], scan.fields[fi].layout, h.values);
    }
    create(make_path(), global_atts);
    one_pass_defining = true;
    define_fields(summary);
    one_pass_defining = false;
    end_definitions();
    sets_whole = true;  // the scan must find no hole; a file with one is written again
    start_writing();
    one_pass_defined = true;
    for (const Held& h : held) {
      ++written;
      place_values(h.place, h.step, h.values);
    }
    held.clear();
    held.shrink_to_fit();
  }

  // The end of the one pass: true when the file is whole.
  bool end_one_pass(bool all_taken, const std::function<std::string()>& make_path,
                    const std::vector<std::pair<std::string, std::string>>& global_atts,
                    std::string& summary) {
    if (!all_taken || !scan.complete || !scan.problems.empty() || scan.fields.empty()) {
      return false;
    }
    for (const recgrid::Field& f : scan.fields) {
      if (!is_grid(f.layout) || f.count == 0) return false;
    }
    if (!one_pass_defined) define_now(make_path, global_atts, summary);
    if (outs.size() != scan.fields.size()) return false;
    std::vector<std::int64_t> t;
    for (std::size_t fi = 0; fi < outs.size(); ++fi) {
      const recgrid::Field& f = scan.fields[fi];
      if (!times_of(f, t) || (fi == 0 ? time_type(t) != time_type_then : t != outs[0].times)) {
        return false;
      }
      if (fi == 0) outs[0].times = t;
      if (f.densities != densities_then[fi] || int_type(steps_of(f)) != step_type_then[fi]) {
        return false;
      }
    }
    finish_writing();
    if (narrowed_inexactly) return false;
    // The whole list of times, now known.
    Coord& c = times.begin()->second;
    time_values(outs[0].times, c);
    write_coordinate(c);
    return true;
  }

  // Drops the file of a one pass that could not be finished.
  void drop() {
    (void)writer.finish();
    if (id >= 0) (void)nc_close(id);
    id = -1;
  }
};

NcFile::NcFile(const Settings& settings, recgrid::Scan& scan, Fail fail, const std::string& shown)
    : settings_(settings),
      scan_(scan),
      fail_(fail),
      shown_(shown),
      impl_(std::make_unique<Impl>(settings, scan, fail, shown)) {}

NcFile::~NcFile() = default;

bool NcFile::write_in_one_pass(int unit, std::int64_t file_words, const MakePath& make_path,
                               const Globals& globals) {
  bool all_taken = false;
  recgrid::scan_taking(
      unit, file_words, scan_,
      [&](const recgrid::Record& r) { return impl_->take_now(r, make_path, globals, summary_); },
      all_taken);
  if (impl_->end_one_pass(all_taken, make_path, globals, summary_)) return true;
  impl_->drop();
  impl_ = std::make_unique<Impl>(settings_, scan_, fail_, shown_);
  summary_.clear();
  return false;
}

void NcFile::define(int unit, const std::string& path, const Globals& globals) {
  impl_->define(unit, path, globals, summary_);
}

void NcFile::write(int unit) { impl_->write(unit); }

std::int64_t NcFile::records_written() const { return impl_->written; }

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
