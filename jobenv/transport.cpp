// Byte transport: the bytes between a unit's buffer and its file, in both
// directions. A regular file is read and written at the unit's own offsets
// (pread/pwrite), a stream with plain read/write.
#include "transport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unit_table.h"

namespace unitio::detail {

namespace {

// Reserves the blocks of the next kReserveStep bytes from where the
// reserve (or the write) ends. FALLOC_FL_KEEP_SIZE leaves the file's size
// alone: a reader, or a run killed now, sees only what was written. A file
// system that cannot reserve (EOPNOTSUPP, ENOSYS) or any other failure ends
// the reservation for the unit; the writes go on as they would without it,
// and a full disk is reported by the write itself.
void reserve_ahead(Unit& u, std::int64_t end) {
  const std::int64_t from = std::max(u.reserved, u.base);
  const std::int64_t len = std::max(kReserveStep, end - from);
  if (::fallocate(u.fd, FALLOC_FL_KEEP_SIZE, from, len) != 0) {
    u.no_reserve = true;
    return;
  }
  u.reserved = from + len;
}

}  // namespace

int cut_file(Unit& u, std::int64_t length) {
  if (::ftruncate(u.fd, length) != 0) return errno;
  // The cut frees the blocks past it, the reserve's among them.
  u.reserved = std::min(u.reserved, length);
  return 0;
}

void free_reserve(Unit& u) {
  if (!u.regular || u.reserved == 0) return;
  struct stat st;
  // A cut to the file's own size changes no byte and frees the blocks
  // reserved past its end. Nothing to report if it fails: the file is
  // whole, only those blocks stay taken until the next cut.
  if (::fstat(u.fd, &st) == 0 && st.st_size < u.reserved) (void)::ftruncate(u.fd, st.st_size);
  u.reserved = 0;
}

bool flush_unit(int unit) {
  Unit& u = g_unit[unit];
  if (u.mode != Mode::writing || u.hi == 0) return !u.write_failed;
  const std::int64_t end = u.base + static_cast<std::int64_t>(u.hi);
  // Only record outputs are reserved ahead: a listing or a text file grows
  // by a few lines, and a run killed while writing would leave the blocks
  // of a whole step taken past its end.
  if (u.regular && u.form == Form::binary && !u.append && !u.no_reserve && end > u.reserved) {
    reserve_ahead(u, end);
  }
  const unsigned char* p = g_buf[unit];
  std::size_t left = u.hi;
  std::int64_t at = u.base;
  const std::int64_t first_rec = u.block_rec;
  int error = 0;
  while (left > 0) {
    const ssize_t n =
        u.seekable && !u.append ? ::pwrite(u.fd, p, left, at) : ::write(u.fd, p, left);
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

void flush_listing() {
  if (g_unit[kStdout].connected) flush_unit(kStdout);
}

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

namespace {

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

// The first read of a unit whose file an argument named and the open
// created: a mistyped input name reads as an empty file, so say so once.
void note_created(int unit) {
  Unit& u = g_unit[unit];
  u.created = false;
  if (!u.from_argument) return;
  flush_listing();
  Line l;
  describe(l, unit, false, 0, 0);
  l.text("the file did not exist and was created empty");
  report_line(l);
}

}  // namespace

void begin_reading(int unit) {
  Unit& u = g_unit[unit];
  if (u.created) note_created(unit);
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
  u.created = false;      // what is read later is what the run wrote
  u.cut_pending = false;  // the cut below, or the writes, end the file now
  if (u.fd < 0) open_pipe(unit, O_WRONLY);
  settle(unit);
  u.mode = Mode::writing;
  u.block_rec = u.recno + 1;
  int error = u.write_errno;
  if (error == 0 && u.regular && !u.append) {
    struct stat st;
    if (::fstat(u.fd, &st) == 0 && st.st_size > u.base) error = cut_file(u, u.base);
  }
  if (error != 0) {
    if (!u.write_failed) report_write_failure(unit, error, u.block_rec, u.base);
    u.write_failed = true;
    g_write_failed = true;
    return false;
  }
  return true;
}

}  // namespace unitio::detail
