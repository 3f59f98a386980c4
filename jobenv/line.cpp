// Fixed-width numbers and listing lines.
#include "jobenv/line.h"

#include <algorithm>
#include <cstring>

namespace unitio {

void put_int(std::span<char> field, std::int64_t value) {
  const std::size_t width = field.size();
  // The longest value, INT64_MIN, takes 19 digits and a sign, so 24 is enough.
  char digits[24];
  std::size_t n = 0;
  // Work on the magnitude as unsigned so that INT64_MIN needs no special case.
  std::uint64_t mag =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  // Digits come out lowest first; testing after the step gives zero its one digit.
  do {
    digits[n++] = static_cast<char>('0' + mag % 10);
    mag /= 10;
  } while (mag != 0);
  if (value < 0) digits[n++] = '-';
  // -120 needs four places, so a field of three becomes "***", never a cut number.
  if (n > width) {
    std::fill(field.begin(), field.end(), '*');
    return;
  }
  std::fill(field.begin(), field.end() - static_cast<std::ptrdiff_t>(n), ' ');
  for (std::size_t i = 0; i < n; ++i) field[width - 1 - i] = digits[i];
}

Line& Line::text(std::string_view s) {
  // Text past the capacity is dropped silently; n_ never exceeds kCapacity, so the subtraction
  // cannot wrap.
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
  // Blanks use up the remaining room, so later text is dropped too.
  if (k < width) return blanks(k);  // no room for the whole field
  put_int(std::span<char>(buf_ + n_, width), value);
  n_ += width;
  return *this;
}

Line& Line::num(std::int64_t value) {
  std::size_t width = value < 0 ? 2 : 1;
  // Division truncates toward zero, so negatives need no negation: -120 starts at 2, passes -12
  // and -1, and gets width 4.
  for (std::int64_t v = value / 10; v != 0; v /= 10) ++width;
  return num(value, width);
}

}  // namespace unitio
