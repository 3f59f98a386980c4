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

// A name shown in a message: no control byte, escape sequence or C1
// control reaches a terminal; printable UTF-8 stays as it is; a name too
// long for the line keeps its end, so that the reason after it fits.
TEST(Line, ShowsNamesWithoutControlBytes) {
  struct Case {
    std::string name, want;
  };
  const Case cases[] = {
      {"zonl.rec", "zonl.rec"},
      {"a\nb", "a\\x0ab"},
      {"in\x1b[31mred", "in\\x1b[31mred"},
      {"del\x7f", "del\\x7f"},
      {"back\\slash", "back\\\\slash"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},    // printable UTF-8
      {"csi\xc2\x9b", "csi\\xc2\\x9b"},  // C1 control U+009B in UTF-8
      {"cut\xc3", "cut\\xc3"},           // a sequence cut short
      {"bad\xff", "bad\\xff"},
  };
  for (const Case& c : cases) {
    unitio::Line l;
    EXPECT_EQ(std::string(l.shown(c.name).view()), c.want) << c.name;
  }
  const std::string long_name = std::string(3000, 'd') + "/out.rec";
  unitio::Line l;
  l.file_name(long_name).text(": reason");
  const std::string got(l.view());
  EXPECT_EQ(got.substr(0, 3), "...");
  EXPECT_EQ(got.size(), 3 + unitio::Line::kNameShown + 8);
  EXPECT_EQ(got.substr(got.size() - 16), "/out.rec: reason");
}
