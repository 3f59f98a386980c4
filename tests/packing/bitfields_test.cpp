// Bit-field store and fetch: the layout of the record format in both word
// models, the partly filled last word, and the error lines.
#include "packing/bitfields.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "child.h"
#include "packing_support.h"

namespace {

using Words = std::vector<std::int64_t>;
constexpr std::int64_t kUntouched = 0x5A5A5A5A5A5A5A5A;

// Upper and lower halves of each word, as the 32-bit model holds them.
Words halves_of(const Words& words) {
  Words h;
  for (std::int64_t w : words) {
    h.push_back(static_cast<std::int64_t>(static_cast<std::uint64_t>(w) >> 32));
    h.push_back(w & 0xFFFFFFFF);
  }
  return h;
}

Words masked(const Words& values, int nbits) {
  const std::int64_t mask = (std::int64_t{1} << (nbits < 31 ? nbits : 31)) - 1;
  Words m;
  for (std::int64_t v : values) m.push_back(v & mask);
  return m;
}

struct Case {
  const char* what;
  int nbits;
  Words values;
  Words words;  // the packed words, worked out by hand
};

const Case kWorked[] = {
    // 12 bits: two fields a half, 8 zero bits on top of each.
    {"12 bits", 12, {1, 2, 3, 4, 5}, {0x0000100200003004, 0x0000500000000000}},
    // 32 bits carry 31 value bits: the top bit of each field stays 0.
    {"32 bits", 32, {0xFFFFFFFF, 7}, {0x7FFFFFFF00000007}},
    // 21 bits: one field a half, bits 21-31 and 53-63 zero.
    {"21 bits", 21, {0x1FFFFF, 0xFFFFFFFF, 1}, {0x001FFFFF001FFFFF, 0x0000000100000000}},
    {"16 bits", 16, {1, 2, 3, 4, 5}, {0x0001000200030004, 0x0005000000000000}},
    {"10 bits", 10, {1, 2, 3, 4, 5, 6}, {0x0010080300401406}},
    {"8 bits, -1 is 255", 8, {-1}, {static_cast<std::int64_t>(0xFF00000000000000)}},
    {"4 bits, 19 is 3", 4, {19}, {0x3000000000000000}},
    {"2 bits", 2, {0, 1, 3, 3}, {0x1F00000000000000}},
};

class Bitfields : public testing::Test {
  packtest::MachineModel model_{1, 1};
};

TEST_F(Bitfields, WorkedWordsInBothModels) {
  for (const Case& c : kWorked) {
    SCOPED_TRACE(c.what);
    const std::int64_t n = static_cast<std::int64_t>(c.values.size());
    EXPECT_EQ(packtest::reference_words(c.values, c.nbits), c.words);
    {
      packtest::MachineModel m64(1, 1);
      Words jpak(c.words.size() + 1, kUntouched);
      sbytesb(jpak, c.values, c.nbits, n);
      EXPECT_EQ(Words(jpak.begin(), jpak.end() - 1), c.words);
      EXPECT_EQ(jpak.back(), kUntouched);
      Words j(c.values.size() + 1, kUntouched);
      gbytesb(c.words, j, c.nbits, n);
      EXPECT_EQ(Words(j.begin(), j.end() - 1), masked(c.values, c.nbits));
      EXPECT_EQ(j.back(), kUntouched);
    }
    {
      packtest::MachineModel m32(2, 1);
      Words jpak(2 * c.words.size() + 1, kUntouched);
      sbytesb(jpak, c.values, c.nbits, n);
      EXPECT_EQ(Words(jpak.begin(), jpak.end() - 1), halves_of(c.words));
      EXPECT_EQ(jpak.back(), kUntouched);
      Words j(c.values.size(), kUntouched);
      gbytesb(halves_of(c.words), j, c.nbits, n);
      EXPECT_EQ(j, masked(c.values, c.nbits));
    }
  }
}

// Positions of the last word beyond the values read as 0; a fetch writes
// exactly idim values.
TEST_F(Bitfields, FetchBeyondTheLastValue) {
  const Words words = {0x0000100200003004, 0x0000500000000000};
  Words j(8, kUntouched);
  gbytesb(words, j, 12, 6);
  EXPECT_EQ(j, (Words{1, 2, 3, 4, 5, 0, kUntouched, kUntouched}));
  gbytesb(words, j, 12, 0);
  EXPECT_EQ(j[0], 1);
}

// Every width, counts around whole words, both models and the strided
// values of intsize = 2, against the words built half by half.
TEST_F(Bitfields, EveryWidthAgainstThePlainLayout) {
  std::mt19937_64 gen(5);
  for (int nbits = 1; nbits <= 32; ++nbits) {
    const std::int64_t npack64 = 2 * (32 / nbits);
    for (std::int64_t n :
         {std::int64_t{1}, npack64 - 1, npack64, 3 * npack64 + 1, std::int64_t{1000}}) {
      if (n < 1) continue;
      SCOPED_TRACE(testing::Message() << "nbits " << nbits << ", " << n << " values");
      Words values(static_cast<std::size_t>(n));
      for (std::int64_t& v : values) v = static_cast<std::int64_t>(gen());  // any bits
      const Words expect = packtest::reference_words(values, nbits);
      const std::size_t nw = expect.size();

      packtest::MachineModel m64(1, 1);
      Words jpak(nw + 1, kUntouched);
      sbytesb(jpak, values, nbits, n);
      ASSERT_EQ(Words(jpak.begin(), jpak.begin() + static_cast<std::ptrdiff_t>(nw)), expect);
      EXPECT_EQ(jpak[nw], kUntouched);
      Words j(values.size());
      gbytesb(expect, j, nbits, n);
      ASSERT_EQ(j, masked(values, nbits));

      // 32-bit groups; the fetch reads only the groups that hold values.
      packtest::MachineModel m32(2, 1);
      Words jpak32(2 * nw, kUntouched);
      sbytesb(jpak32, values, nbits, n);
      ASSERT_EQ(jpak32, halves_of(expect));
      const std::size_t groups = static_cast<std::size_t>((n + 32 / nbits - 1) / (32 / nbits));
      const Words read(jpak32.begin(), jpak32.begin() + static_cast<std::ptrdiff_t>(groups));
      gbytesb(read, j, nbits, n);
      ASSERT_EQ(j, masked(values, nbits));

      // intsize = 2: value v is element 2v + 1; the others are not touched.
      packtest::MachineModel m32i2(2, 2);
      Words spread(2 * values.size(), kUntouched);
      for (std::size_t v = 0; v < values.size(); ++v) spread[2 * v + 1] = values[v];
      sbytesb(jpak32, spread, nbits, n);
      ASSERT_EQ(jpak32, halves_of(expect));
      Words back(2 * values.size(), kUntouched);
      gbytesb(read, back, nbits, n);
      for (std::size_t v = 0; v < values.size(); ++v) {
        ASSERT_EQ(back[2 * v], kUntouched);
        ASSERT_EQ(back[2 * v + 1], masked({values[v]}, nbits)[0]);
      }
    }
  }
}

TEST_F(Bitfields, NoValuesTouchNothing) {
  Words jpak(2, kUntouched), j(2, kUntouched);
  sbytesb(jpak, j, 12, 0);
  gbytesb(jpak, j, 12, -5);
  EXPECT_EQ(jpak, (Words{kUntouched, kUntouched}));
  EXPECT_EQ(j, (Words{kUntouched, kUntouched}));
}

// One line on the listing, then an abort without a status line.
TEST_F(Bitfields, ErrorLinesAndAbort) {
  struct Err {
    const char* what;
    std::int64_t machine, nbits;
    bool store;
    std::string line;
  };
  const Err cases[] = {
      {"store, 33 bits", 1, 33, true, "0*** ERROR *** SBYTESB: NBITS > 32 IS ILLEGAL."},
      {"fetch, 33 bits", 1, 33, false, "0*** ERROR *** GBYTESB: NBITS > 32 IS ILLEGAL."},
      // The width is tested before the machine.
      {"store, 33 bits, machine 3", 3, 33, true, "0*** ERROR *** SBYTESB: NBITS > 32 IS ILLEGAL."},
      {"store, machine 3", 3, 8, true, "0*** ERROR *** SBYTESB: ILLEGAL MACHINE TYPE."},
      {"fetch, machine 0", 0, 8, false, "0*** ERROR *** GBYTESB: ILLEGAL MACHINE TYPE."},
  };
  for (const Err& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_CHILD(134, c.line + "\n", [&c] {
      packtest::MachineModel m(c.machine, 1);
      Words jpak(4), j(4);
      if (c.store) {
        sbytesb(jpak, j, c.nbits, 4);
      } else {
        gbytesb(jpak, j, c.nbits, 4);
      }
    });
  }
}

// More values than the arrays hold is refused instead of overrunning them.
TEST_F(Bitfields, ArraysTooShort) {
  EXPECT_CHILD(134, "0*** ERROR *** SBYTESB: ARRAYS TOO SHORT FOR THE VALUES.\n", [] {
    Words jpak(1), j(5);
    sbytesb(jpak, j, 12, 5);  // needs 2 words
  });
  EXPECT_CHILD(134, "0*** ERROR *** GBYTESB: ARRAYS TOO SHORT FOR THE VALUES.\n", [] {
    Words jpak(2), j(4);
    gbytesb(jpak, j, 12, 5);
  });
}

}  // namespace
