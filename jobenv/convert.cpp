// The run's byte-order setting, in the syntax of GFORTRAN_CONVERT_UNIT so
// that one setting switches the Fortran-built programs of a job and ours:
//
//   setting := [ mode ';' ] item { ';' item }  |  mode
//   item    := mode ':' list | list
//   list    := range { ',' range } [ ',' ]
//   range   := unit | unit '-' unit
//   mode    := native | swap | big_endian | little_endian   (any case)
//
// A mode alone, allowed only as the first item, is the order of every unit
// not listed; a list takes the mode given with it or, without one, the mode
// before it. For a unit listed twice the later list wins. Units are 1 or
// more; those above 100 name no unit here. A mode alone after the first
// item is refused: gfortran's programs do not read it as a default, so
// taking it as one would split the job into two byte orders.
#include "convert.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "jobenv/line.h"
#include "jobenv/unitio.h"

namespace unitio {
namespace {

enum class Mode : unsigned char { unset, native, swap, big, little };

struct Table {
  Mode fallback = Mode::unset;
  Mode unit[kMaxUnit + 1] = {};
};

Table g_table;

bool host_little() {
  const unsigned one = 1;
  unsigned char b;
  std::memcpy(&b, &one, 1);
  return b == 1;
}

bool mode_swaps(Mode m) {
  switch (m) {
    case Mode::swap:
      return true;
    case Mode::big:
      return host_little();
    case Mode::little:
      return !host_little();
    default:
      return false;
  }
}

bool equal_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char c = a[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != b[i]) return false;
  }
  return true;
}

Mode parse_mode(std::string_view s) {
  if (equal_nocase(s, "native")) return Mode::native;
  if (equal_nocase(s, "swap")) return Mode::swap;
  if (equal_nocase(s, "big_endian")) return Mode::big;
  if (equal_nocase(s, "little_endian")) return Mode::little;
  return Mode::unset;
}

// A unit number, 1 or more; a very large one is held as 10^9.
bool parse_unit(std::string_view s, long& out) {
  if (s.empty()) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = std::min(v * 10 + (c - '0'), 1000000000L);
  }
  if (v < 1) return false;
  out = v;
  return true;
}

bool apply_list(std::string_view list, Mode mode, Table& t) {
  if (list.empty()) return false;
  if (list.back() == ',') list.remove_suffix(1);
  while (true) {
    const std::size_t comma = list.find(',');
    const std::string_view range = list.substr(0, comma);
    const std::size_t dash = range.find('-');
    long lo, hi;
    if (dash == std::string_view::npos) {
      if (!parse_unit(range, lo)) return false;
      hi = lo;
    } else if (!parse_unit(range.substr(0, dash), lo) || !parse_unit(range.substr(dash + 1), hi)) {
      return false;
    }
    if (lo > hi) std::swap(lo, hi);
    for (long u = lo; u <= hi && u <= kMaxUnit; ++u) t.unit[u] = mode;
    if (comma == std::string_view::npos) return true;
    list.remove_prefix(comma + 1);
  }
}

bool parse(std::string_view value, Table& t) {
  Mode previous = Mode::unset;
  for (bool first = true;; first = false) {
    const std::size_t semi = value.find(';');
    const std::string_view item = value.substr(0, semi);
    const std::size_t colon = item.find(':');
    if (colon != std::string_view::npos) {
      const Mode m = parse_mode(item.substr(0, colon));
      if (m == Mode::unset || !apply_list(item.substr(colon + 1), m, t)) return false;
      previous = m;
    } else if (const Mode m = parse_mode(item); m != Mode::unset) {
      if (!first) return false;
      t.fallback = m;
      previous = m;
    } else if (previous == Mode::unset || !apply_list(item, previous, t)) {
      return false;  // a list with no mode given before it, or no list at all
    }
    if (semi == std::string_view::npos) return true;
    value.remove_prefix(semi + 1);
  }
}

}  // namespace

namespace convert {

bool swaps(int unit) {
  const Mode m = unit >= 1 && unit <= kMaxUnit && g_table.unit[unit] != Mode::unset
                     ? g_table.unit[unit]
                     : g_table.fallback;
  return mode_swaps(m);
}

void reset() { g_table = Table{}; }

}  // namespace convert

bool set_convert_setting(const char* value) {
  if (value == nullptr || *value == '\0') {  // unset, or set to nothing
    convert::reset();
    return true;
  }
  Table t;
  if (!parse(value, t)) return false;
  g_table = t;
  return true;
}

void load_convert_setting() {
  const char* value = std::getenv("GFORTRAN_CONVERT_UNIT");
  if (set_convert_setting(value)) return;
  Line msg;
  msg.text("UNITIO: the byte-order setting GFORTRAN_CONVERT_UNIT=\"")
      .text(value)
      .text(
          "\" cannot be parsed; expected native, swap, big_endian or little_endian,"
          " optionally with unit lists, e.g. \"big_endian:1,2\" or"
          " \"native;big_endian:10-20,25\"");
  fail_run(msg.view());
}

}  // namespace unitio
