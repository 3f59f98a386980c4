// Quantized packing: worked fields, constant and tiny fields, the extremes
// of one in-order pass, every width against values worked out value by
// value, and the width checks.
#include "packing/pakwex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "child.h"
#include "packing/bitfields.h"
#include "packing_support.h"

namespace {

using Reals = std::vector<double>;
using Words = std::vector<std::int64_t>;
constexpr std::int64_t kUntouched = 0x5A5A5A5A5A5A5A5A;

std::int64_t bits(double x) { return std::bit_cast<std::int64_t>(x); }
std::uint64_t ubits(double x) { return std::bit_cast<std::uint64_t>(x); }
double real(std::uint64_t b) { return std::bit_cast<double>(b); }

std::int64_t words_for(std::int64_t n, int nbits) {
  const std::int64_t np = 2 * (32 / nbits);
  return (n + np - 1) / np;
}

class Pakwex : public testing::Test {
  packtest::MachineModel model_{1, 1};
};

// Packs x, checks the bounds, the words and the rewritten values, then
// unpacks the words with those bounds and checks the same values again.
struct Packed {
  const char* what;
  int nbits;
  Reals x;
  std::uint64_t xmin, xmax;  // bits
  Words words;
  std::vector<std::uint64_t> decoded;  // bits
};

TEST_F(Pakwex, WorkedFields) {
  const Packed cases[] = {
      // 12.5 lies half-way between levels 1 and 2 of 1.0 and goes up.
      {"2 bits",
       2,
       {10.0, 11.0, 12.5, 13.0},
       0x4024000000000000,
       0x402A000000000000,
       {0x1F00000000000000},
       {0x4024000000000000, 0x4026000000000000, 0x402A000000000000, 0x402A000000000000}},
      {"16 bits",
       16,
       {0.0, 1.0, 2.0, 3.0, 4.0},
       0,
       0x4010000000000000,
       {0x000040008000BFFF, static_cast<std::int64_t>(0xFFFF000000000000)},
       {0, 0x3FF0001000100010, 0x4000001000100010, 0x4007FFF7FFF7FFF8, 0x4010000000000000}},
      {"21 bits",
       21,
       {0.0, 1.0, 2.0},
       0,
       0x4000000000000000,
       {0x0000000000100000, 0x001FFFFF00000000},
       {0, 0x3FF0000080000400, 0x4000000000000000}},
      // 32 bits: 2^31 levels, the top one 2147483647.
      {"32 bits",
       32,
       {0.5, 1.0, 2.0},
       0x3FE0000000000000,
       0x4000000000000000,
       {0x000000002AAAAAAA, 0x7FFFFFFF00000000},
       {0x3FE0000000000000, 0x3FEFFFFFFFE00000, 0x4000000000000000}},
      {"12 bits",
       12,
       {-1.0, 0.1, 0.7, 1.0},
       0xBFF0000000000000,
       0x3FF0000000000000,
       {0x000008CC00D99FFF},
       {0xBFF0000000000000, 0x3FB9919919919920, 0x3FE6676676676676, 0x3FF0000000000000}},
      // Values all above 1.0e38 keep the starting minimum.
      {"above 1.0e38",
       2,
       {2e38, 3e38, 2.5e38},
       0x47D2CED32A16A1B1,
       0x47EC363CBF21F28A,
       {0x7800000000000000},
       {0x47DF58B54625B828, 0x47EC363CBF21F28A, 0x47E5F14BB11A674F}},
      // The smallest range above 1.0e-38 is quantized.
      {"range just above 1.0e-38",
       2,
       {0.0, real(0x380B38FB9DAA78E5)},
       0,
       0x380B38FB9DAA78E5,
       {0x3000000000000000},
       {0, 0x380B38FB9DAA78E5}},
      // Constant fields: every field 0, every value the bound nearer zero.
      {"constant",
       8,
       {5.0, 5.0, 5.0},
       0x4014000000000000,
       0x4014000000000000,
       {0},
       {0x4014000000000000, 0x4014000000000000, 0x4014000000000000}},
      {"range exactly 1.0e-38", 2, {0.0, real(0x380B38FB9DAA78E4)}, 0, 0, {0}, {0, 0}},
      {"tiny, both signs",
       16,
       {-4.0e-39, 5.0e-39, 1.0e-39},
       ubits(-4.0e-39),
       ubits(-4.0e-39),
       {0},
       {ubits(-4.0e-39), ubits(-4.0e-39), ubits(-4.0e-39)}},
      {"tiny, negative",
       16,
       {-4.0e-39, -5.0e-39},
       ubits(-4.0e-39),
       ubits(-4.0e-39),
       {0},
       {ubits(-4.0e-39), ubits(-4.0e-39)}},
  };
  for (const Packed& c : cases) {
    SCOPED_TRACE(c.what);
    const std::int64_t n = static_cast<std::int64_t>(c.x.size());
    Reals x = c.x;
    Words ixpak(c.words.size() + 1, kUntouched);
    double xmin = 0.0, xmax = 0.0;
    pakwex(x, ixpak, n, c.nbits, xmin, xmax, 1);
    EXPECT_EQ(bits(xmin), static_cast<std::int64_t>(c.xmin));
    EXPECT_EQ(bits(xmax), static_cast<std::int64_t>(c.xmax));
    EXPECT_EQ(Words(ixpak.begin(), ixpak.end() - 1), c.words);
    EXPECT_EQ(ixpak.back(), kUntouched);
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_EQ(bits(x[i]), static_cast<std::int64_t>(c.decoded[i])) << i;

    Reals y(x.size() + 1, 9.0);
    double ymin = real(c.xmin), ymax = real(c.xmax);
    Words words = c.words;
    pakwex(y, words, n, c.nbits, ymin, ymax, -1);
    for (std::size_t i = 0; i < x.size(); ++i)
      EXPECT_EQ(bits(y[i]), static_cast<std::int64_t>(c.decoded[i])) << i;
    EXPECT_EQ(y.back(), 9.0);
  }
}

// The constant-field rule on the bounds given to an unpack: the words are
// not looked at.
TEST_F(Pakwex, ConstantFieldOnUnpack) {
  struct Case {
    double xmin, xmax, both;
  };
  const Case cases[] = {
      {2.0, 2.0, 2.0},
      {-4.0e-39, 5.0e-39, -4.0e-39},   // |xmax| >= |xmin|: xmin
      {-6.0e-39, 3.0e-39, 3.0e-39},    // else xmax
      {1.0e-39, 9.0e-39, 1.0e-39},     // both >= 0: xmin
      {-9.0e-39, -1.0e-39, -1.0e-39},  // both <= 0: xmax
      {0.0, 1.0e-38, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.xmin << " " << c.xmax);
    Words words = {-1, -1};
    Reals x(5, 7.0);
    double xmin = c.xmin, xmax = c.xmax;
    pakwex(x, words, 5, 4, xmin, xmax, -1);
    EXPECT_EQ(xmin, c.both);
    EXPECT_EQ(xmax, c.both);
    EXPECT_EQ(x, Reals(5, c.both));
  }
}

TEST_F(Pakwex, NoValues) {
  Reals x = {3.0};
  Words ixpak = {kUntouched};
  double xmin = 0.0, xmax = 0.0;
  pakwex(x, ixpak, 0, 16, xmin, xmax, 1);
  EXPECT_EQ(bits(xmin), 0x47D2CED32A16A1B1);
  EXPECT_EQ(xmax, -xmin);
  EXPECT_EQ(ixpak[0], kUntouched);
  EXPECT_EQ(x[0], 3.0);
  pakwex(x, ixpak, -4, 16, xmin, xmax, -1);
  EXPECT_EQ(x[0], 3.0);
}

// The extremes are those of one pass in order: of +0 and -0 the first met
// is kept, wherever the two lie in the field.
TEST_F(Pakwex, SignOfZeroExtremes) {
  struct Case {
    const char* what;
    std::size_t n;
    std::size_t plus_at, minus_at;  // where +0 and -0 lie
    double others;                  // every other value: above or below 0
  };
  const Case cases[] = {
      {"minimum, +0 first", 2, 0, 1, 1.0},
      {"minimum, -0 first", 2, 1, 0, 1.0},
      {"minimum, -0 first, far apart", 1000, 517, 38, 2.5},
      {"minimum, +0 first, far apart", 1000, 38, 517, 2.5},
      {"minimum, zeros in the last values", 70, 69, 65, 2.5},
      {"maximum, -0 first", 1000, 901, 3, -1.0},
      {"maximum, +0 first", 1000, 3, 901, -1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reals x(c.n);
    for (std::size_t i = 0; i < c.n; ++i) x[i] = c.others * static_cast<double>(i + 1);
    x[c.plus_at] = 0.0;
    x[c.minus_at] = -0.0;
    const double first_zero = x[std::min(c.plus_at, c.minus_at)];
    Words ixpak(static_cast<std::size_t>(words_for(static_cast<std::int64_t>(c.n), 16)));
    double xmin = 9.0, xmax = 9.0;
    pakwex(x, ixpak, static_cast<std::int64_t>(c.n), 16, xmin, xmax, 1);
    EXPECT_EQ(bits(c.others > 0 ? xmin : xmax), bits(first_zero));
  }
  // A field of zeros only is constant and takes the first one.
  for (const Reals& zeros : {Reals{0.0, -0.0, 0.0}, Reals{-0.0, 0.0, -0.0}}) {
    Reals x = zeros;
    Words ixpak(1);
    double xmin = 9.0, xmax = 9.0;
    pakwex(x, ixpak, 3, 8, xmin, xmax, 1);
    EXPECT_EQ(bits(xmin), bits(zeros[0]));
    EXPECT_EQ(bits(xmax), bits(zeros[0]));
    for (double v : x) EXPECT_EQ(bits(v), bits(zeros[0]));
  }
}

// Every width from 2 to 32 on a field spanning several blocks of the codec:
// the levels and words against a value-by-value working of the formulas,
// the unpack gives exactly what the pack left, and every value comes back
// within half a step.
TEST_F(Pakwex, EveryWidth) {
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> dist(-3.0e5, 7.0e5);
  const std::int64_t n = 12288 + 7;
  Reals original(static_cast<std::size_t>(n));
  for (double& v : original) v = dist(gen);
  original[100] = -3.5e5;  // the extremes, away from the ends
  original[9000] = 7.5e5;

  for (int nbits = 2; nbits <= 32; ++nbits) {
    SCOPED_TRACE(testing::Message() << "nbits " << nbits);
    Reals x = original;
    Words ixpak(static_cast<std::size_t>(words_for(n, nbits)));
    double xmin = 0.0, xmax = 0.0;
    pakwex(x, ixpak, n, nbits, xmin, xmax, 1);
    ASSERT_EQ(xmin, -3.5e5);
    ASSERT_EQ(xmax, 7.5e5);

    // The same arithmetic, one value at a time.
    const std::int64_t largest = (std::int64_t{1} << std::min(nbits, 31)) - 1;
    const double range = xmax - xmin;
    const double xscali = static_cast<double>(largest) / range;
    const double xscal = range / static_cast<double>(largest);
    Words levels(original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
      const double arg = xscali * (original[i] - xmin) + 0.5;
      levels[i] = static_cast<std::int64_t>(std::trunc(arg));
      ASSERT_GE(levels[i], 0);
      ASSERT_LE(levels[i], largest);
      double d = xmin + static_cast<double>(levels[i]) * xscal;
      if (std::fabs(d - xmax) < xscal * 0.5) d = xmax;
      ASSERT_EQ(bits(x[i]), bits(d)) << i;
      ASSERT_LE(std::fabs(x[i] - original[i]), 0.5 * xscal + 1e-9) << i;
    }
    EXPECT_EQ(x[100], xmin);
    EXPECT_EQ(x[9000], xmax);
    ASSERT_EQ(ixpak, packtest::reference_words(levels, nbits));

    Reals y(original.size(), 0.0);
    pakwex(y, ixpak, n, nbits, xmin, xmax, -1);
    for (std::size_t i = 0; i < y.size(); ++i) ASSERT_EQ(bits(y[i]), bits(x[i])) << i;
  }
}

// In the 32-bit model every block of the field lands on the same groups as
// the 64-bit words, upper half first.
TEST_F(Pakwex, ThirtyTwoBitModel) {
  const std::int64_t n = 1500;  // more than three blocks
  Reals field(static_cast<std::size_t>(n));
  for (std::size_t i = 0; i < field.size(); ++i) field[i] = std::cos(0.01 * static_cast<double>(i));
  for (const int nbits : {32, 21, 16, 10, 2}) {
    SCOPED_TRACE(testing::Message() << "nbits " << nbits);
    Reals x64 = field, x32 = field;
    Words words(static_cast<std::size_t>(words_for(n, nbits)));
    Words groups(2 * words.size());
    double xmin = 0.0, xmax = 0.0;
    pakwex(x64, words, n, nbits, xmin, xmax, 1);
    {
      packtest::MachineModel m32(2, 1);
      pakwex(x32, groups, n, nbits, xmin, xmax, 1);
      for (std::size_t w = 0; w < words.size(); ++w) {
        ASSERT_EQ(groups[2 * w],
                  static_cast<std::int64_t>(static_cast<std::uint64_t>(words[w]) >> 32));
        ASSERT_EQ(groups[2 * w + 1], words[w] & 0xFFFFFFFF);
      }
      Reals y(field.size());
      pakwex(y, groups, n, nbits, xmin, xmax, -1);
      ASSERT_EQ(y, x64);
    }
    ASSERT_EQ(x32, x64);
  }
}

// Widths 31 and 32 give the same levels: 31 value bits.
TEST_F(Pakwex, ThirtyOneAndThirtyTwoBits) {
  const Reals field = {-1.0, 0.25, 0.3, 1.0};
  Words levels[2];
  for (int k = 0; k < 2; ++k) {
    const int nbits = 31 + k;
    Reals x = field;
    Words ixpak(2);
    double xmin = 0.0, xmax = 0.0;
    pakwex(x, ixpak, 4, nbits, xmin, xmax, 1);
    levels[k].resize(4);
    gbytesb(ixpak, levels[k], nbits, 4);
  }
  EXPECT_EQ(levels[0], levels[1]);
  EXPECT_EQ(levels[1].front(), 0);
  EXPECT_EQ(levels[1].back(), 2147483647);
}

TEST_F(Pakwex, WidthChecks) {
  struct Case {
    std::int64_t nbits, kind;
    std::string line;
  };
  const Case cases[] = {
      {33, 1, testsupport::status_line("PAKWEX", -1)},
      {33, -1, testsupport::status_line("PAKWEX", -1)},
      {1, 1, testsupport::status_line("PAKWEX", -2)},
      {0, -1, testsupport::status_line("PAKWEX", -2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "nbits " << c.nbits << ", kind " << c.kind);
    EXPECT_CHILD(134, c.line, [&c] {
      Reals x = {1.0, 2.0};
      Words ixpak(2);
      double xmin = 1.0, xmax = 2.0;
      pakwex(x, ixpak, 2, c.nbits, xmin, xmax, c.kind);
    });
  }
}

TEST_F(Pakwex, ArraysTooShort) {
  EXPECT_CHILD(134, "0*** ERROR *** PAKWEX: ARRAYS TOO SHORT FOR THE VALUES.\n", [] {
    Reals x(33, 1.0);
    Words ixpak(1);  // 33 values at 2 bits need 2 words
    double xmin = 0.0, xmax = 0.0;
    pakwex(x, ixpak, 33, 2, xmin, xmax, 1);
  });
}

// The array check counts the elements that the store and fetch touch: the
// store writes whole words (two elements a word in the 32-bit model), the
// fetch reads whole words, or in the 32-bit model only the groups that hold
// values. Each size is accepted and one element fewer refused.
TEST_F(Pakwex, ArrayCheckInBothWordModels) {
  struct Case {
    std::int64_t machine, kind, nbits, nwds, elements;
  };
  const Case cases[] = {
      {1, 1, 32, 3, 2}, {1, -1, 32, 3, 2}, {2, 1, 32, 3, 4},  {2, -1, 32, 3, 3},
      {1, 1, 12, 5, 2}, {1, -1, 12, 5, 2}, {2, 1, 12, 5, 4},  {2, -1, 12, 5, 3},
      {2, 1, 2, 33, 4}, {2, -1, 2, 33, 3}, {2, -1, 2, 32, 2}, {2, -1, 10, 1000, 334},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "machine " << c.machine << ", kind " << c.kind << ", nbits "
                                    << c.nbits << ", " << c.nwds << " values");
    for (const std::int64_t elements : {c.elements, c.elements - 1}) {
      SCOPED_TRACE(testing::Message() << elements << " elements");
      const bool fits = elements == c.elements;
      EXPECT_CHILD(fits ? 0 : 134,
                   fits ? "" : "0*** ERROR *** PAKWEX: ARRAYS TOO SHORT FOR THE VALUES.\n",
                   [&c, elements] {
                     packtest::MachineModel model(c.machine, 1);
                     Reals x(static_cast<std::size_t>(c.nwds));
                     for (std::size_t i = 0; i < x.size(); ++i) x[i] = static_cast<double>(i % 7);
                     Words ixpak(static_cast<std::size_t>(elements), 0);
                     double xmin = 0.0, xmax = 6.0;
                     pakwex(x, ixpak, c.nwds, c.nbits, xmin, xmax, c.kind);
                   });
    }
  }
}

// In the 32-bit model three values at width 32 are the three groups that
// hold them, one a group: the levels decode with a step of 1.
TEST_F(Pakwex, ThreeValuesFromThreeGroups) {
  packtest::MachineModel m32(2, 1);
  Words groups = {5, 7, 0x7FFFFFFF};
  Reals x(3, -1.0);
  double xmin = 0.0, xmax = 2147483647.0;
  pakwex(x, groups, 3, 32, xmin, xmax, -1);
  EXPECT_EQ(x, (Reals{5.0, 7.0, 2147483647.0}));
}

}  // namespace
