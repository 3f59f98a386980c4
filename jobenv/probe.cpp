// The byte order of a record file found through the unit that reads it: the
// bytes looked at stay in the unit's buffer for its first record, so that a
// pipe is opened once and no byte of it is lost.
#include <unistd.h>

#include <cstdint>
#include <cstring>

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
// in a further piece, whose closing field differs.
int fits(int unit, const unsigned char* head, bool big, std::int64_t size) {
  std::uint32_t raw = 0;
  std::memcpy(&raw, head, 4);
  if (big == host::kLittleEndian) raw = host::bswap32(raw);
  const std::int64_t len = static_cast<std::int32_t>(raw);
  const std::int64_t mag = len < 0 ? -len : len;
  if (mag == 0 || (size >= 0 && mag > size - 8)) return 0;
  const std::size_t need = static_cast<std::size_t>(mag) + 8;
  unsigned char tail[4];
  Unit& u = g_unit[unit];
  if (need <= kBufferBytes) {
    const std::int64_t have = fill(unit, need);
    if (have < static_cast<std::int64_t>(need)) return have < 0 || size >= 0 ? 1 : 0;
    std::memcpy(tail, g_buf[unit] + u.lo + 4 + mag, 4);
  } else if (!u.seekable ||
             ::pread(u.fd, tail, 4, static_cast<off_t>(position(u) + 4 + mag)) != 4) {
    return 1;
  }
  return len > 0 && std::memcmp(tail, head, 4) == 0 ? 2 : 1;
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

void set_unit_order(int unit, bool big) {
  Unit& u = connected_unit(unit, "a choice of byte order");
  if (u.form == Form::binary) u.swap = big == host::kLittleEndian;
}

}  // namespace unitio
