// Label text as it may go to a terminal.
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "toolkit.h"

namespace toolkit {

namespace {

// The length of the well-formed UTF-8 sequence of a printable character
// (not a C1 control) at the start of `s`, or 0.
std::size_t utf8_printable(std::string_view s) {
  const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char c = b(0);
  std::size_t n = 0;
  std::uint32_t cp = 0;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
    cp = c & 0x1Fu;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    cp = c & 0x0Fu;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    cp = c & 0x07u;
  } else {
    return 0;
  }
  if (s.size() < n) return 0;
  for (std::size_t i = 1; i < n; ++i) {
    if ((b(i) & 0xC0u) != 0x80u) return 0;
    cp = (cp << 6) | (b(i) & 0x3Fu);
  }
  const bool shortest = (n == 3 && cp >= 0x800) || (n == 4 && cp >= 0x10000) || n == 2;
  const bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  const bool control = cp < 0xA0;  // C1 controls (CSI among them) act on terminals
  return shortest && valid && !control ? n : 0;
}

}  // namespace

std::string shown(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      out += "\\\\";
      ++i;
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
      ++i;
    } else if (const std::size_t n = c >= 0x80 ? utf8_printable(bytes.substr(i)) : 0; n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 15];
      ++i;
    }
  }
  return out;
}

std::string word_text(std::int64_t word) {
  char c[8];
  std::memcpy(c, &word, 8);
  std::string s(c, 4);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string_view pressure_unit(std::string_view units) {
  std::string low(units);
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
    if (low == s.text) return s.unit;
  }
  return {};
}

bool is_pressure(std::string_view units) { return !pressure_unit(units).empty(); }

}  // namespace toolkit
