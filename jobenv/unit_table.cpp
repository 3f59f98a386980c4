// The unit table and the layer's reports. Reports are built in fixed storage
// and written with write(2), so that the trap handler may use them too.
#include "unit_table.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "jobenv/unitio_test_hooks.h"
#include "transport.h"

namespace unitio {
namespace detail {

alignas(64) unsigned char g_buf[kMaxUnit + 1][kBufferBytes];
Unit g_unit[kMaxUnit + 1];
bool g_write_failed = false;
bool g_read_failed = false;
std::int64_t g_max_piece = kMaxPiece;
std::int64_t g_arg_of_unit[kMaxUnit + 1] = {};
volatile bool g_in_trap = false;

bool g_set_up = false;

namespace {

void connect_std(int unit, int fd) {
  Unit& u = g_unit[unit];
  u = Unit{};
  u.connected = true;
  u.std_stream = true;
  u.fd = fd;
  u.form = Form::text;
  const char* label = fd == 0 ? "(standard input)" : "(standard output)";
  u.name_len = std::strlen(label);
  std::memcpy(u.name, label, u.name_len);
}

// The report for an operation on a unit that is not connected: the open
// that failed, when there was one (a listing file that cannot be created),
// or the command line that named no file for the unit, with the program's
// usage line.
}  // namespace

void fail_not_connected(int unit, const char* op) {
  Line l;
  const bool known = unit >= 1 && unit <= kMaxUnit;
  if (known && g_unit[unit].open_errno != 0) {
    const Unit& u = g_unit[unit];
    l.text("cannot open unit ").num(unit).text(" on file \"");
    l.file_name(std::string_view(u.name, u.name_len)).text("\": ");
    l.text(std::strerror(u.open_errno));
    fail_layer(l.view());
  }
  l.text(op).text(" on unit ").num(unit);
  if (known && g_arg_of_unit[unit] > 0) {
    l.text(": the command line named no file for this unit (argument ")
        .num(g_arg_of_unit[unit])
        .text(")");
    if (!usage().empty()) l.text("\n").text(usage());
  } else {
    l.text(", which is not connected to a file");
  }
  fail_layer(l.view());
}

void set_up_streams() {
  g_set_up = true;
  // A standard stream closed at start would let the first file opened take
  // its descriptor, and the listing or a report would land in that file.
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
      const int n = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
      if (n >= 0 && n != fd) {
        ::dup2(n, fd);
        ::close(n);
      }
    }
  }
  connect_std(kStdin, 0);
  connect_std(kStdout, 1);
}

void clear_table() {
  for (Unit& u : g_unit) {
    if (u.connected && !u.std_stream && u.fd >= 0) ::close(u.fd);
    u = Unit{};
  }
  std::fill(std::begin(g_arg_of_unit), std::end(g_arg_of_unit), 0);
  g_set_up = false;
  g_write_failed = false;
  g_read_failed = false;
  g_max_piece = kMaxPiece;
}

std::int64_t position(const Unit& u) {
  switch (u.mode) {
    case Mode::reading:
      return u.base + static_cast<std::int64_t>(u.lo);
    case Mode::writing:
      return u.base + static_cast<std::int64_t>(u.hi);
    case Mode::idle:
      break;
  }
  return u.base;
}

namespace {
ReportHandler g_report_handler = nullptr;
}  // namespace

void write_stderr(std::string_view s) {
  // Handed over where a caller inside another process takes the reports
  // (never from the trap handler, where only write(2) may be called).
  if (g_report_handler != nullptr && !g_in_trap) {
    g_report_handler(s);
    return;
  }
  while (!s.empty()) {
    const ssize_t n = ::write(2, s.data(), s.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    s.remove_prefix(static_cast<std::size_t>(n));
  }
}

// "unit 2 (file "out"), record 3 at byte offset 1234: " as the start of a
// report.
void describe(Line& l, int unit, bool with_record, std::int64_t recno, std::int64_t offset) {
  const Unit& u = g_unit[unit];
  l.text("unit ").num(unit).text(" (file \"").file_name(std::string_view(u.name, u.name_len));
  l.text("\")");
  if (with_record) l.text(", record ").num(recno).text(" at byte offset ").num(offset);
  l.text(": ");
}

void report_line(const Line& l) {
  Line out;
  out.text("UNITIO: ").text(l.view()).text("\n");
  write_stderr(out.view());
}

namespace {
// The system's text for a write error. strerror() may not be called from
// the trap handler: there the common errors of a write are named from a
// table of our own.
std::string_view write_error_text(int error) {
  if (!g_in_trap) return std::strerror(error);
  switch (error) {
    case ENOSPC:
      return "No space left on device";
    case EIO:
      return "Input/output error";
    case EDQUOT:
      return "Disk quota exceeded";
    case EFBIG:
      return "File too large";
    case EPIPE:
      return "Broken pipe";
    case EBADF:
      return "Bad file descriptor";
    default:
      return "system error";
  }
}
}  // namespace

void report_write_failure(int unit, int error, std::int64_t recno, std::int64_t offset) {
  Unit& u = g_unit[unit];
  Line l;
  describe(l, unit, u.form == Form::binary, recno, offset);
  l.text("write failed: ").text(write_error_text(error));
  if (g_in_trap && write_error_text(error) == "system error") l.text(" ").num(error);
  report_line(l);
}

void set_error(int unit, std::int64_t recno, std::int64_t offset, const Line& why) {
  Unit& u = g_unit[unit];
  g_read_failed = true;
  if (unit != kStdout) flush_listing();
  Line l;
  describe(l, unit, true, recno, offset);
  l.text(why.view());
  const std::string_view v = l.view();
  const std::size_t n = std::min(v.size(), sizeof u.err);
  // A damaged record met again (a program that searches its input from the
  // start once more) is reported once.
  if (n == u.err_len && std::memcmp(u.err, v.data(), n) == 0) return;
  u.err_len = n;
  std::memcpy(u.err, v.data(), u.err_len);
  // The caller decides what the error means for the run (the listing may
  // say no more than a warning); the report says where the file is damaged.
  report_line(l);
}

[[noreturn]] void fail_layer(std::string_view message) {
  Line l;
  l.text("UNITIO: ").text(message);
  fail_run(l.view());
}

[[noreturn]] void fail_unit(int unit, std::string_view what) {
  Line l;
  if (unit >= 1 && unit <= kMaxUnit) {
    describe(l, unit, false, 0, 0);
  }
  l.text(what);
  fail_layer(l.view());
}

}  // namespace detail

void set_report_handler(ReportHandler handler) { detail::g_report_handler = handler; }

bool is_connected(int unit) {
  detail::set_up_once();
  return unit >= 1 && unit <= kMaxUnit && detail::g_unit[unit].connected;
}

bool is_standard_stream(int unit) { return is_connected(unit) && detail::g_unit[unit].std_stream; }

bool is_terminal(int unit) {
  return is_connected(unit) && detail::g_unit[unit].fd >= 0 &&
         ::isatty(detail::g_unit[unit].fd) == 1;
}

std::int64_t record_offset(int unit) {
  return detail::position(detail::connected_unit(unit, "a look at the position"));
}

bool read_failed() { return detail::g_read_failed; }

bool is_swapped(int unit) { return is_connected(unit) && detail::g_unit[unit].swap; }

std::string_view last_error(int unit) {
  detail::set_up_once();
  if (unit < 1 || unit > kMaxUnit) return {};
  return {detail::g_unit[unit].err, detail::g_unit[unit].err_len};
}

void expect_file_from_argument(int unit, std::int64_t argument) {
  if (unit >= 1 && unit <= kMaxUnit) detail::g_arg_of_unit[unit] = argument > 0 ? argument : 0;
}

void note_file_from_argument(int unit) {
  if (is_connected(unit)) detail::g_unit[unit].from_argument = true;
}

}  // namespace unitio
