// IEEE file words: the copies of this host with negative zero made +0, and
// the widening and narrowing of hosts with 32-bit singles on their halves.
#include "packing/ieeewords.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "child.h"

namespace {

constexpr std::int64_t kNegZero = INT64_MIN;

std::int64_t bits(double x) { return std::bit_cast<std::int64_t>(x); }

struct Word {
  const char* what;
  std::int64_t in;   // bits of the real, or the file word
  std::int64_t out;  // the file word written, or the bits read back
};

// Only negative zero changes; infinities, NaNs and subnormals keep their bits.
const Word kWords[] = {
    {"negative zero", kNegZero, 0},
    {"zero", 0, 0},
    {"one", 0x3FF0000000000000, 0x3FF0000000000000},
    {"minus one and a half", static_cast<std::int64_t>(0xBFF8000000000000),
     static_cast<std::int64_t>(0xBFF8000000000000)},
    {"infinity", 0x7FF0000000000000, 0x7FF0000000000000},
    {"minus infinity", static_cast<std::int64_t>(0xFFF0000000000000),
     static_cast<std::int64_t>(0xFFF0000000000000)},
    {"quiet NaN with payload", 0x7FF8000000000123, 0x7FF8000000000123},
    {"signalling NaN", 0x7FF0000000000001, 0x7FF0000000000001},
    {"negative NaN", static_cast<std::int64_t>(0xFFF8000000000000),
     static_cast<std::int64_t>(0xFFF8000000000000)},
    {"smallest subnormal", 1, 1},
    {"negative subnormal", kNegZero + 1, kNegZero + 1},
};

TEST(IeeeWords, RunsOfValues) {
  std::vector<double> lcm;
  std::vector<std::int64_t> expect;
  for (const Word& w : kWords) {
    lcm.push_back(std::bit_cast<double>(w.in));
    expect.push_back(w.out);
  }
  // Twice over, so that the loops also run past their vector width.
  lcm.insert(lcm.end(), lcm.begin(), lcm.end());
  expect.insert(expect.end(), expect.begin(), expect.end());
  const std::int64_t n = static_cast<std::int64_t>(lcm.size());

  std::vector<std::int64_t> ieeef(lcm.size() + 1, 77);
  ieeepk(n, lcm, ieeef);
  EXPECT_EQ(std::vector<std::int64_t>(ieeef.begin(), ieeef.end() - 1), expect);
  EXPECT_EQ(ieeef.back(), 77);

  // The reverse way the words in the buffer are normalised too.
  std::vector<std::int64_t> words;
  for (const Word& w : kWords) words.push_back(w.in);
  words.insert(words.end(), words.begin(), words.end());
  std::vector<double> back(words.size() + 1, 5.0);
  ieeeup(n, back, words);
  EXPECT_EQ(words, expect);
  for (std::size_t i = 0; i < expect.size(); ++i) {
    SCOPED_TRACE(kWords[i % std::size(kWords)].what);
    EXPECT_EQ(bits(back[i]), expect[i]);
  }
  EXPECT_EQ(back.back(), 5.0);
}

// A negative zero at every place of a run of words: in either half of a
// group of eight, in the words after the last group. It is normalised in
// the buffer and in the copy, and every other word keeps its bits.
TEST(IeeeWords, NegativeZeroAtEveryPlace) {
  constexpr std::size_t n = 21;
  for (std::size_t at = 0; at < n; ++at) {
    SCOPED_TRACE(testing::Message() << "negative zero at " << at);
    std::vector<std::int64_t> words(n);
    for (std::size_t i = 0; i < n; ++i) {
      words[i] = 0x3FF0000000000000 + static_cast<std::int64_t>(i);
    }
    std::vector<std::int64_t> expect = words;
    words[at] = kNegZero;
    expect[at] = 0;
    std::vector<double> back(n, 5.0);
    ieeeup(static_cast<std::int64_t>(n), back, words);
    EXPECT_EQ(words, expect);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(bits(back[i]), expect[i]) << "value " << i;
  }
}

TEST(IeeeWords, OneValue) {
  for (const Word& w : kWords) {
    SCOPED_TRACE(w.what);
    std::int64_t file = 77;
    encodr2(file, std::bit_cast<double>(w.in));
    EXPECT_EQ(file, w.out);
    std::int64_t word = w.in;
    double x = 5.0;
    decodr2(word, x);
    EXPECT_EQ(word, w.out);
    EXPECT_EQ(bits(x), w.out);
  }
}

TEST(IeeeWords, NothingForNoValues) {
  std::vector<double> lcm = {-0.0};
  std::vector<std::int64_t> ieeef = {kNegZero};
  ieeepk(0, lcm, ieeef);
  ieeeup(-3, lcm, ieeef);
  EXPECT_EQ(ieeef[0], kNegZero);
  EXPECT_EQ(bits(lcm[0]), kNegZero);
}

TEST(IeeeWords, RunLongerThanTheArrays) {
  EXPECT_CHILD(134, "0 *** ERROR *** IEEEPK: ARRAYS TOO SHORT.\n", [] {
    std::vector<double> lcm(3);
    std::vector<std::int64_t> ieeef(2);
    ieeepk(3, lcm, ieeef);
  });
}

TEST(Widen32, Singles) {
  struct Case {
    const char* what;
    std::uint32_t single;
    Halves file;
  };
  const Case cases[] = {
      {"1.0", 0x3F800000, {0x3FF00000, 0x00000000}},
      {"0.1", 0x3DCCCCCD, {0x3FB99999, 0xA0000000}},
      {"-2.5", 0xC0200000, {0xC0040000, 0x00000000}},
      {"zero", 0x00000000, {0, 0}},
      {"negative zero", 0x80000000, {0, 0}},
      // Rebiased whatever the exponent field holds.
      {"subnormal", 0x00000001, {0x38000000, 0x20000000}},
      {"infinity", 0x7F800000, {0x47F00000, 0x00000000}},
      {"negative quiet NaN", 0xFFC00000, {0xC7F80000, 0x00000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Halves h = widen32(c.single);
    EXPECT_EQ(h.hi, c.file.hi);
    EXPECT_EQ(h.lo, c.file.lo);
  }
}

TEST(Narrow32, FileWords) {
  struct Case {
    const char* what;
    Halves file;
    bool fits;
    std::uint32_t by_ieeeup;   // negative zero dropped
    std::uint32_t by_decodr2;  // negative zero kept
    std::uint32_t hi_after;    // upper half after the call
  };
  const Case cases[] = {
      {"1.0", {0x3FF00000, 0}, true, 0x3F800000, 0x3F800000, 0x3FF00000},
      // Truncated, one unit below the nearest single.
      {"0.1", {0x3FB99999, 0x9999999A}, true, 0x3DCCCCCC, 0x3DCCCCCC, 0x3FB99999},
      // Exponent field 255: no error, a NaN pattern.
      {"3.5e38", {0x47F074F8, 0xC4D3CD7B}, true, 0x7F83A7C6, 0x7F83A7C6, 0x47F074F8},
      {"2^128", {0x47F00000, 0}, true, 0x7F800000, 0x7F800000, 0x47F00000},
      {"2^129 overflows", {0x48000000, 0}, false, 0, 0, 0x48000000},
      {"-2^129 overflows", {0xC8000000, 0}, false, 0, 0, 0xC8000000},
      // Negative zero is normalised in the buffer first.
      {"negative zero", {0x80000000, 0}, true, 0, 0, 0},
      {"-2^-127", {0xB8000000, 0}, true, 0, 0x80000000, 0xB8000000},
      {"1.5 * 2^-127", {0x38080000, 0}, true, 0x00400000, 0x00400000, 0x38080000},
      {"2^-128 is 0", {0x37F00000, 0}, true, 0, 0, 0x37F00000},
      {"-2^-128 is +0", {0xB7F00000, 0}, true, 0, 0, 0xB7F00000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const bool drop : {true, false}) {
      Halves w = c.file;
      std::uint32_t single = 0x12345678;
      ASSERT_EQ(narrow32(w, single, drop), c.fits);
      EXPECT_EQ(w.hi, c.hi_after);
      EXPECT_EQ(w.lo, c.file.lo);
      if (c.fits) {
        EXPECT_EQ(single, drop ? c.by_ieeeup : c.by_decodr2);
      } else {
        EXPECT_EQ(single, 0x12345678u);
      }
    }
  }
}

}  // namespace
