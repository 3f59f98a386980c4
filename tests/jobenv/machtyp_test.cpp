// The machine model, character words and byte reversal.
#include "jobenv/machtyp.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "child.h"

namespace {

std::string memory_image(std::int64_t word) {
  char bytes[8];
  std::memcpy(bytes, &word, sizeof bytes);
  return std::string(bytes, sizeof bytes);
}

// nc4to8 sets up the machine model on its first call in a process, so the
// check runs in a fresh process of this test binary, running this test
// alone (whatever ran before it here, or runs it: ctest, the whole binary).
TEST(Nc4to8, FirstCallSetsTheMachineModel) {
  constexpr const char* kFresh = "WAVAMP_TEST_FRESH_PROCESS";
  if (std::getenv(kFresh) != nullptr) {
    ASSERT_EQ(machtyp.machine, 0);
    ASSERT_EQ(machtyp.intsize, 0);
    EXPECT_EQ(nc4to8("FOUR"), 0x2020202052554F46);
    EXPECT_EQ(machtyp.machine, 1);
    EXPECT_EQ(machtyp.intsize, 1);
    return;
  }
  const testsupport::ChildResult r = testsupport::run_child([&] {
    ::setenv(kFresh, "1", 1);
    char self[] = "/proc/self/exe";
    char filter[] = "--gtest_filter=Nc4to8.FirstCallSetsTheMachineModel";
    char* const argv[] = {self, filter, nullptr};
    ::execv(self, argv);
    std::_Exit(127);
  });
  EXPECT_EQ(r.shell_status(), 0) << r.out << r.err;
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test."), std::string::npos) << r.out;
}

TEST(MachineModel, SixtyFourBitLittleEndianHost) {
  EXPECT_TRUE(lendian());
  EXPECT_EQ(me32o64(0), 1);
  EXPECT_EQ(inteflt(0), 1);
}

TEST(Nc4to8, CharacterWords) {
  struct Case {
    std::string_view name;
    std::int64_t value;
    std::string_view memory;  // the eight bytes in memory order
  };
  const Case cases[] = {
      {"FOUR", 0x2020202052554F46, "FOUR    "},
      {"ABCD", 0x2020202044434241, "ABCD    "},
      {"ZONL", 0x202020204C4E4F5A, "ZONL    "},
      {"    ", 0x2020202020202020, "        "},
      {"  -1", 0x20202020312D2020, "  -1    "},
      // Two letters and two blanks, and the same two letters alone (padded).
      {"AB  ", 0x2020202020204241, "AB      "},
      {"AB", 0x2020202020204241, "AB      "},
      {"", 0x2020202020202020, "        "},
      // A longer text is cut to its first four characters.
      {"FOURIER", 0x2020202052554F46, "FOUR    "},
      // Bytes with the top bit set go in as they are, never sign-extended.
      {std::string_view("\xFF"
                        "AB\x80",
                        4),
       0x20202020804241FF,
       std::string_view("\xFF"
                        "AB\x80    ",
                        8)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("name \"") + std::string(c.name) + "\"");
    const std::int64_t word = nc4to8(c.name);
    EXPECT_EQ(word, c.value);
    EXPECT_EQ(memory_image(word), c.memory);
  }
}

TEST(Nc4to8, LaterCallsGiveTheSameWords) {
  const std::int64_t first = nc4to8("SPEC");
  for (int i = 0; i < 3; ++i) EXPECT_EQ(nc4to8("SPEC"), first);
  EXPECT_NE(nc4to8("SPEC"), nc4to8("CEPS"));
}

TEST(Reverse, ValidByteCounts) {
  struct Case {
    std::int64_t ix;
    std::int64_t nbytes;
    std::int64_t expected;
  };
  const Case cases[] = {
      {0x0102030405060708, 8, static_cast<std::int64_t>(0x0807060504030201)},
      {0x0102030405060708, 4, 0x08070605},
      // A little-endian character word becomes the big-endian one.
      {0x2020202052554F46, 8, 0x464F555220202020},
      {0x464F555220202020, 8, 0x2020202052554F46},
      // All ones: the high half of a 4-byte reversal is cleared.
      {-1, 8, -1},
      {-1, 4, 0xFFFFFFFF},
      {static_cast<std::int64_t>(0x80000000000000FF), 8,
       static_cast<std::int64_t>(0xFF00000000000080)},
      {static_cast<std::int64_t>(0xAAAAAAAA000000FF), 4, static_cast<std::int64_t>(0xFF000000)},
      {0, 8, 0},
      {0, 4, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << std::hex << "ix 0x" << c.ix << " nbytes " << std::dec << c.nbytes);
    std::int64_t ix = c.ix;
    reverse(ix, c.nbytes);
    EXPECT_EQ(ix, c.expected);
  }
}

TEST(Reverse, EightBytesTwiceGivesTheWordBack) {
  for (std::int64_t w : {std::int64_t{0x0102030405060708}, std::int64_t{-2}, nc4to8("LABL"),
                         std::int64_t{INT64_MIN}}) {
    std::int64_t ix = w;
    reverse(ix, 8);
    reverse(ix, 8);
    EXPECT_EQ(ix, w);
  }
}

// An invalid byte count ends the run at once with a failure status and one
// line on the standard error stream; no status line reaches the listing.
TEST(Reverse, InvalidByteCountEndsTheRun) {
  for (std::int64_t nbytes : {0, 2, 16, -8}) {
    SCOPED_TRACE(testing::Message() << "nbytes " << nbytes);
    const testsupport::ChildResult r = testsupport::run_child([nbytes] {
      std::int64_t ix = 0x0102030405060708;
      reverse(ix, nbytes);
      std::fputs("reverse returned\n", stderr);
    });
    EXPECT_ENDED_ERR(r, 2, "", testing::Not(testing::HasSubstr("reverse returned")));
    EXPECT_NE(("\n" + r.err).find("\nREVERSE CALLED WITH INVALID NBYTES\n"), std::string::npos)
        << r.err;
  }
}

}  // namespace
