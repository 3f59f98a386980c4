// Byte transport: the bytes between a unit's buffer and its file (private
// to jobenv/). The paths that every record and line takes are defined here,
// inline, so that the framing and the text lines run them without a call;
// writing out, settling and the start of reading or writing are in
// transport.cpp.
#pragma once

#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "unit_table.h"

namespace unitio::detail {

// Writes out the pending bytes. On failure the bytes are dropped, the unit
// and the run are marked failed, and the failure is reported. False if the
// unit's writes have failed (now or before).
bool flush_unit(int unit);
// Cuts a regular file to `length` bytes; 0 or the error.
int cut_file(Unit& u, std::int64_t length);
// Frees the blocks reserved past the end of a regular file (at its close).
void free_reserve(Unit& u);
// Writes out the listing so far, so that a line on the standard error
// stream follows it on a shared terminal or log.
void flush_listing();
// Leaves reading or writing; the logical position is kept in `base`.
bool settle(int unit);
// Starts reading or writing on a unit that is not already doing so.
void begin_reading(int unit);
bool enter_write(int unit);

inline void enter_read(int unit) {
  if (g_unit[unit].mode != Mode::reading) begin_reading(unit);
}

// Makes at least `need` (at most kBufferBytes) bytes readable if the file
// has them. Returns the number readable, or -1 on a read error (errno set).
inline std::int64_t fill(int unit, std::size_t need) {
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
    if (u.large_records && u.seekable) room = std::min(room, std::max(need - u.hi, kPassAhead));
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
inline std::int64_t take(int unit, unsigned char* dst, std::size_t n) {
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
inline std::int64_t skip_bytes(int unit, std::int64_t n) {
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
inline bool append_bytes(int unit, const void* data, std::size_t n) {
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
