// Fixed-width numbers and listing lines.
#include "jobenv/line.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

namespace {

// Checks that put_int fills a field of given width, right-justified or all asterisks, and that
// Line chains text, numbers and blanks within a fixed capacity. The put_int cases go through
// field, which starts from question marks so that a column left unwritten shows in the comparison.
std::string field(std::int64_t v, std::size_t width) {
  std::string s(width, '?');
  unitio::put_int(std::span<char>(s.data(), s.size()), v);
  return s;
}

TEST(PutInt, RightJustifiedOrAsterisks) {
  struct Case {
    std::int64_t value;
    std::size_t width;
    const char* want;
  };
  // The lowest int64_t has 19 digits and a sign, so 20 columns just hold it; its magnitude does
  // not fit the type, so plain negation would overflow.
  const Case cases[] = {
      {0, 8, "       0"},
      {64, 5, "   64"},
      {-1, 8, "      -1"},
      {99999, 5, "99999"},
      {100000, 5, "*****"},  // one digit too many
      {-9999, 5, "-9999"},
      {-10000, 5, "*****"},  // the sign needs a column too
      {-9999999, 8, "-9999999"},
      {-10000000, 8, "********"},
      {std::numeric_limits<std::int64_t>::min(), 20, "-9223372036854775808"},
      {std::numeric_limits<std::int64_t>::min(), 19, "*******************"},
      {7, 1, "7"},
      {5, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_EQ(field(c.value, c.width), c.want);
  }
}

TEST(Line, BuildsTextNumbersAndBlanks) {
  unitio::Line l;
  l.text("0").num(64, 5).text("  CROSS-SECTION(S) MADE");
  EXPECT_EQ(l.view(), "0   64  CROSS-SECTION(S) MADE");
  unitio::Line m;
  // Without a width, num adds just the characters needed, three for -12.
  m.text("a").blanks(3).num(-12).text("|");
  EXPECT_EQ(m.view(), "a   -12|");
}

TEST(Line, NeverGrowsPastItsCapacity) {
  unitio::Line l;
  // Leaves three columns free: the six-column number turns them into blanks, not a few digits, and
  // "tail" then finds the line full.
  const std::string big(unitio::Line::kCapacity - 3, 'x');
  l.text(big).num(123456, 6).text("tail");
  EXPECT_EQ(l.size(), unitio::Line::kCapacity);
  EXPECT_EQ(l.view().substr(big.size()), "   ");  // the number did not fit
}

}  // namespace
