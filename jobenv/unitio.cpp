// The unit I/O layer. Each unit owns a fixed buffer; a unit is idle, reading
// (the buffer holds file bytes from `base`, the cursor at `lo`) or writing
// (the buffer holds bytes not yet written, to go at `base`). Regular files
// are reached with pread/pwrite at the unit's own offsets, so a skip beyond
// the buffer costs no read; streams (the standard input and output, pipes,
// terminals) with plain read/write. The record framing is drawn in
// docs/record-format.md.
#include "jobenv/unitio.h"

#include <fcntl.h>
#include <fenv.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "convert.h"
#include "jobenv/isa.h"
#include "jobenv/line.h"

extern char** environ;

namespace unitio {
namespace {

enum class Mode : unsigned char { idle, reading, writing };

struct Unit {
  bool connected = false;
  bool std_stream = false;  // the standard input or output: never closed
  bool seekable = false;    // pread/pwrite at explicit offsets
  bool regular = false;     // a regular file: its size is known, it can be cut
  bool swap = false;        // binary words and length fields byte-reversed
  bool write_failed = false;
  int write_errno = 0;  // opened for reading only: writes fail with this
  Form form = Form::text;
  Mode mode = Mode::idle;
  int fd = -1;
  std::int64_t base = 0;   // file offset of buffer byte 0
  std::size_t lo = 0;      // reading: next unread byte
  std::size_t hi = 0;      // reading: end of valid bytes; writing: bytes pending
  std::int64_t size = -1;  // file size while reading a regular file
  bool at_eof = false;     // a stream returned end of file
  // Reading a file of large records: the buffer reads ahead only a little,
  // so that the data of each large record go from the file straight to
  // the caller's array instead of through the buffer. Set by a record of
  // kDirectBytes or more, cleared after kSmallRun smaller ones in a row.
  bool large_records = false;
  int small_run = 0;
  std::int64_t recno = 0;      // records (or lines) passed since the start
  std::int64_t block_rec = 1;  // writing: the first record in the buffer
  std::size_t name_len = 0;
  char name[kMaxName + 1] = {};
  std::size_t err_len = 0;
  char err[Line::kCapacity] = {};
};

constexpr std::size_t kDirectBytes = std::size_t{1} << 15;  // 32 KiB
constexpr std::size_t kSmallAhead = 4096;
constexpr int kSmallRun = 8;

// The buffers live in static storage: the layer allocates nothing.
alignas(64) unsigned char g_buf[kMaxUnit + 1][kBufferBytes];
Unit g_unit[kMaxUnit + 1];
bool g_ready = false;
bool g_write_failed = false;  // some write of the run failed
std::int64_t g_max_piece = kMaxPiece;
int g_argc = 0;
const char* const* g_argv = nullptr;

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

void ready() {
  if (g_ready) return;
  g_ready = true;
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

// ---------------------------------------------------------------------------
// Reports. Built in fixed storage and written with write(2), so that the
// trap handler may use them too.

void write_stderr(std::string_view s) {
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
  // A very long name is shortened to its end, so the reason still fits.
  constexpr std::size_t kShown = 240;
  const std::string_view name(u.name, u.name_len);
  l.text("unit ").num(unit).text(" (file \"");
  if (name.size() > kShown) {
    l.text("...").text(name.substr(name.size() - kShown));
  } else {
    l.text(name);
  }
  l.text("\")");
  if (with_record) l.text(", record ").num(recno).text(" at byte offset ").num(offset);
  l.text(": ");
}

void report_line(const Line& l) {
  Line out;
  out.text("UNITIO: ").text(l.view()).text("\n");
  write_stderr(out.view());
}

// `recno`, `offset`: the first record of the bytes that were not written,
// and where they were to go.
void report_write_failure(int unit, int error, std::int64_t recno, std::int64_t offset) {
  Unit& u = g_unit[unit];
  Line l;
  describe(l, unit, u.form == Form::binary, recno, offset);
  l.text("write failed: ").text(std::strerror(error));
  report_line(l);
}

// Ends the run with one of the layer's own reports.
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

[[noreturn]] void fail_not_connected(int unit, const char* op) {
  Line l;
  l.text(op).text(" on unit ").num(unit).text(", which is not connected to a file");
  fail_layer(l.view());
}

Unit& get(int unit, const char* op) {
  ready();
  if (unit < 1 || unit > kMaxUnit || !g_unit[unit].connected) fail_not_connected(unit, op);
  return g_unit[unit];
}

// ---------------------------------------------------------------------------
// Buffer movement

// Writes out the pending bytes. On failure the bytes are dropped, the unit
// and the run are marked failed, and the failure is reported.
bool flush_unit(int unit) {
  Unit& u = g_unit[unit];
  if (u.mode != Mode::writing || u.hi == 0) return !u.write_failed;
  const unsigned char* p = g_buf[unit];
  std::size_t left = u.hi;
  std::int64_t at = u.base;
  const std::int64_t first_rec = u.block_rec;
  int error = 0;
  while (left > 0) {
    const ssize_t n = u.seekable ? ::pwrite(u.fd, p, left, at) : ::write(u.fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : EIO;
      break;
    }
    p += n;
    at += n;
    left -= static_cast<std::size_t>(n);
  }
  const std::int64_t block_start = u.base;
  u.base += static_cast<std::int64_t>(u.hi);
  u.hi = 0;
  u.block_rec = u.recno + 1;  // the next block starts in the record being written
  if (error != 0) {
    if (!u.write_failed) report_write_failure(unit, error, first_rec, block_start);
    u.write_failed = true;
    g_write_failed = true;
  }
  return !u.write_failed;
}

// Writes out the listing so far, so that a line on the standard error
// stream follows it on a shared terminal or log.
void flush_listing() {
  if (g_unit[kStdout].connected) flush_unit(kStdout);
}

// Leaves reading or writing; the logical position is kept in `base`.
bool settle(int unit) {
  Unit& u = g_unit[unit];
  bool ok = true;
  if (u.mode == Mode::writing) ok = flush_unit(unit);
  u.base = position(u);
  u.lo = u.hi = 0;
  u.mode = Mode::idle;
  u.at_eof = false;
  return ok;
}

// Opens a pipe connected by name for the direction of its first use.
void open_pipe(int unit, int flags) {
  Unit& u = g_unit[unit];
  char path[kMaxName + 1];
  std::memcpy(path, u.name, u.name_len);
  path[u.name_len] = '\0';
  u.fd = ::open(path, flags | O_CLOEXEC);
  if (u.fd < 0) {
    Line l;
    l.text("cannot open the pipe: ").text(std::strerror(errno));
    fail_unit(unit, l.view());
  }
}

void enter_read(int unit) {
  Unit& u = g_unit[unit];
  if (u.mode == Mode::reading) return;
  if (u.fd < 0) open_pipe(unit, O_RDONLY);
  settle(unit);
  u.mode = Mode::reading;
  u.size = -1;
  if (u.regular) {
    struct stat st;
    if (::fstat(u.fd, &st) == 0) u.size = st.st_size;
  }
}

// A sequential write ends the file: whatever followed the position is cut
// off as the first write after a rewind, a read or an open begins.
bool enter_write(int unit) {
  Unit& u = g_unit[unit];
  if (u.mode == Mode::writing) return true;
  if (u.fd < 0) open_pipe(unit, O_WRONLY);
  settle(unit);
  u.mode = Mode::writing;
  u.block_rec = u.recno + 1;
  int error = u.write_errno;
  if (error == 0 && u.regular) {
    struct stat st;
    if (::fstat(u.fd, &st) == 0 && st.st_size > u.base && ::ftruncate(u.fd, u.base) != 0) {
      error = errno;
    }
  }
  if (error != 0) {
    if (!u.write_failed) report_write_failure(unit, error, u.block_rec, u.base);
    u.write_failed = true;
    g_write_failed = true;
    return false;
  }
  return true;
}

// Makes at least `need` (at most kBufferBytes) bytes readable if the file
// has them. Returns the number readable, or -1 on a read error (errno set).
std::int64_t fill(int unit, std::size_t need) {
  Unit& u = g_unit[unit];
  unsigned char* b = g_buf[unit];
  if (u.hi - u.lo >= need) return static_cast<std::int64_t>(u.hi - u.lo);
  if (u.lo > 0) {
    std::memmove(b, b + u.lo, u.hi - u.lo);
    u.base += static_cast<std::int64_t>(u.lo);
    u.hi -= u.lo;
    u.lo = 0;
  }
  while (u.hi < need && !u.at_eof) {
    std::size_t room = kBufferBytes - u.hi;
    if (u.large_records && u.seekable) room = std::min(room, std::max(need - u.hi, kSmallAhead));
    const ssize_t n = u.seekable
                          ? ::pread(u.fd, b + u.hi, room, u.base + static_cast<std::int64_t>(u.hi))
                          : ::read(u.fd, b + u.hi, room);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) {
      // A regular file may grow later (another unit writes it): only
      // streams remember their end.
      if (!u.seekable) u.at_eof = true;
      break;
    }
    u.hi += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(u.hi - u.lo);
}

// Copies `n` bytes from the read cursor into `dst`. Returns the bytes
// copied (fewer at the end of the file) or -1 on a read error.
std::int64_t take(int unit, unsigned char* dst, std::size_t n) {
  Unit& u = g_unit[unit];
  std::size_t done = 0;
  while (done < n) {
    if (u.lo == u.hi) {
      // A long run with an empty buffer goes straight to its place.
      // The read-ahead that follows it comes in the same read (the rest of
      // the record's frame and the label of the next): one system call a
      // record of a file of large records.
      if (u.seekable && n - done >= (u.large_records ? kDirectBytes : kBufferBytes)) {
        u.base += static_cast<std::int64_t>(u.hi);
        u.lo = u.hi = 0;
        const std::size_t want = n - done;
        iovec iov[2] = {{dst + done, want},
                        {g_buf[unit], u.large_records ? kSmallAhead : kBufferBytes}};
        const ssize_t r = ::preadv(u.fd, iov, 2, u.base);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        const std::size_t got = static_cast<std::size_t>(r);
        const std::size_t into_dst = std::min(got, want);
        done += into_dst;
        u.base += static_cast<std::int64_t>(into_dst);
        u.hi = got - into_dst;  // read ahead, at the new base
        continue;
      }
      const std::int64_t a = fill(unit, 1);
      if (a < 0) return -1;
      if (a == 0) break;
    }
    const std::size_t k = std::min(n - done, u.hi - u.lo);
    std::memcpy(dst + done, g_buf[unit] + u.lo, k);
    u.lo += k;
    done += k;
  }
  return static_cast<std::int64_t>(done);
}

// Moves the read cursor `n` bytes on: within the buffer, or by offset
// beyond it without reading. Returns the bytes passed, or -1.
std::int64_t pass(int unit, std::int64_t n) {
  Unit& u = g_unit[unit];
  const std::int64_t here = static_cast<std::int64_t>(u.hi - u.lo);
  if (n <= here) {
    u.lo += static_cast<std::size_t>(n);
    return n;
  }
  std::int64_t done = here;
  u.base += static_cast<std::int64_t>(u.hi);
  u.lo = u.hi = 0;
  if (u.seekable) {
    std::int64_t left = n - done;
    if (u.size >= 0) left = std::min(left, std::max<std::int64_t>(u.size - u.base, 0));
    u.base += left;
    return done + left;
  }
  while (done < n) {
    const std::int64_t a = fill(unit, 1);
    if (a < 0) return -1;
    if (a == 0) break;
    const std::int64_t k = std::min<std::int64_t>(n - done, a);
    u.lo += static_cast<std::size_t>(k);
    done += k;
  }
  return done;
}

// Appends bytes to the write buffer, writing it out whenever it fills.
bool put(int unit, const void* data, std::size_t n) {
  Unit& u = g_unit[unit];
  const unsigned char* p = static_cast<const unsigned char*>(data);
  while (n > 0) {
    if (u.hi == kBufferBytes && !flush_unit(unit)) return false;
    const std::size_t k = std::min(n, kBufferBytes - u.hi);
    std::memcpy(g_buf[unit] + u.hi, p, k);
    u.hi += k;
    p += k;
    n -= k;
  }
  return true;
}

std::uint32_t bswap32(std::uint32_t v) { return __builtin_bswap32(v); }
std::uint64_t bswap64(std::uint64_t v) { return __builtin_bswap64(v); }

// ---------------------------------------------------------------------------
// Record framing

// The data bytes of one record, cut into pieces of at most g_max_piece
// bytes, each between its two length fields.
class Framer {
 public:
  Framer(int unit, std::int64_t bytes) : unit_(unit), left_(bytes) {}

  bool begin() { return open_piece(); }

  bool data(const unsigned char* p, std::size_t n) {
    while (n > 0) {
      const std::size_t k = static_cast<std::size_t>(
          std::min<std::int64_t>(piece_left_, static_cast<std::int64_t>(n)));
      if (!put(unit_, p, k)) return false;
      p += k;
      n -= k;
      piece_left_ -= static_cast<std::int64_t>(k);
      left_ -= static_cast<std::int64_t>(k);
      if (piece_left_ == 0 && left_ > 0 && !(close_piece() && open_piece())) return false;
    }
    return true;
  }

  bool end() { return close_piece(); }

 private:
  bool marker(std::int64_t v) {
    std::uint32_t m = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    if (g_unit[unit_].swap) m = bswap32(m);
    return put(unit_, &m, sizeof m);
  }
  // Leading field: negative when a further piece of the record follows.
  bool open_piece() {
    piece_ = std::min(left_, g_max_piece);
    piece_left_ = piece_;
    return marker(left_ > piece_ ? -piece_ : piece_);
  }
  // Trailing field: negative when a piece of the record precedes this one.
  bool close_piece() {
    const bool preceded = !first_;
    first_ = false;
    return marker(preceded ? -piece_ : piece_);
  }

  int unit_;
  std::int64_t left_;       // data bytes of the record not yet framed
  std::int64_t piece_ = 0;  // size of the open piece
  std::int64_t piece_left_ = 0;
  bool first_ = true;
};

void set_error(int unit, std::int64_t recno, std::int64_t offset, const Line& why) {
  Unit& u = g_unit[unit];
  if (unit != kStdout) flush_listing();
  Line l;
  describe(l, unit, true, recno, offset);
  l.text(why.view());
  const std::string_view v = l.view();
  u.err_len = std::min(v.size(), sizeof u.err);
  std::memcpy(u.err, v.data(), u.err_len);
  // The caller decides what the error means for the run (the listing may
  // say no more than a warning); the report says where the file is damaged.
  report_line(l);
}

std::int32_t load_marker(const unsigned char* p, bool swap) {
  std::uint32_t m;
  std::memcpy(&m, p, sizeof m);
  if (swap) m = bswap32(m);
  return static_cast<std::int32_t>(m);
}

// Reads the next record's first `want` bytes into `dst`. See
// docs/record-format.md for the frame; every length is checked against what
// the file holds before it is used.
Io read_frame(int unit, unsigned char* dst, std::size_t want) {
  Unit& u = get(unit, "a record read");
  if (u.form != Form::binary) fail_unit(unit, "a record read on a unit connected for text");
  enter_read(unit);
  const std::int64_t start = position(u);
  const std::int64_t recno = u.recno + 1;
  std::size_t got = 0;
  bool first = true;
  Line why;
  auto error = [&](const Line& w) {
    set_error(unit, recno, start, w);
    ++u.recno;
    return Io::error;
  };
  while (true) {
    const std::int64_t a = fill(unit, 4);
    if (a < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    if (a == 0) {
      if (first) return Io::end;
      return error(why.text("the file ends after a piece that announces a further one"));
    }
    if (a < 4) return error(why.text("the file ends inside a length field"));
    const std::int32_t lead = load_marker(g_buf[unit] + u.lo, u.swap);
    u.lo += 4;
    const std::int64_t len = lead < 0 ? -static_cast<std::int64_t>(lead) : lead;
    if (u.size >= 0 && len > u.size - position(u)) {
      // The file may have grown since reading began (another unit wrote it).
      struct stat st;
      if (::fstat(u.fd, &st) == 0) u.size = st.st_size;
    }
    if (u.size >= 0 && len > u.size - position(u)) {
      return error(why.text("length field ")
                       .num(len)
                       .text(" is larger than what is left of the file (")
                       .num(std::max<std::int64_t>(u.size - position(u), 0))
                       .text(" bytes)"));
    }
    const std::size_t k = static_cast<std::size_t>(
        std::min<std::int64_t>(len, static_cast<std::int64_t>(want - got)));
    if (k >= kDirectBytes) {
      u.large_records = true;
      u.small_run = 0;
    } else if (u.large_records && ++u.small_run >= kSmallRun) {
      u.large_records = false;
    }
    const std::int64_t t = take(unit, dst + got, k);
    if (t < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    got += static_cast<std::size_t>(t);
    const std::int64_t rest = len - static_cast<std::int64_t>(k);
    const std::int64_t s = t < static_cast<std::int64_t>(k) ? 0 : pass(unit, rest);
    if (s < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    if (t < static_cast<std::int64_t>(k) || s < rest)
      return error(why.text("the file ends inside a record"));
    const std::int64_t b = fill(unit, 4);
    if (b < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    if (b < 4) return error(why.text("the file ends inside a length field"));
    const std::int32_t trail = load_marker(g_buf[unit] + u.lo, u.swap);
    u.lo += 4;
    if (trail != (first ? len : -len)) {
      return error(why.text("trailing length field ")
                       .num(trail)
                       .text(" differs from the leading one ")
                       .num(lead));
    }
    if (lead >= 0) break;
    first = false;
  }
  ++u.recno;
  if (got < want) {
    set_error(unit, recno, start,
              why.text("the record holds ")
                  .num(static_cast<std::int64_t>(got))
                  .text(" bytes, fewer than the ")
                  .num(static_cast<std::int64_t>(want))
                  .text(" asked for"));
    return Io::error;
  }
  return Io::ok;
}

void trim(std::string_view& s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
}

// Flushes and closes one unit; false if a write failed (reported).
bool close_one(int unit) {
  Unit& u = g_unit[unit];
  if (!u.connected) return true;
  bool ok = settle(unit);
  if (!u.std_stream && u.fd >= 0 && ::close(u.fd) != 0 && errno != EINTR) {
    report_write_failure(unit, errno, u.block_rec, position(u));
    g_write_failed = true;
    ok = false;
  }
  ok = ok && !u.write_failed;
  u = Unit{};
  return ok;
}

bool close_all() {
  ready();
  bool ok = true;
  for (int i = 1; i <= kMaxUnit; ++i) ok = close_one(i) && ok;
  return ok && !g_write_failed;
}

// ---------------------------------------------------------------------------
// Floating-point traps

void on_fpe(int sig, siginfo_t* info, void*) {
  const char* what = "floating-point exception";
  switch (info ? info->si_code : 0) {
    case FPE_FLTINV:
      what = "invalid floating-point operation";
      break;
    case FPE_FLTDIV:
      what = "floating-point division by zero";
      break;
    case FPE_FLTOVF:
      what = "floating-point overflow";
      break;
    case FPE_FLTUND:
      what = "floating-point underflow";
      break;
    case FPE_FLTRES:
      what = "inexact floating-point result";
      break;
    case FPE_INTDIV:
      what = "integer division by zero";
      break;
    case FPE_INTOVF:
      what = "integer overflow";
      break;
    default:
      break;
  }
  flush_listing();
  Line l;
  l.text("Floating-point trap: ").text(what).text("; the run is ended.\n");
  write_stderr(l.view());
  for (int i = 1; i <= kMaxUnit; ++i) flush_unit(i);
  struct sigaction dfl;
  std::memset(&dfl, 0, sizeof dfl);
  dfl.sa_handler = SIG_DFL;
  ::sigaction(sig, &dfl, nullptr);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);
  ::_exit(128 + sig);
}

}  // namespace

// ---------------------------------------------------------------------------
// Connections

int try_open(int unit, std::string_view name, Form form, OpenStatus status, Position position) {
  ready();
  if (unit < 1 || unit > kMaxUnit) return EINVAL;
  trim(name);
  if (name.empty()) return ENOENT;
  if (name.size() > kMaxName) return ENAMETOOLONG;
  if (g_unit[unit].connected) close_one(unit);

  char path[kMaxName + 1];
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  Unit& u = g_unit[unit];
  struct stat st;
  if (::stat(path, &st) == 0 && S_ISFIFO(st.st_mode)) {
    // A pipe is opened at its first read or write, for that direction only:
    // opened for both, it would never show the end of its data.
    u = Unit{};
    u.connected = true;
    u.form = form;
    u.swap = form == Form::binary && convert::swaps(unit);
    u.name_len = name.size();
    std::memcpy(u.name, name.data(), name.size());
    return 0;
  }
  const int create = status == OpenStatus::open_or_create ? O_CREAT : 0;
  int fd = ::open(path, O_RDWR | O_CLOEXEC | create, 0666);
  int write_errno = 0;
  if (fd < 0 && (errno == EACCES || errno == EROFS)) {
    // An existing file we may only read (an input of mode 0444) is opened
    // for reading; a write to it then fails with this error.
    write_errno = errno;
    if (::stat(path, &st) != 0) return write_errno;
    fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return write_errno;
  }
  if (fd < 0) return errno;
  if (::fstat(fd, &st) != 0) {
    const int e = errno;
    ::close(fd);
    return e;
  }
  if (S_ISDIR(st.st_mode)) {
    ::close(fd);
    return EISDIR;
  }
  u = Unit{};
  u.connected = true;
  u.fd = fd;
  u.write_errno = write_errno;
  u.form = form;
  u.regular = S_ISREG(st.st_mode);
  u.seekable = ::lseek(fd, 0, SEEK_CUR) >= 0;
  u.swap = form == Form::binary && convert::swaps(unit);
  u.base = position == Position::append && u.regular ? st.st_size : 0;
  u.name_len = name.size();
  std::memcpy(u.name, name.data(), name.size());
  return 0;
}

void open_unit(int unit, std::string_view name, Form form, OpenStatus status, Position position) {
  const int e = try_open(unit, name, form, status, position);
  if (e == 0) return;
  Line l;
  trim(name);
  l.text("cannot open unit ").num(unit).text(" on file \"").text(name).text("\": ");
  l.text(std::strerror(e));
  fail_layer(l.view());
}

bool is_connected(int unit) {
  ready();
  return unit >= 1 && unit <= kMaxUnit && g_unit[unit].connected;
}

bool is_swapped(int unit) { return is_connected(unit) && g_unit[unit].swap; }

void rewind_unit(int unit) {
  Unit& u = get(unit, "a rewind");
  // A stream (pipe, terminal, standard stream) at its very start stays as it
  // is, keeping what was read ahead; past it, it goes back only where the
  // system can seek it.
  if (!u.seekable && position(u) == 0) {
    u.recno = 0;
    return;
  }
  settle(unit);
  if (u.write_failed) fail_unit(unit, "the run's writes to this file failed");
  if (!u.seekable && ::lseek(u.fd, 0, SEEK_SET) != 0) {
    fail_unit(unit, "cannot rewind: the file is a pipe or a terminal, which cannot go back");
  }
  u.base = 0;
  u.recno = 0;
}

void endfile_unit(int unit) {
  Unit& u = get(unit, "an end of file");
  settle(unit);
  if (u.write_failed) fail_unit(unit, "the run's writes to this file failed");
  if (u.regular && ::ftruncate(u.fd, u.base) != 0) {
    Line l;
    l.text("cannot end the file: ").text(std::strerror(errno));
    fail_unit(unit, l.view());
  }
}

void close_unit(int unit) {
  get(unit, "a close");
  if (!close_one(unit)) fail_layer("a write failed (reported above)");
}

// ---------------------------------------------------------------------------
// Binary records

namespace {
// write_record for a record that does not fit what is left of the buffer,
// or that goes in pieces: the general framing, out of line.
[[gnu::noinline]] Io write_framed(int unit, std::span<const std::int64_t> words) {
  Unit& u = g_unit[unit];
  Framer f(unit, static_cast<std::int64_t>(words.size()) * 8);
  bool ok = f.begin();
  if (!u.swap) {
    ok = ok && f.data(reinterpret_cast<const unsigned char*>(words.data()), words.size() * 8);
  } else {
    std::uint64_t chunk[512];
    for (std::size_t i = 0; ok && i < words.size(); i += 512) {
      const std::size_t k = std::min<std::size_t>(512, words.size() - i);
      for (std::size_t j = 0; j < k; ++j) {
        chunk[j] = bswap64(static_cast<std::uint64_t>(words[i + j]));
      }
      ok = f.data(reinterpret_cast<const unsigned char*>(chunk), k * 8);
    }
  }
  ok = ok && f.end();
  ++u.recno;
  return ok && !u.write_failed ? Io::ok : Io::error;
}
}  // namespace

Io write_record(int unit, std::span<const std::int64_t> words) {
  Unit& u = get(unit, "a record write");
  if (u.form != Form::binary) fail_unit(unit, "a record write on a unit connected for text");
  if (u.write_failed || (u.mode != Mode::writing && !enter_write(unit))) return Io::error;
  const std::int64_t bytes = static_cast<std::int64_t>(words.size()) * 8;
  const std::size_t frame = static_cast<std::size_t>(bytes) + 8;
  if (bytes <= g_max_piece && u.hi + frame <= kBufferBytes) {
    // A one-piece record that fits the buffer, as most do: both length
    // fields and the words go straight into it.
    unsigned char* out = g_buf[unit] + u.hi;
    std::uint32_t m = static_cast<std::uint32_t>(bytes);
    if (u.swap) m = bswap32(m);
    std::memcpy(out, &m, sizeof m);
    if (!u.swap) {
      if (bytes > 0) std::memcpy(out + 4, words.data(), static_cast<std::size_t>(bytes));
    } else {
      for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t w = bswap64(static_cast<std::uint64_t>(words[i]));
        std::memcpy(out + 4 + 8 * i, &w, sizeof w);
      }
    }
    std::memcpy(out + 4 + bytes, &m, sizeof m);
    u.hi += frame;
    ++u.recno;
    return Io::ok;
  }
  return write_framed(unit, words);
}

Io read_record(int unit, std::span<std::int64_t> dest) {
  const Io r = read_frame(unit, reinterpret_cast<unsigned char*>(dest.data()), dest.size() * 8);
  if (r == Io::ok && g_unit[unit].swap) {
    for (std::int64_t& w : dest)
      w = static_cast<std::int64_t>(bswap64(static_cast<std::uint64_t>(w)));
  }
  return r;
}

Io skip_record(int unit) { return read_frame(unit, nullptr, 0); }

std::string_view last_error(int unit) {
  ready();
  if (unit < 1 || unit > kMaxUnit) return {};
  return {g_unit[unit].err, g_unit[unit].err_len};
}

void report_missing_record(int unit, std::string_view why) {
  const Unit& u = get(unit, "a record read");
  Line l;
  l.text(why);
  set_error(unit, u.recno + 1, position(u), l);
}

void set_max_piece(std::int64_t bytes) {
  g_max_piece = std::clamp<std::int64_t>(bytes, 1, kMaxPiece);
}

// ---------------------------------------------------------------------------
// Text lines

void write_line(int unit, std::string_view line) {
  Unit& u = get(unit, "a line write");
  if (u.form != Form::text) fail_unit(unit, "a line write on a unit connected for records");
  const char nl = '\n';
  if (u.write_failed || !enter_write(unit) || !put(unit, line.data(), line.size()) ||
      !put(unit, &nl, 1)) {
    fail_layer("a write failed (reported above)");
  }
  ++u.recno;
}

Io read_line(int unit, std::span<char> field) {
  Unit& u = get(unit, "a line read");
  if (u.form != Form::text) fail_unit(unit, "a line read on a unit connected for records");
  enter_read(unit);
  std::size_t copied = 0;
  bool any = false;
  while (true) {
    if (u.lo == u.hi) {
      const std::int64_t a = fill(unit, 1);
      if (a < 0) {
        Line l;
        l.text("read failed: ").text(std::strerror(errno));
        fail_unit(unit, l.view());
      }
      if (a == 0) break;
    }
    any = true;
    const char* p = reinterpret_cast<const char*>(g_buf[unit] + u.lo);
    const std::size_t n = u.hi - u.lo;
    const void* nl = std::memchr(p, '\n', n);
    const std::size_t seg = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) : n;
    const std::size_t k = std::min(seg, field.size() - copied);
    std::copy_n(p, k, field.data() + copied);
    copied += k;
    u.lo += seg;
    if (nl) {
      ++u.lo;
      break;
    }
  }
  if (!any) return Io::end;
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(copied), field.end(), ' ');
  ++u.recno;
  return Io::ok;
}

// ---------------------------------------------------------------------------
// Command line

namespace {
std::string_view g_usage;
}

void set_usage(std::string_view text) { g_usage = text; }
std::string_view usage() { return g_usage; }

void set_command_line(int argc, const char* const* argv) {
  g_argc = argc;
  g_argv = argv;
}

std::int64_t arg_count() { return g_argc > 0 ? g_argc - 1 : 0; }

void get_arg(std::int64_t j, std::span<char> buf) {
  std::string_view a;
  if (j >= 0 && j < g_argc && g_argv != nullptr && g_argv[j] != nullptr) a = g_argv[j];
  const std::size_t k = std::min(a.size(), buf.size());
  std::copy_n(a.data(), k, buf.data());
  std::fill(buf.begin() + static_cast<std::ptrdiff_t>(k), buf.end(), ' ');
}

// ---------------------------------------------------------------------------
// Child commands

namespace {

int spawn_wait(const char* file, char* const argv[], bool search) {
  flush_all();
  pid_t pid;
  const int e = search ? ::posix_spawnp(&pid, file, nullptr, nullptr, argv, environ)
                       : ::posix_spawn(&pid, file, nullptr, nullptr, argv, environ);
  if (e != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

int run_shell(std::string_view command) {
  char cmd[4096];
  if (command.size() >= sizeof cmd) return -1;
  std::copy_n(command.data(), command.size(), cmd);
  cmd[command.size()] = '\0';
  char sh[] = "sh";
  char dash_c[] = "-c";
  char* const argv[] = {sh, dash_c, cmd, nullptr};
  return spawn_wait("/bin/sh", argv, false);
}

int run_command(std::span<const std::string_view> argv) {
  constexpr std::size_t kArgs = 15;
  if (argv.empty() || argv.size() > kArgs) return -1;
  char text[kArgs][kMaxName + 1];
  char* ptrs[kArgs + 1];
  for (std::size_t i = 0; i < argv.size(); ++i) {
    if (argv[i].size() > kMaxName) return -1;
    std::copy_n(argv[i].data(), argv[i].size(), text[i]);
    text[i][argv[i].size()] = '\0';
    ptrs[i] = text[i];
  }
  ptrs[argv.size()] = nullptr;
  return spawn_wait(ptrs[0], ptrs, true);
}

// ---------------------------------------------------------------------------
// End of the run

bool flush_all() {
  ready();
  bool ok = true;
  for (int i = 1; i <= kMaxUnit; ++i) {
    if (g_unit[i].connected) ok = flush_unit(i) && ok;
  }
  return ok && !g_write_failed;
}

namespace {
EndHandler g_end_handler = nullptr;

// The process ends here with `status` (134 standing for the abort), unless
// an in-process run has asked to be handed the end instead.
[[noreturn]] void end_process(int status) {
  if (g_end_handler != nullptr) g_end_handler(status);
  if (status == 134) std::abort();
  std::_Exit(status);
}
}  // namespace

void set_end_handler(EndHandler handler) { g_end_handler = handler; }

void stop_run() {
  if (!close_all()) {
    write_stderr("UNITIO: the run ends with a failure status: a write failed (reported above)\n");
    end_process(kIoFailureStatus);
  }
  end_process(0);
}

void abort_run() {
  close_all();
  end_process(134);
}

void error_line(std::string_view line) {
  ready();
  flush_listing();
  Line l;
  l.text(line).text("\n");
  write_stderr(l.view());
}

void fail_run(std::string_view message) {
  ready();
  flush_listing();
  Line l;
  l.text(message).text("\n");
  write_stderr(l.view());
  close_all();
  end_process(kIoFailureStatus);
}

// ---------------------------------------------------------------------------
// Start of the run

void enable_fp_traps() {
  struct sigaction sa;
  std::memset(&sa, 0, sizeof sa);
  sa.sa_sigaction = on_fpe;
  sa.sa_flags = SA_SIGINFO;
  sigemptyset(&sa.sa_mask);
  ::sigaction(SIGFPE, &sa, nullptr);
  feclearexcept(FE_ALL_EXCEPT);
  feenableexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW);
}

void start_run(int argc, const char* const* argv) {
  set_command_line(argc, argv);
  enable_fp_traps();
  load_convert_setting();
  isa::load_setting();
  ready();
}

void reset_for_tests() {
  for (Unit& u : g_unit) {
    if (u.connected && !u.std_stream && u.fd >= 0) ::close(u.fd);
    u = Unit{};
  }
  g_ready = false;
  g_write_failed = false;
  g_max_piece = kMaxPiece;
  convert::reset();
  ready();
}

}  // namespace unitio
