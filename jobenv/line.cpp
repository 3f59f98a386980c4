// Fixed-width numbers and listing lines.
#include "jobenv/line.h"

#include <algorithm>
#include <cstring>

namespace unitio {

// Digits come out lowest first, with the sign last, and are copied backwards from the field's
// right edge, so the number ends up right-justified behind blanks. A value that does not fit turns
// the whole field into stars: -123 needs four characters, so a width of 3 gives ***.
void put_int(std::span<char> field, std::int64_t value) {
  const std::size_t width = field.size();
  char digits[24];
  std::size_t n = 0;
  // Work on the magnitude as unsigned so that INT64_MIN needs no special case.
  std::uint64_t mag =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // The test comes after the body so that zero still yields one digit.
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (value < 0) digits[n++] = '-';
  if (n > width) {
    std::fill(field.begin(), field.end(), '*');
    return;
  }
  std::fill(field.begin(), field.end() - static_cast<std::ptrdiff_t>(n), ' ');
  for (std::size_t i = 0; i < n; ++i) field[width - 1 - i] = digits[i];
}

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
  // Two-byte forms need no range test here, because lead bytes C0 and C1 were already refused
  // above.
  const bool shortest = (n == 3 && cp >= 0x800) || (n == 4 && cp >= 0x10000) || n == 2;
  const bool valid = cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  // C2 9B decodes to 0x9B and is refused; C2 A0 is the first sequence to pass.
  const bool control = cp < 0xA0;  // C1 controls (CSI among them) act on terminals
  return shortest && valid && !control ? n : 0;
}

}  // namespace

// Needs a non-empty `s` and room for four bytes in `out`. Returns the bytes consumed from `s`,
// while `n` receives the bytes written: ESC consumes one and writes the four characters \x1b.
std::size_t shown_char(std::string_view s, char* out, std::size_t& n) {
  const unsigned char c = static_cast<unsigned char>(s[0]);
  if (c == '\\') {
    out[0] = out[1] = '\\';
    n = 2;
    return 1;
  }
  if (c >= 0x20 && c < 0x7F) {
    out[0] = static_cast<char>(c);
    n = 1;
    return 1;
  }
  // A malformed sequence falls through to the hex form, which consumes one byte only, so the next
  // call looks at the byte after it afresh.
  if (const std::size_t k = c >= 0x80 ? utf8_printable(s) : 0; k > 0) {
    std::copy_n(s.data(), k, out);
    n = k;
    return k;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out[0] = '\\';
  out[1] = 'x';
  out[2] = kHex[c >> 4];
  out[3] = kHex[c & 15];
  n = 4;
  return 1;
}

Line& Line::shown(std::string_view s) {
  while (!s.empty()) {
    char c[4];
    std::size_t n = 0;
    s.remove_prefix(shown_char(s, c, n));
    text(std::string_view(c, n));
  }
  return *this;
}

// A long name keeps its tail, behind three dots.
Line& Line::file_name(std::string_view name) {
  if (name.size() <= kNameShown) return shown(name);
  return text("...").shown(name.substr(name.size() - kNameShown));
}

// Text beyond the line's capacity is dropped silently.
Line& Line::text(std::string_view s) {
  const std::size_t k = std::min(s.size(), kCapacity - n_);
  std::copy_n(s.data(), k, buf_ + n_);
  n_ += k;
  return *this;
}

Line& Line::blanks(std::size_t n) {
  const std::size_t k = std::min(n, kCapacity - n_);
  std::memset(buf_ + n_, ' ', k);
  n_ += k;
  return *this;
}

Line& Line::num(std::int64_t value, std::size_t width) {
  const std::size_t k = std::min(width, kCapacity - n_);
  // The blanks use up the remaining room, so later appends add nothing.
  if (k < width) return blanks(k);  // no room for the whole field
  put_int(std::span<char>(buf_ + n_, width), value);
  n_ += width;
  return *this;
}

Line& Line::num(std::int64_t value) {
  // For -123 the width starts at 2 and the quotients -12 and -1 raise it to 4. Dividing the signed
  // value avoids negating INT64_MIN.
  std::size_t width = value < 0 ? 2 : 1;
  for (std::int64_t v = value / 10; v != 0; v /= 10) ++width;
  return num(value, width);
}

}  // namespace unitio
