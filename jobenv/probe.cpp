// The byte order of a record file found through the unit that reads it: the
// bytes looked at stay in the unit's buffer for its first record, so that a
// pipe is opened once and no byte of it is lost.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string_view>

#include "jobenv/cli.h"
#include "jobenv/host.h"
#include "transport.h"
#include "unit_table.h"

namespace unitio {
using namespace detail;

namespace {

// How well the first 4 bytes, read in the given order, make the first
// length field of a file of `size` bytes (-1: not known, a stream): 0 not
// at all, 1 a length that leaves room for its closing field, 2 that and
// the closing field repeats it. A negative length marks a record continued
// in a further piece, whose closing field differs. `tail(mag, out)` reads
// the 4 bytes at offset 4 + mag, where the closing field would stand: 1
// when it did, 0 when the file ends before them, -1 when they cannot be read.
template <typename Tail>
int length_fit(const unsigned char* head, bool big, std::int64_t size, Tail tail) {
  std::uint32_t raw = 0;
  std::memcpy(&raw, head, 4);
  if (big == host::kLittleEndian) raw = host::bswap32(raw);
  const std::int64_t len = static_cast<std::int32_t>(raw);
  const std::int64_t mag = len < 0 ? -len : len;
  if (mag == 0 || (size >= 0 && mag > size - 8)) return 0;
  unsigned char closing[4];
  const int got = tail(mag, closing);
  if (got < 0) return 1;
  if (got == 0) return size >= 0 ? 1 : 0;
  return len > 0 && std::memcmp(closing, head, 4) == 0 ? 2 : 1;
}

// length_fit() through the unit's buffer, which keeps what it reads.
int fits(int unit, const unsigned char* head, bool big, std::int64_t size) {
  return length_fit(head, big, size, [unit](std::int64_t mag, unsigned char* closing) {
    const std::size_t need = static_cast<std::size_t>(mag) + 8;
    Unit& u = g_unit[unit];
    if (need <= kBufferBytes) {
      const std::int64_t have = fill(unit, need);
      if (have < 0) return -1;
      if (have < static_cast<std::int64_t>(need)) return 0;
      std::memcpy(closing, g_buf[unit] + u.lo + 4 + mag, 4);
      return 1;
    }
    if (!u.seekable || ::pread(u.fd, closing, 4, static_cast<off_t>(position(u) + 4 + mag)) != 4) {
      return -1;
    }
    return 1;
  });
}

// Opens the file at `path` for reading if it is a regular file, else -1.
// Only a regular file is opened: opening a named pipe would let a writer
// waiting for its reader go on, and meet a closed pipe.
int open_regular(const char* path) {
  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  return ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

}  // namespace

FileOrder detect_unit_order(int unit, bool* empty) {
  Unit& u = connected_unit(unit, "a look at the byte order");
  if (empty != nullptr) *empty = false;
  enter_read(unit);
  const std::int64_t have = fill(unit, 4);
  if (have == 0 && empty != nullptr) *empty = true;
  if (have < 4) return FileOrder::unknown;
  const std::int64_t size = u.size >= 0 ? u.size - position(u) : -1;
  // fill() may move the buffer's bytes: the head is copied first.
  unsigned char head[4];
  std::memcpy(head, g_buf[unit] + u.lo, 4);
  const int little = fits(unit, head, false, size);
  const int big = fits(unit, head, true, size);
  if (little > big) return FileOrder::little;
  if (big > little) return FileOrder::big;
  return FileOrder::unknown;
}

bool file_holds_records(std::string_view name) {
  char path[kMaxName + 1];
  if (name.empty() || name.size() > kMaxName) return false;
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  const int fd = open_regular(path);
  if (fd < 0) return false;
  struct stat st;
  unsigned char head[4];
  bool records = false;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, head, 4, 0) == 4) {
    const auto tail = [fd](std::int64_t mag, unsigned char* closing) {
      return ::pread(fd, closing, 4, static_cast<off_t>(4 + mag)) == 4 ? 1 : -1;
    };
    records = length_fit(head, false, st.st_size, tail) > 0 ||
              length_fit(head, true, st.st_size, tail) > 0;
  }
  ::close(fd);
  return records;
}

std::string_view foreign_kind(std::string_view name) {
  struct Magic {
    std::string_view bytes;
    std::string_view what;
  };
  static constexpr Magic kKinds[] = {
      {"CDF\x01", "a netCDF file"},
      {"CDF\x02", "a netCDF file"},
      {"CDF\x05", "a netCDF file"},
      {"\x89HDF\r\n\x1a\n", "a netCDF-4 or HDF5 file"},
      {"\x89PNG\r\n\x1a\n", "a PNG picture"},
      {"%PDF-", "a PDF document"},
      {"<svg", "an SVG picture"},
      {"<?xml", "an SVG picture or other XML file"},
      {"\x1f\x8b", "a gzip archive"},
      {"BZh", "a bzip2 archive"},
      {std::string_view("\xfd\x37zXZ\0", 6), "an xz archive"},
      {"\x28\xb5\x2f\xfd", "a zstd archive"},
  };
  char path[kMaxName + 1];
  if (name.empty() || name.size() > kMaxName) return {};
  std::memcpy(path, name.data(), name.size());
  path[name.size()] = '\0';
  const int fd = open_regular(path);
  if (fd < 0) return {};
  struct stat st;
  char head[8];
  ssize_t got = -1;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) got = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (got <= 0) return {};
  const std::string_view first(head, static_cast<std::size_t>(got));
  for (const Magic& m : kKinds) {
    if (first.substr(0, m.bytes.size()) == m.bytes) {
      return file_holds_records(name) ? std::string_view() : m.what;
    }
  }
  return {};
}

void set_unit_order(int unit, bool big) {
  Unit& u = connected_unit(unit, "a choice of byte order");
  if (u.form == Form::binary) u.swap = big == host::kLittleEndian;
}

}  // namespace unitio
