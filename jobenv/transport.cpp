// Byte transport: the bytes between a unit's buffer and its file, in both
// directions. A regular file is read and written at the unit's own offsets
// (pread/pwrite), a stream with plain read/write.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unit_table.h"

namespace unitio::detail {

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

void enter_read(int unit) {
  Unit& u = g_unit[unit];
  if (u.mode == Mode::reading) return;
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
  u.created = false;  // what is read later is what the run wrote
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
std::int64_t skip_bytes(int unit, std::int64_t n) {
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

bool append_bytes(int unit, const void* data, std::size_t n) {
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

}  // namespace unitio::detail
