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
  if (u.append) {
    // A file shared by runs side by side (opened to append: a listing) gets
    // each line in one write of its own, so that no other run's line lands
    // inside it. A failed write is reported once and the run goes on, as it
    // does with lines kept in the buffer, to end with a failure status.
    if (!u.write_failed && enter_write(unit) && append_bytes(unit, line.data(), line.size()) &&
        append_bytes(unit, &nl, 1)) {
      flush_unit(unit);
    }
    ++u.recno;
    return;
  }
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
  std::int64_t passed = 0;  // bytes of the line so far
  bool any = false;
  while (true) {
    if (passed >= kMaxLineBytes) {
      Line l;
      l.text("line ").num(u.recno + 1).text(" runs on for ").num(kMaxLineBytes);
      l.text(" bytes without an end of line: the file is not a file of text lines");
      fail_unit(unit, l.view());
    }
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
    const std::size_t look = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(n), kMaxLineBytes - passed));
    const void* nl = std::memchr(p, '\n', look);
    const std::size_t seg = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - p) : look;
    passed += static_cast<std::int64_t>(seg);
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
