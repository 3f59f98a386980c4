// IEEE file words on the hosts whose default real is a 32-bit IEEE single,
// one element a real (widened and narrowed) or two (copied in pairs), and
// on a host of another real format. Elements keep their 32-bit word in their
// low-order bits.
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "child.h"
#include "jobenv/machtyp.h"
#include "packing/ieeewords.h"
#include "packing_support.h"

namespace {

using Words = std::vector<std::int64_t>;
using Reals = std::vector<double>;
constexpr std::uint64_t kRoot2Single = 0x3FB504F3;
constexpr std::int64_t kUntouched = 0x5A5A5A5A5A5A5A5A;

// A real element holding a 32-bit word, and the word a real element holds.
double real(std::uint64_t w) { return std::bit_cast<double>(w); }
std::uint64_t word(double e) { return std::bit_cast<std::uint64_t>(e); }

TEST(HostReal, ThisBuildIsTheDouble) {
  EXPECT_EQ(realtyp.bits, 64);
  EXPECT_EQ(realtyp.root2, 0x3FF6A09E667F3BCDu);
}

class SingleHost : public testing::Test {
  packtest::RealModel model_{32, kRoot2Single, 1};
};

struct Widened {
  const char* what;
  std::uint64_t single;  // the element, high bits included
  std::uint32_t hi, lo;
};
const Widened kWidened[] = {
    {"1.0", 0x3F800000, 0x3FF00000, 0x00000000},
    {"0.1", 0x3DCCCCCD, 0x3FB99999, 0xA0000000},
    {"-2.5", 0xC0200000, 0xC0040000, 0x00000000},
    {"negative zero", 0x80000000, 0, 0},
    {"infinity to a finite double", 0x7F800000, 0x47F00000, 0x00000000},
    // Only the element's low 32 bits are the single.
    {"1.0 with high bits", 0xDEAD00003F800000, 0x3FF00000, 0x00000000},
};

TEST_F(SingleHost, WideningARun) {
  Reals lcm;
  for (const Widened& c : kWidened) lcm.push_back(real(c.single));
  const std::size_t n = lcm.size();
  Words ieeef(2 * n + 1, kUntouched);
  ieeepk(static_cast<std::int64_t>(n), lcm, ieeef);
  for (std::size_t i = 0; i < n; ++i) {
    SCOPED_TRACE(kWidened[i].what);
    EXPECT_EQ(ieeef[2 * i], kWidened[i].hi);
    EXPECT_EQ(ieeef[2 * i + 1], kWidened[i].lo);
    Words one = {kUntouched, kUntouched};
    encodr2(one, std::span(&lcm[i], 1));
    EXPECT_EQ(one, (Words{kWidened[i].hi, kWidened[i].lo}));
  }
  EXPECT_EQ(ieeef.back(), kUntouched);
}

struct Narrowed {
  const char* what;
  std::uint32_t hi, lo;
  std::uint32_t by_ieeeup, by_decodr2;
  std::uint32_t hi_after;  // the upper half in the buffer afterwards
};
const Narrowed kNarrowed[] = {
    {"1.0", 0x3FF00000, 0, 0x3F800000, 0x3F800000, 0x3FF00000},
    // Truncated: one unit below the nearest single.
    {"0.1", 0x3FB99999, 0x9999999A, 0x3DCCCCCC, 0x3DCCCCCC, 0x3FB99999},
    // Exponent field 255 is no overflow: a NaN pattern.
    {"3.5e38", 0x47F074F8, 0xC4D3CD7B, 0x7F83A7C6, 0x7F83A7C6, 0x47F074F8},
    {"2^-128, below 2^-127", 0x37F00000, 0, 0, 0, 0x37F00000},
    {"-1e-300", 0x81A56E1F, 0xC2F8F359, 0, 0, 0x81A56E1F},
    {"-2^-127", 0xB8000000, 0, 0, 0x80000000, 0xB8000000},
    {"1.5 * 2^-127", 0x38080000, 0, 0x00400000, 0x00400000, 0x38080000},
    {"negative zero, normalised in place", 0x80000000, 0, 0, 0, 0},
    {"(0x80000000, 1) is no zero", 0x80000000, 1, 0, 0, 0x80000000},
};

TEST_F(SingleHost, NarrowingARun) {
  Words ieeef;
  for (const Narrowed& c : kNarrowed) {
    ieeef.push_back(c.hi);
    ieeef.push_back(c.lo);
  }
  const std::size_t n = std::size(kNarrowed);
  Reals lcm(n + 1, real(kUntouched));
  ieeeup(static_cast<std::int64_t>(n), lcm, ieeef);
  for (std::size_t k = 0; k < n; ++k) {
    const Narrowed& c = kNarrowed[k];
    SCOPED_TRACE(c.what);
    EXPECT_EQ(word(lcm[k]), c.by_ieeeup);
    EXPECT_EQ(ieeef[2 * k], c.hi_after);
    EXPECT_EQ(ieeef[2 * k + 1], c.lo);
    Words one = {c.hi, c.lo};
    double x = real(kUntouched);
    decodr2(one, std::span(&x, 1));
    EXPECT_EQ(word(x), c.by_decodr2);
    EXPECT_EQ(one, (Words{c.hi_after, c.lo}));
  }
  EXPECT_EQ(word(lcm.back()), static_cast<std::uint64_t>(kUntouched));
}

// 2^129 overflows; 2^128 still fits (exponent field 255). The values
// before the offending one are stored, the rest are not.
TEST_F(SingleHost, Overflow) {
  const std::size_t n = 4;
  void* shared =
      mmap(nullptr, n * sizeof(double), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  const std::span<double> lcm(static_cast<double*>(shared), n);
  std::fill(lcm.begin(), lcm.end(), real(kUntouched));
  const testsupport::ChildResult up = testsupport::run_child([lcm] {
    Words ieeef = {0x3FF00000, 0, 0x47F00000, 0, 0xC8000000, 0, 0x3FF00000, 0};
    ieeeup(4, lcm, ieeef);
  });
  EXPECT_ENDED(up, 134, "0 *** ERROR *** IEEEUP: IEEE 32-BIT OVERFLOW.\n");
  EXPECT_EQ(word(lcm[0]), 0x3F800000u);
  EXPECT_EQ(word(lcm[1]), 0x7F800000u);
  EXPECT_EQ(word(lcm[2]), static_cast<std::uint64_t>(kUntouched));
  EXPECT_EQ(word(lcm[3]), static_cast<std::uint64_t>(kUntouched));
  munmap(shared, n * sizeof(double));

  EXPECT_CHILD(134, "0 *** ERROR *** DECODR2: IEEE 32-BIT OVERFLOW.\n", [] {
    Words ieeef = {0x48000000, 0};
    double x = 0.0;
    decodr2(ieeef, std::span(&x, 1));
  });
}

// Two elements a real: the pairs are copied as they stand, except that
// (0x80000000, 0) is written as (0, 0), on the input in place when reading.
TEST(SinglePairHost, PairCopies) {
  packtest::RealModel model(32, kRoot2Single, 2);
  const Words pairs = {0x3FF00000, 0, 0x80000000, 0, 0x80000000, 1, 0, 0x80000000, 0x7FF80000, 7};
  const Words written = {0x3FF00000, 0, 0, 0, 0x80000000, 1, 0, 0x80000000, 0x7FF80000, 7};
  Reals lcm;
  for (const std::int64_t e : pairs) lcm.push_back(real(static_cast<std::uint64_t>(e)));
  Words ieeef(pairs.size() + 1, kUntouched);
  ieeepk(5, lcm, ieeef);
  EXPECT_EQ(Words(ieeef.begin(), ieeef.end() - 1), written);
  EXPECT_EQ(ieeef.back(), kUntouched);

  Words in = pairs;
  Reals back(pairs.size() + 1, real(kUntouched));
  ieeeup(5, back, in);
  EXPECT_EQ(in, written);
  for (std::size_t i = 0; i < written.size(); ++i) {
    EXPECT_EQ(word(back[i]), static_cast<std::uint64_t>(written[i])) << "element " << i;
  }
  EXPECT_EQ(word(back.back()), static_cast<std::uint64_t>(kUntouched));

  const double negative_zero[2] = {real(0x80000000), 0.0};
  Words one = {kUntouched, kUntouched};
  encodr2(one, negative_zero);
  EXPECT_EQ(one, (Words{0, 0}));
  one = {0x80000000, 0};
  double x[2] = {1.0, 1.0};
  decodr2(one, x);
  EXPECT_EQ(one, (Words{0, 0}));
  EXPECT_EQ(word(x[0]), 0u);
  EXPECT_EQ(word(x[1]), 0u);
}

// A run or one value whose elements do not fit is refused before anything
// is converted; the one-element forms cannot hold a file word here.
TEST(SingleHosts, ArraysTooShort) {
  struct Case {
    const char* what;
    std::int64_t intsize;
    void (*call)();
    const char* line;
  };
  const Case cases[] = {
      {"ieeepk, one file word short", 1,
       [] {
         Reals lcm(3);
         Words ieeef(5);
         ieeepk(3, lcm, ieeef);
       },
       "0 *** ERROR *** IEEEPK: ARRAYS TOO SHORT.\n"},
      {"ieeeup, reals of two elements", 2,
       [] {
         Reals lcm(5);
         Words ieeef(6);
         ieeeup(3, lcm, ieeef);
       },
       "0 *** ERROR *** IEEEUP: ARRAYS TOO SHORT.\n"},
      {"encodr2 on one element", 1,
       [] {
         std::int64_t w = 0;
         encodr2(w, 1.0);
       },
       "0 *** ERROR *** ENCODR2: ARRAYS TOO SHORT.\n"},
      {"decodr2 on one element", 2,
       [] {
         std::int64_t w = 0x3FF00000;
         double x = 0.0;
         decodr2(w, x);
       },
       "0 *** ERROR *** DECODR2: ARRAYS TOO SHORT.\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    packtest::RealModel model(32, kRoot2Single, c.intsize);
    EXPECT_CHILD(134, c.line, c.call);
  }
}

// A real that is not IEEE, 64 bits wide or 32, is refused by each
// operation with its own line.
TEST(OtherHost, Refused) {
  const struct {
    std::int64_t bits;
    std::uint64_t root2;
  } hosts[] = {{64, 0x4116A09E667F3BCD}, {32, 0x4116A09E}};
  for (const auto& h : hosts) {
    SCOPED_TRACE(testing::Message() << h.bits << "-bit real");
    packtest::RealModel model(h.bits, h.root2);
    EXPECT_CHILD(134, "0 *** ERROR *** IEEEPK: UNKNOWN MACHINE FORMAT.\n", [] {
      Reals lcm(2);
      Words ieeef(4);
      ieeepk(2, lcm, ieeef);
    });
    EXPECT_CHILD(134, "0 *** ERROR *** IEEEUP: UNKNOWN MACHINE FORMAT.\n", [] {
      Reals lcm(2);
      Words ieeef = {INT64_MIN, 0, 0, 0};
      ieeeup(2, lcm, ieeef);
    });
    EXPECT_CHILD(134, "0 *** ERROR *** ENCODR2: UNKNOWN MACHINE FORMAT.\n", [] {
      std::int64_t w = 0;
      encodr2(w, 1.0);
    });
    EXPECT_CHILD(134, "0 *** ERROR *** DECODR2: UNKNOWN MACHINE FORMAT.\n", [] {
      std::int64_t w = 0;
      double x = 0.0;
      decodr2(w, x);
    });
  }
}

}  // namespace
