// Text lines: one line written exactly as passed, one line read into a
// blank-filled field.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "transport.h"
#include "unit_table.h"

namespace unitio {
using namespace detail;

void write_line(int unit, std::string_view line) {
  Unit& u = connected_unit(unit, "a line write");
  if (u.form != Form::text) fail_unit(unit, "a line write on a unit connected for records");
  const char nl = '\n';
  if (u.write_failed || !enter_write(unit) || !append_bytes(unit, line.data(), line.size()) ||
      !append_bytes(unit, &nl, 1)) {
    fail_layer("a write failed (reported above)");
  }
  ++u.recno;
}

Io read_line(int unit, std::span<char> field) {
  Unit& u = connected_unit(unit, "a line read");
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

}  // namespace unitio
