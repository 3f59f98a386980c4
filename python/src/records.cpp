// The record file through the library's reader and codec (records.h).
#include "records.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "jobenv/cli.h"
#include "jobenv/host.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"
#include "packing/recpack.h"
#include "recformat/label.h"
#include "recio/reader.h"
#include "toolkit.h"

namespace wavpy {

namespace {

// The unit the package reads through (recgrid's tools open theirs on 1).
constexpr int kUnit = 1;

// The library's global state, one call at a time.
std::mutex g_library;

// The library ends a run where a program should stop; inside the
// interpreter that end becomes an exception, and the process goes on.
struct RunEnded {
  int status;
};
[[noreturn]] void end_in_exception(int status) { throw RunEnded{status}; }

// Once, under the lock: ends as exceptions, and the reader's listing lines
// (its warnings, which the exceptions carry in other words) kept off the
// interpreter's standard output.
void set_up() {
  static bool done = false;
  if (done) return;
  done = true;
  unitio::set_end_handler(end_in_exception);
  unitio::disable_fp_traps();
  (void)unitio::try_open(unitio::kStdout, "/dev/null", unitio::Form::text,
                         unitio::OpenStatus::must_exist, unitio::Position::append);
}

// Lets the unit go however the call ends.
struct UnitGuard {
  ~UnitGuard() {
    if (!unitio::is_connected(kUnit)) return;
    try {
      unitio::close_unit(kUnit);
    } catch (const RunEnded&) {
      // A reading unit has nothing to flush; the layer has closed it.
    }
  }
};

Identity identity_of(const struct stat& st) {
  return {static_cast<std::int64_t>(st.st_dev), static_cast<std::int64_t>(st.st_ino),
          static_cast<std::int64_t>(st.st_size),
          static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

[[noreturn]] void system_fault(const std::string& path, int error, const std::string& tail = "") {
  throw Fault(Fault::os, toolkit::shown(path) + ": " + std::strerror(error) + tail, error);
}

// The refusals of recgrid::open_input and check_scanned, as rec2nc words
// them; the layer's report of a first record that fails goes in place of
// "reported above", since nothing is printed above an exception.
[[noreturn]] void refuse(const std::string& why) {
  std::string text = toolkit::shown(why);
  const std::string_view error =
      unitio::is_connected(kUnit) ? unitio::last_error(kUnit) : std::string_view();
  const std::string above = "reported above";
  if (const std::size_t at = text.find(above); at != std::string::npos && !error.empty()) {
    text.replace(at, above.size(), error);
  }
  throw Fault(Fault::value, text);
}

}  // namespace

Scanned scan_file(const std::string& path, char forced) {
  Scanned s;
  s.path = path;
  {
    // Looked at before the library is: the system's causes as they are.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) system_fault(path, errno);
    struct stat st {};
    const bool ok = ::fstat(fd, &st) == 0;
    const int error = errno;
    ::close(fd);
    if (!ok) system_fault(path, error);
    s.identity = identity_of(st);
  }
  std::lock_guard<std::mutex> lock(g_library);
  set_up();
  if (const char* env = std::getenv("GFORTRAN_CONVERT_UNIT");
      forced == 0 && env != nullptr && env[0] != '\0' && !unitio::set_convert_setting(env)) {
    throw Fault(Fault::value, "GFORTRAN_CONVERT_UNIT=" + toolkit::shown(env) +
                                  ": not a byte-order setting (native, swap, big_endian, "
                                  "little_endian, or unit lists such as big_endian:1,2)");
  }
  UnitGuard guard;
  if (forced != 0) {
    // The tools refuse an order that the first length field does not fit
    // where the other does (and end there): looked at first.
    if (const int e = unitio::try_open(kUnit, path, unitio::Form::binary,
                                       unitio::OpenStatus::must_exist, unitio::Position::start);
        e != 0) {
      system_fault(path, e);
    }
    const unitio::FileOrder found = unitio::detect_unit_order(kUnit, nullptr);
    unitio::close_unit(kUnit);
    const bool big = forced == 'b';
    if (found != unitio::FileOrder::unknown && (found == unitio::FileOrder::big) != big) {
      const std::string given = big ? "'big'" : "'little'", other = big ? "'little'" : "'big'";
      throw Fault(Fault::value,
                  toolkit::shown(path) + ": its first length field fits " +
                      (big ? "little-endian, not big-endian" : "big-endian, not little-endian") +
                      " as byteorder=" + given + " says: drop it (or give byteorder=" + other +
                      ")");
    }
  }
  try {
    recgrid::Input input = recgrid::open_input(path, "", forced, "", refuse, false);
    bool all_taken = false;
    s.records.reserve(1024);
    recgrid::scan_taking(kUnit, input.file_words, input.scan, {}, all_taken,
                         [&](const recgrid::Located& at) {
                           s.records.push_back(Location{at.offset, *at.label, at.place});
                         });
    recgrid::check_scanned(input, path, refuse);
    s.big = unitio::is_swapped(kUnit) == host::kLittleEndian;
    s.order = input.order;
    s.scan = std::move(input.scan);
  } catch (const RunEnded& end) {
    // The layer could not go on (its report is on the standard error stream).
    throw Fault(Fault::value, toolkit::shown(path) +
                                  ": cannot be read as a record file (the library's report is on "
                                  "the standard error stream; status " +
                                  std::to_string(end.status) + ")");
  }
  return s;
}

void read_records(const std::string& path, bool big, const Identity& identity,
                  std::span<const Wanted> which, const Take& take) {
  if (which.empty()) return;
  std::lock_guard<std::mutex> lock(g_library);
  set_up();
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    system_fault(path, errno, " (the file was opened as a dataset; it has gone since)");
  }
  const Identity now = identity_of(st);
  if (!(now == identity)) {
    throw Fault(
        Fault::os,
        toolkit::shown(path) + ": the file changed after it was opened as a dataset (" +
            (now.ino != identity.ino || now.dev != identity.dev
                 ? std::string("another file is there now")
             : now.size != identity.size
                 ? std::to_string(now.size) + " bytes where it had " + std::to_string(identity.size)
                 : std::string("written again")) +
            "): open it again");
  }
  UnitGuard guard;
  if (const int e = unitio::try_open(kUnit, path, unitio::Form::binary,
                                     unitio::OpenStatus::must_exist, unitio::Position::start);
      e != 0) {
    system_fault(path, e);
  }
  unitio::set_unit_order(kUnit, big);
  std::vector<std::int64_t> ibuf(16, 0);
  std::size_t k_out = 0;
  for (const Wanted& w : which) {
    const Location& at = *w.at;
    const auto unreadable = [&](const std::string& why) {
      throw Fault(Fault::os, toolkit::shown(path) + ": " + toolkit::record_name(w.index, at.label) +
                                 " at byte offset " + std::to_string(at.offset) + ": " + why);
    };
    try {
      // Records that follow each other are read on, what the unit has
      // read ahead kept.
      if (unitio::tell_unit(kUnit) != at.offset) unitio::seek_unit(kUnit, at.offset, 2 * w.index);
      std::int64_t k = 0, len = 0;
      fbuffin(-kUnit, ibuf, -8, k, len);
      if (k != -2) unreadable(std::string(unitio::last_error(kUnit)));
      if (!std::equal(at.label.begin(), at.label.end(), ibuf.begin())) {
        unreadable("the label there is no longer the one the file was opened with: open it again");
      }
      std::int64_t nwds = 0, npack = 0;
      lblchk(len, nwds, npack, ibuf);
      if (ibuf.size() < static_cast<std::size_t>(len) + 8) {
        ibuf.resize(static_cast<std::size_t>(len) + 8);
      }
      fbuffin(-kUnit, ibuf, static_cast<std::int64_t>(ibuf.size()), k, len);
      if (k >= 0) {
        const std::string_view error = unitio::last_error(kUnit);
        unreadable(error.empty() ? std::string("its data record could not be read")
                                 : std::string(error));
      }
      take(k_out, ibuf, nwds);
    } catch (const RunEnded& end) {
      unreadable("the library refused it (its report is on the standard error stream; status " +
                 std::to_string(end.status) + ")");
    }
    ++k_out;
  }
}

void unpack(std::span<std::int64_t> ibuf, std::int64_t nwds, std::span<double> out) {
  const auto n = static_cast<std::size_t>(std::max<std::int64_t>(nwds, 0));
  if (out.size() < n) {
    throw Fault(Fault::value, "a record of " + std::to_string(n) +
                                  " values where its variable has " + std::to_string(out.size()));
  }
  recup2(out.first(n), ibuf);
}

}  // namespace wavpy
