// The netCDF side of rec2nc (ncfile.h): the writer thread, the file and
// its definitions from the plan, the values of the sets, and the passes.
#include "ncfile.h"

#include <fcntl.h>
#include <hdf5.h>
#include <netcdf.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cassert>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <mutex>
#include <set>
#include <string_view>
#include <thread>
#include <utility>

#include "recformat/label.h"
#include "toolkit.h"

namespace rec2nc {

static_assert(dataset::kFillFloat == NC_FILL_FLOAT && dataset::kFillDouble == NC_FILL_DOUBLE);

namespace {

// The netCDF calls of the values, on a thread of their own: while one set
// goes into the file, the next is read. The records are read on the
// caller's thread (the record library), and every netCDF call of the
// writes is made here, one at a time, in the order queued; the caller's
// thread calls netCDF only while the writer is idle (Nc checks it in
// debug builds). A job returns "" or the report of the call that failed;
// after a failure the jobs left are dropped, and the caller takes up the
// report at its next submit or at finish().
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
  // Drops the jobs queued and ends the thread once the job it runs returns.
  void cancel() noexcept {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
    }
    stop();
  }

  // Whether netCDF may be called from this thread now: the writer's own
  // thread, or any other while no job is queued or running.
  bool may_call() const {
    if (std::this_thread::get_id() == thread_.get_id()) return true;
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.empty() && !running_;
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

  void stop() noexcept {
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
        running_ = false;
        ready_.wait(lock, [&] { return !queue_.empty() || closing_; });
        if (queue_.empty()) return;
        job = std::move(queue_.front());
        queue_.pop_front();
        running_ = true;
      }
      room_.notify_one();
      std::string why = job();
      if (why.empty()) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      failure_ = std::move(why);
      queue_.clear();
      running_ = false;
      room_.notify_one();
      return;
    }
  }

  std::thread thread_;
  mutable std::mutex mutex_;
  std::condition_variable ready_, room_;
  std::deque<Job> queue_;
  std::vector<std::vector<double>> spare_;
  std::string failure_;
  bool closing_ = false, running_ = false;
};

// The open file: its id, the reports of its calls, and the rule that only
// one thread calls netCDF at a time.
class Nc {
 public:
  Nc(std::string shown, const Writer& writer) : shown_(std::move(shown)), writer_(writer) {}

  int id = -1;

  // A call of the definitions or the close: a failure ends the run.
  template <class Call>
  void call(const std::string& what, Call&& c) const {
    if (std::string why = attempt(what, c); !why.empty()) fail(why);
  }
  // A call of the writer thread: its report, or "".
  template <class Call>
  std::string attempt(const std::string& what, Call&& c) const {
    assert(writer_.may_call());
    errno = 0;
    const int status = c();
    return report(status, what, errno);
  }
  void text_att(int var, const char* name, std::string_view value) const {
    call(name, [&] { return nc_put_att_text(id, var, name, value.size(), value.data()); });
  }
  // The run ends (toolkit::fail removes the temporary file); netCDF is not
  // called again, and the writer thread ends with the process.
  [[noreturn]] static void fail(const std::string& why) { toolkit::fail(why); }

 private:
  // The report of a netCDF call that returned `status` ("" for none):
  // `err` is errno just after the call (set to 0 before it), the system's
  // cause of a failure where a system call failed.
  std::string report(int status, const std::string& what, int err) const {
    if (status == NC_NOERR) return {};
    std::string why = toolkit::shown(shown_) + ": " + what + ": ";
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

  std::string shown_;
  const Writer& writer_;
};

nc_type nc_type_of(dataset::Type t) {
  switch (t) {
    case dataset::Type::int32:
      return NC_INT;
    case dataset::Type::int64:
      return NC_INT64;
    case dataset::Type::float32:
      return NC_FLOAT;
    case dataset::Type::float64:
      return NC_DOUBLE;
    case dataset::Type::text:
      break;
  }
  return NC_CHAR;
}

void put_ints(const Nc& nc, int var, const std::vector<std::int64_t>& v, const std::string& what) {
  if (v.empty()) return;
  const std::size_t start = 0, count = v.size();
  std::vector<long long> ll(v.begin(), v.end());
  nc.call(what, [&] { return nc_put_vara_longlong(nc.id, var, &start, &count, ll.data()); });
}
void put_reals(const Nc& nc, int var, const std::vector<double>& v, const std::string& what) {
  const std::size_t start = 0, count = v.size();
  nc.call(what, [&] { return nc_put_vara_double(nc.id, var, &start, &count, v.data()); });
}

void put_attribute(const Nc& nc, int var, const dataset::Attribute& a) {
  const char* name = a.name.c_str();
  switch (a.type) {
    case dataset::Type::text:
      nc.text_att(var, name, a.text);
      return;
    case dataset::Type::int32:
    case dataset::Type::int64: {
      const std::vector<long long> v(a.ints.begin(), a.ints.end());
      nc.call(a.name, [&] {
        return nc_put_att_longlong(nc.id, var, name, nc_type_of(a.type), v.size(), v.data());
      });
      return;
    }
    case dataset::Type::float32: {
      const std::vector<float> v(a.reals.begin(), a.reals.end());
      nc.call(a.name,
              [&] { return nc_put_att_float(nc.id, var, name, NC_FLOAT, v.size(), v.data()); });
      return;
    }
    case dataset::Type::float64:
      nc.call(a.name, [&] {
        return nc_put_att_double(nc.id, var, name, NC_DOUBLE, a.reals.size(), a.reals.data());
      });
      return;
  }
}

bool is_value_role(dataset::Role r) {
  return r == dataset::Role::values || r == dataset::Role::imag;
}

// netCDF creates the file over the temporary one, truncating it, and ext4
// then writes the whole file out at its close (what it does for a file
// rewritten in place); opening and closing the file once more while it is
// still empty takes that flush at no cost. The file is renamed into place
// once whole, and a file it replaces is flushed by the rename.
void settle(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) ::close(fd);
}

// The values of a coordinate: a time's from the sets of its field as
// scanned, the others' from the plan.
void put_coordinate(const Nc& nc, const dataset::Variable& var, int id, const recgrid::Scan& scan,
                    const Settings& opt) {
  dataset::Times t;
  if (var.role == dataset::Role::time) {
    t = dataset::time_values(scan.fields[static_cast<std::size_t>(var.field)], opt);
  } else {
    t.ints = var.ints;
    t.reals = var.reals;
  }
  if (var.dims.size() == 2) {  // lat_bnds: the whole variable
    nc.call("coordinates", [&] { return nc_put_var_double(nc.id, id, t.reals.data()); });
  } else if (!t.reals.empty()) {
    put_reals(nc, id, t.reals, "coordinates");
  } else {
    put_ints(nc, id, t.ints, "coordinates");
  }
}

// The time coordinates' values, from the sets of their fields as scanned.
void write_times(const Nc& nc, const dataset::Plan& plan, const std::vector<int>& ids,
                 const recgrid::Scan& scan, const Settings& opt) {
  for (std::size_t v = 0; v < plan.vars.size(); ++v) {
    if (plan.vars[v].role == dataset::Role::time)
      put_coordinate(nc, plan.vars[v], ids[v], scan, opt);
  }
}

// The file created at `path` with the plan's definitions and the values
// known with them (coordinates, the other kinds' label words); the ids of
// the plan's variables.
std::vector<int> define_plan(Nc& nc, const dataset::Plan& plan, const recgrid::Scan& scan,
                             const Settings& opt, const std::string& path) {
  const int mode = NC_NETCDF4 | NC_CLOBBER | (opt.classic ? NC_CLASSIC_MODEL : 0);
  nc.call("cannot create", [&] { return nc_create(path.c_str(), mode, &nc.id); });
  settle(path);
  for (const dataset::Attribute& a : plan.globals) put_attribute(nc, NC_GLOBAL, a);
  std::vector<int> dims;
  for (const dataset::Dimension& d : plan.dims) {
    int id = -1;
    const std::size_t n = d.unlimited ? NC_UNLIMITED : static_cast<std::size_t>(d.size);
    nc.call(d.name, [&] { return nc_def_dim(nc.id, d.name.c_str(), n, &id); });
    dims.push_back(id);
  }
  std::vector<int> ids;
  for (const dataset::Variable& v : plan.vars) {
    std::vector<int> d;
    for (int k : v.dims) d.push_back(dims[static_cast<std::size_t>(k)]);
    int id = -1;
    nc.call(v.name, [&] {
      return nc_def_var(nc.id, v.name.c_str(), nc_type_of(v.type), static_cast<int>(d.size()),
                        d.data(), &id);
    });
    ids.push_back(id);
    if (!v.chunks.empty()) {
      const std::vector<std::size_t> c(v.chunks.begin(), v.chunks.end());
      nc.call(v.name + ": chunks",
              [&] { return nc_def_var_chunking(nc.id, id, NC_CHUNKED, c.data()); });
    }
    if (v.deflate > 0) {
      nc.call(v.name + ": compression",
              [&] { return nc_def_var_deflate(nc.id, id, 1, 1, v.deflate); });
    }
    for (const dataset::Attribute& a : v.attributes) put_attribute(nc, id, a);
  }
  nc.call("the end of the definitions", [&] { return nc_enddef(nc.id); });
  // Every write of the values is of whole chunks, each chunk written once:
  // no chunk cache, so that a chunk goes to the file with its write (on the
  // writer thread) and not at the close.
  for (std::size_t v = 0; v < plan.vars.size(); ++v) {
    if (!is_value_role(plan.vars[v].role)) continue;
    nc.call("chunk cache", [&] { return nc_set_var_chunk_cache(nc.id, ids[v], 0, 0, 1.0f); });
  }
  for (std::size_t v = 0; v < plan.vars.size(); ++v) {
    const dataset::Role r = plan.vars[v].role;
    if (r == dataset::Role::time || r == dataset::Role::coordinate ||
        r == dataset::Role::auxiliary) {
      put_coordinate(nc, plan.vars[v], ids[v], scan, opt);
    }
  }
  // The label words of the records of other kinds, known from the scan.
  for (const dataset::FieldPlan& f : plan.fields) {
    if (f.levels < 0) continue;
    const auto& vars = plan.vars;
    put_ints(nc, ids[static_cast<std::size_t>(f.steps)],
             vars[static_cast<std::size_t>(f.steps)].ints, "label steps");
    put_ints(nc, ids[static_cast<std::size_t>(f.levels)],
             vars[static_cast<std::size_t>(f.levels)].ints, "label levels");
    put_ints(nc, ids[static_cast<std::size_t>(f.extras)],
             vars[static_cast<std::size_t>(f.extras)].ints, "label words");
  }
  return ids;
}

// The values of the plan's variables as the records come: one set of each
// "ZONL" or "FOUR" field at a time in buffers, the other kinds record by
// record, every write queued for the writer thread; the texts kept for the
// end. A value that its variable's type cannot hold (the one pass defines
// the types from the first sets) is not written and noted in `unfit`.
class Values {
 public:
  // `sets_known`: the scan is whole and its sets' records counted (a set
  // with a hole is filled first); otherwise every set is taken to be whole
  // (the one pass, which a hole sends to the second pass).
  Values(const Nc& nc, Writer& writer, const dataset::Plan& plan, const std::vector<int>& ids,
         const recgrid::Scan& scan, bool sets_known)
      : nc_(nc), writer_(writer), plan_(plan), ids_(ids), unfit_(plan.vars.size(), 0) {
    sets_.resize(plan.fields.size());
    for (std::size_t fi = 0; fi < plan.fields.size(); ++fi) {
      const dataset::FieldPlan& f = plan.fields[fi];
      Set& s = sets_[fi];
      s.slab = static_cast<std::size_t>(f.waves * f.levels_per_set * f.lats);
      if (sets_known && (f.values >= 0 || f.zm >= 0) &&
          (f.layout == recgrid::Layout::zonl || f.layout == recgrid::Layout::four)) {
        for (const recgrid::Field::Set& set : scan.fields[fi].sets)
          s.per_set.push_back(set.records);
      }
    }
    writer_.start();
  }

  // A record placed on its field.
  void take(const recgrid::Record& r) {
    const recgrid::Place& p = r.place;
    const dataset::FieldPlan& f = plan_.fields[static_cast<std::size_t>(p.field)];
    ++written_;
    switch (f.layout) {
      case recgrid::Layout::zonl:
      case recgrid::Layout::four:
        place(p, r.ibuf[recformat::kNstep], r.values);
        break;
      case recgrid::Layout::complex:
      case recgrid::Layout::generic: {
        const std::vector<int>& dims = var(f.values).dims;
        const std::size_t dim2 = static_cast<std::size_t>(
                              plan_.dims[static_cast<std::size_t>(dims[1])].size),
                          dim1 = static_cast<std::size_t>(
                              plan_.dims[static_cast<std::size_t>(dims[2])].size);
        const std::size_t start[4] = {static_cast<std::size_t>(p.index), 0, 0, 0};
        const std::size_t count[4] = {1, dim2, dim1, 0};
        if (f.layout == recgrid::Layout::complex) {
          const std::size_t n = r.values.size() / 2;
          std::vector<double> re = writer_.buffer(n), im = writer_.buffer(n);
          for (std::size_t i = 0; i < n; ++i) {
            re[i] = r.values[2 * i];
            im[i] = r.values[2 * i + 1];
          }
          put_values(f.values, start, count, std::move(re));
          put_values(f.imag, start, count, std::move(im));
        } else {
          std::vector<double> v = writer_.buffer(r.values.size());
          std::copy(r.values.begin(), r.values.end(), v.begin());
          put_values(f.values, start, count, std::move(v));
        }
        break;
      }
      case recgrid::Layout::text: {
        std::int64_t len = 0, nwds = 0, npack = 0;
        lblchk(len, nwds, npack, r.ibuf);
        texts_.emplace_back(f.text_base + "_" + std::to_string(p.index + 1),
                            recgrid::record_text(r.ibuf, nwds));
        break;
      }
    }
  }

  // The last sets written and every write done; the writer's failure, or "".
  [[nodiscard]] std::string finish() {
    for (std::size_t fi = 0; fi < sets_.size(); ++fi) end_set(fi);
    return writer_.finish();
  }
  // Then the texts, as global attributes.
  void write_texts() {
    if (texts_.empty()) return;
    std::set<std::string> used;
    for (const dataset::Attribute& a : plan_.globals) used.insert(a.name);
    nc_.call("define mode", [&] { return nc_redef(nc_.id); });
    for (const auto& [base, text] : texts_) {
      std::string n = base;
      for (int k = 2; used.count(n) != 0; ++k) n = base + "_" + std::to_string(k);
      used.insert(n);
      nc_.text_att(NC_GLOBAL, n.c_str(), text);
    }
    // Out of define mode for the flush before the close (the classic model
    // flushes nothing in it).
    nc_.call("the end of the definitions", [&] { return nc_enddef(nc_.id); });
  }

  std::int64_t written() const { return written_; }
  // After finish(): whether a value of the plan's variable v did not fit its type.
  bool unfit(std::size_t v) const { return unfit_[v] != 0; }

 private:
  struct Set {
    std::size_t slab = 0;               // one set of one variable
    std::vector<std::int32_t> per_set;  // records of each set (empty: every set whole)
    std::int64_t set = -1;              // the set that the buffers hold
    std::vector<double> a, b;           // its values, or their real and imaginary parts
    std::vector<double> z;              // "ZONL": its zonal means (wave 0), apart
    std::vector<long long> steps;       // "FOUR": the step of each level's record
  };

  const dataset::Variable& var(int v) const { return plan_.vars[static_cast<std::size_t>(v)]; }

  // The values of one variable's slab, queued for the writer thread, which
  // narrows them to floats where the variable holds 32-bit reals, each
  // value checked to come back bit for bit. The buffer goes back to the
  // writer's spares once written.
  void put_values(int v, const std::size_t* start, const std::size_t* count,
                  std::vector<double>&& values) {
    struct Slab {
      std::size_t start[4], count[4];
    } at{};
    std::copy_n(start, 4, at.start);
    std::copy_n(count, 4, at.count);
    const bool real32 = var(v).type == dataset::Type::float32;
    const bool rounded = var(v).rounded;  // --float: rounded, not required to be floats
    const int id = ids_[static_cast<std::size_t>(v)];
    queue([this, v, id, real32, rounded, at, data = std::move(values)]() mutable {
      std::string why;
      if (real32) {
        narrow_.resize(data.size());
        bool exact = true;
        for (std::size_t i = 0; i < data.size(); ++i) {
          narrow_[i] = static_cast<float>(data[i]);
          exact &= std::bit_cast<std::uint64_t>(static_cast<double>(narrow_[i])) ==
                   std::bit_cast<std::uint64_t>(data[i]);
        }
        if (!exact && !rounded) unfit_[static_cast<std::size_t>(v)] = 1;
        why = nc_.attempt("values", [&] {
          return nc_put_vara_float(nc_.id, id, at.start, at.count, narrow_.data());
        });
      } else {
        why = nc_.attempt("values", [&] {
          return nc_put_vara_double(nc_.id, id, at.start, at.count, data.data());
        });
      }
      writer_.recycle(std::move(data));
      return why;
    });
  }
  void queue(Writer::Job job) {
    if (!writer_.submit(std::move(job))) nc_.fail(writer_.finish());
  }

  // One set of a "ZONL" or "FOUR" field into its buffers, and out.
  void begin_set(std::size_t fi, std::int64_t set) {
    const dataset::FieldPlan& f = plan_.fields[fi];
    Set& s = sets_[fi];
    s.set = set;
    const bool four = f.imag >= 0;
    if (f.values >= 0) s.a = writer_.buffer(s.slab);
    if (f.zm >= 0) s.z = writer_.buffer(static_cast<std::size_t>(f.levels_per_set * f.lats));
    if (four) {
      s.b = writer_.buffer(s.slab);
      s.steps.resize(static_cast<std::size_t>(f.levels_per_set));
    }
    const std::size_t full = static_cast<std::size_t>(
        four ? f.levels_per_set : (f.waves + (f.zm >= 0 ? 1 : 0)) * f.levels_per_set);
    if (s.per_set.empty() ||
        static_cast<std::size_t>(s.per_set[static_cast<std::size_t>(set)]) == full) {
      return;
    }
    const auto fill = [&](int v) {
      return var(v).type == dataset::Type::float32 ? static_cast<double>(NC_FILL_FLOAT)
                                                   : NC_FILL_DOUBLE;
    };
    if (f.values >= 0) std::fill(s.a.begin(), s.a.end(), fill(f.values));
    if (f.zm >= 0) std::fill(s.z.begin(), s.z.end(), fill(f.zm));
    if (four) std::fill(s.b.begin(), s.b.end(), fill(f.imag));
    std::fill(s.steps.begin(), s.steps.end(), std::numeric_limits<long long>::min());
  }
  void end_set(std::size_t fi) {
    const dataset::FieldPlan& f = plan_.fields[fi];
    Set& s = sets_[fi];
    if (s.set < 0) return;
    const std::size_t t = static_cast<std::size_t>(s.set);
    const bool four = f.imag >= 0;
    const std::size_t nw = static_cast<std::size_t>(f.waves),
                      nl = static_cast<std::size_t>(f.levels_per_set),
                      nlat = static_cast<std::size_t>(f.lats);
    const std::size_t start[4] = {t, 0, 0, 0};
    const std::size_t count[4] = {1, four ? nl : nw, four ? nlat : nl, four ? nw : nlat};
    if (f.values >= 0) put_values(f.values, start, count, std::move(s.a));
    if (f.zm >= 0) {
      const std::size_t zcount[4] = {1, nl, nlat, 1};
      put_values(f.zm, start, zcount, std::move(s.z));
    }
    if (four) {
      put_values(f.imag, start, count, std::move(s.b));
      // The steps of the records there; a missing record's place keeps the
      // fill. A step that a 32-bit variable cannot hold is not written.
      const int v = f.steps;
      const bool int32 = var(v).type == dataset::Type::int32;
      queue([this, t, v, int32, id = ids_[static_cast<std::size_t>(v)], steps = s.steps] {
        for (std::size_t l = 0; l < steps.size(); ++l) {
          if (steps[l] == std::numeric_limits<long long>::min()) continue;
          if (int32 && (steps[l] < std::numeric_limits<std::int32_t>::min() ||
                        steps[l] > std::numeric_limits<std::int32_t>::max())) {
            unfit_[static_cast<std::size_t>(v)] = 1;
            continue;
          }
          const std::size_t at[2] = {t, l};
          std::string why =
              nc_.attempt("steps", [&] { return nc_put_var1_longlong(nc_.id, id, at, &steps[l]); });
          if (!why.empty()) return why;
        }
        return std::string();
      });
    }
    s.set = -1;
  }

  // A record of a "ZONL" or "FOUR" field into its set's buffers, the set
  // before it written when it begins another.
  void place(const recgrid::Place& p, std::int64_t step, std::span<const double> values) {
    const std::size_t fi = static_cast<std::size_t>(p.field);
    const dataset::FieldPlan& f = plan_.fields[fi];
    Set& s = sets_[fi];
    if (p.index != s.set) {
      end_set(fi);
      begin_set(fi, p.index);
    }
    const std::size_t lev = static_cast<std::size_t>(p.level),
                      nl = static_cast<std::size_t>(f.levels_per_set),
                      nlat = static_cast<std::size_t>(f.lats);
    if (f.imag < 0 && p.wave == f.zm_wave) {
      std::copy(values.begin(), values.end(),
                s.z.begin() + static_cast<std::ptrdiff_t>(lev * nlat));
    } else if (f.imag < 0) {
      // The waves after the zonal mean's move up one place.
      const std::size_t w =
          static_cast<std::size_t>(p.wave - (f.zm_wave >= 0 && p.wave > f.zm_wave ? 1 : 0));
      std::copy(values.begin(), values.end(),
                s.a.begin() + static_cast<std::ptrdiff_t>((w * nl + lev) * nlat));
    } else {
      const std::size_t n = nlat * static_cast<std::size_t>(f.waves), at = lev * n;
      for (std::size_t i = 0; i < n; ++i) {
        s.a[at + i] = values[2 * i];
        s.b[at + i] = values[2 * i + 1];
      }
      s.steps[lev] = step;
    }
  }

  const Nc& nc_;
  Writer& writer_;
  const dataset::Plan& plan_;
  const std::vector<int>& ids_;
  std::vector<Set> sets_;
  std::vector<char> unfit_;    // the writer thread's until finish()
  std::vector<float> narrow_;  // the writer thread's
  std::vector<std::pair<std::string, std::string>> texts_;
  std::int64_t written_ = 0;
};

bool is_grid(recgrid::Layout l) { return l == recgrid::Layout::zonl || l == recgrid::Layout::four; }

}  // namespace

// The pieces of one attempt at the file: the writer thread, the file, the
// plan it was defined from and the values going into it.
struct NcFile::Impl {
  Impl(const Settings& s, recgrid::Scan& sc, const std::string& shown)
      : opt(s), scan(sc), nc(shown, writer) {}

  const Settings& opt;
  recgrid::Scan& scan;
  Writer writer;
  Nc nc;
  dataset::Plan plan;
  std::vector<int> ids;
  std::unique_ptr<Values> values;

  void define(const std::string& path) { ids = define_plan(nc, plan, scan, opt, path); }

  // ---- one pass: the values written as the scan reads them
  //
  // A file whose fields are all "ZONL" or "FOUR" is written as it is read:
  // the records are held until the first set of every field seen so far is
  // known (a record of a later set of each has come), the plan is then made
  // from the scan so far and the values held (which parts are 32-bit reals),
  // and every record after that goes straight to its variable. At the end
  // the plan of the whole scan, with the values the writer found its types
  // could not hold, must be the plan the file was defined from; where it is
  // not, or the scan names a problem, the file is dropped and written by
  // define() and write() from the whole scan.
  struct Held {
    recgrid::Place place;
    std::int64_t step = 0;
    std::vector<double> values;
  };
  std::vector<Held> held;
  std::size_t held_values = 0;
  std::vector<char> known;  // each field: a record of a set after its first has come
  std::vector<dataset::Real32> real32;
  std::string stopped;  // why the one pass stopped taking records

  // The values held before the definitions: at most 2^23 (64 MiB).
  static constexpr std::size_t kMostHeld = std::size_t{1} << 23;

  // A record of the one pass; false when the pass cannot go on.
  bool take_now(const recgrid::Record& r, const MakePath& make_path,
                const dataset::Globals& globals) {
    const std::size_t fi = static_cast<std::size_t>(r.place.field);
    if (!is_grid(scan.fields[fi].layout))
      return stop("a field of another kind than \"ZONL\" or \"FOUR\"");
    if (values) {
      if (fi >= plan.fields.size()) return stop("a field after the definitions");
      values->take(r);
      return true;
    }
    held.push_back({r.place, r.ibuf[recformat::kNstep], {r.values.begin(), r.values.end()}});
    held_values += r.values.size();
    if (held_values > kMostHeld)
      return stop("more values before the first sets are known than are held");
    known.resize(scan.fields.size(), 0);
    if (r.place.index >= 1) known[fi] = 1;
    if (std::find(known.begin(), known.end(), 0) == known.end()) {
      return define_now(make_path, globals);
    }
    return true;
  }
  bool stop(const std::string& why) {
    stopped = why;
    return false;
  }

  // The plan from the scan so far, the file defined, then the records held.
  bool define_now(const MakePath& make_path, const dataset::Globals& globals) {
    if (std::string why = dataset::limits(scan); !why.empty()) return stop(why);
    real32 = dataset::assume_real32(scan, opt);
    for (const Held& h : held) {
      const std::size_t fi = static_cast<std::size_t>(h.place.field);
      dataset::note_values(real32[fi], scan.fields[fi].layout, h.values);
    }
    plan = dataset::make(scan, opt, globals, real32);
    define(make_path());
    values = std::make_unique<Values>(nc, writer, plan, ids, scan, false);
    for (const Held& h : held) {
      recgrid::Record r;
      r.place = h.place;
      const std::int64_t label[8] = {0, h.step, 0, 0, 0, 0, 0, 0};
      r.ibuf = label;
      r.values = h.values;
      values->take(r);
    }
    held.clear();
    held.shrink_to_fit();
    return true;
  }

  // The end of the one pass: "" when the file is whole, or why not.
  std::string end_one_pass(bool all_taken, const MakePath& make_path,
                           const dataset::Globals& globals) {
    if (!all_taken) return stopped.empty() ? "a record that could not be handed over" : stopped;
    if (!scan.complete || !scan.problems.empty()) return "the scan names problems";
    if (scan.fields.empty()) return "no field";
    if (std::string why = dataset::limits(scan); !why.empty()) return why;
    if (!values && !define_now(make_path, globals)) return stopped;
    if (std::string why = values->finish(); !why.empty()) nc.fail(why);
    std::vector<dataset::Real32> seen = real32;
    for (std::size_t fi = 0; fi < plan.fields.size(); ++fi) {
      const dataset::FieldPlan& f = plan.fields[fi];
      if (f.values >= 0 && values->unfit(static_cast<std::size_t>(f.values)))
        seen[fi].values = false;
      if (f.zm >= 0 && values->unfit(static_cast<std::size_t>(f.zm))) seen[fi].values = false;
      if (f.imag >= 0 && values->unfit(static_cast<std::size_t>(f.imag))) seen[fi].imag = false;
    }
    seen.resize(scan.fields.size());
    dataset::Plan whole = dataset::make(scan, opt, globals, seen);
    // A step the writer could not hold shows in the whole plan's type of it.
    if (whole != plan)
      return "the plan of the first sets is not the whole file's: " + difference(plan, whole);
    if (!whole.problems.empty()) return "the plan names problems";
    for (std::size_t v = 0; v < plan.vars.size(); ++v) {
      if (values->unfit(v)) return "a value that its variable cannot hold";
    }
    write_times(nc, plan, ids, scan, opt);
    return {};
  }

  // The first difference of two plans, for the reason of a fallback.
  static std::string difference(const dataset::Plan& a, const dataset::Plan& b) {
    if (a.fields.size() != b.fields.size()) return "more fields";
    if (a.dims.size() != b.dims.size()) return "more dimensions";
    for (std::size_t v = 0; v < a.vars.size() && v < b.vars.size(); ++v) {
      if (a.vars[v] == b.vars[v]) continue;
      const dataset::Variable& x = a.vars[v];
      const dataset::Variable& y = b.vars[v];
      if (x.type != y.type) return "the type of " + y.name;
      for (std::size_t k = 0; k < x.attributes.size() && k < y.attributes.size(); ++k) {
        if (x.attributes[k] != y.attributes[k])
          return "the " + y.attributes[k].name + " of " + y.name;
      }
      return "the variable " + y.name;
    }
    if (a.vars.size() != b.vars.size()) return "more variables";
    return "its definitions";
  }

  // Drops the file of a one pass that could not be finished: a failed
  // write of it ends the run; otherwise the file is left to HDF5 unclosed
  // (a close that fails takes netCDF down with it) and the caller writes
  // the file again under a new temporary name.
  void drop() {
    if (values) {
      if (std::string why = values->finish(); !why.empty()) nc.fail(why);
    }
    nc.id = -1;
  }
};

NcFile::NcFile(const Settings& settings, recgrid::Scan& scan, const std::string& shown)
    : settings_(settings),
      scan_(scan),
      shown_(shown),
      impl_(std::make_unique<Impl>(settings, scan, shown)) {}

NcFile::~NcFile() = default;

bool NcFile::write_in_one_pass(int unit, std::int64_t file_words, const MakePath& make_path,
                               const dataset::Globals& globals, std::string& why_not) {
  bool all_taken = false;
  recgrid::scan_taking(
      unit, file_words, scan_,
      [&](const recgrid::Record& r) { return impl_->take_now(r, make_path, globals); }, all_taken);
  why_not = impl_->end_one_pass(all_taken, make_path, globals);
  if (why_not.empty()) return true;
  impl_->drop();
  impl_ = std::make_unique<Impl>(settings_, scan_, shown_);
  return false;
}

void NcFile::define(int unit, const std::string& path, const dataset::Globals& globals) {
  std::vector<dataset::Real32> real32;
  const std::size_t before = scan_.problems.size();
  (void)dataset::find_real32(unit, scan_, settings_, real32);
  impl_->plan = dataset::make(scan_, settings_, globals, real32);
  // The plan's problems before those of the read.
  scan_.problems.insert(scan_.problems.begin() + static_cast<std::ptrdiff_t>(before),
                        impl_->plan.problems.begin(), impl_->plan.problems.end());
  impl_->define(path);
}

void NcFile::write(int unit) {
  Impl& m = *impl_;
  m.values = std::make_unique<Values>(m.nc, m.writer, m.plan, m.ids, scan_, true);
  recgrid::read_values(unit, scan_, [&](const recgrid::Record& r) {
    m.values->take(r);
    return true;
  });
  if (std::string why = m.values->finish(); !why.empty()) m.nc.fail(why);
}

std::int64_t NcFile::records_written() const {
  return impl_->values ? impl_->values->written() : 0;
}

const std::string& NcFile::summary() const { return impl_->plan.summary; }

void NcFile::close() {
  Impl& m = *impl_;
  if (m.values) m.values->write_texts();
  // Everything written out first: a close that fails takes netCDF down
  // with it (it looks at the objects of the file it has just let go), and
  // after the flush the close only marks the file closed.
  const int id = m.nc.id;
  m.nc.call("flush", [&] { return nc_sync(id); });
  m.nc.id = -1;
  m.nc.call("close", [&] { return nc_close(id); });
}

}  // namespace rec2nc
