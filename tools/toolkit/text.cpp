// Label text as it may go to a terminal.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "jobenv/line.h"
#include "toolkit.h"

namespace toolkit {

// Makes label bytes fit for a terminal, unpacks character words and maps pressure unit spellings;
// the loop here ends because each pass drops the bytes unitio::shown_char reports as used.
std::string shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  while (!bytes.empty()) {
    // Four bytes hold the longest results, an escape such as \x1B or a four-byte UTF-8 character.
    char c[4];
    std::size_t n = 0;
    bytes.remove_prefix(unitio::shown_char(bytes, c, n));
    out.append(c, n);
  }
  return out;
}

std::string word_text(std::int64_t word) {
  char c[8];
  std::memcpy(c, &word, 8);
  // Only the first four bytes in memory count; "T   " gives "T", four blanks give "".
  std::string s(c, 4);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string_view pressure_unit(std::string_view units) {
  std::string low(units);
  // tolower is undefined for negative values, which a plain char above 127 may have.
  for (char& c : low) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  struct Spelling {
    std::string_view text, unit;
  };
  static constexpr Spelling kSpellings[] = {
      {"hpa", "hPa"},        {"hectopascal", "hPa"}, {"hectopascals", "hPa"},
      {"pa", "Pa"},          {"pascal", "Pa"},       {"pascals", "Pa"},
      {"kpa", "kPa"},        {"kilopascal", "kPa"},  {"kilopascals", "kPa"},
      {"mbar", "mbar"},      {"mb", "mbar"},         {"millibar", "mbar"},
      {"millibars", "mbar"}, {"bar", "bar"},         {"bars", "bar"},
  };
  for (const Spelling& s : kSpellings) {
    // The whole text must match: "MB" gives "mbar", but "mb " with a trailing blank gives "". The
    // view returned points at a literal, so it outlives `low`.
    if (low == s.text) return s.unit;
  }
  return {};
}

bool is_pressure(std::string_view units) { return !pressure_unit(units).empty(); }

}  // namespace toolkit
