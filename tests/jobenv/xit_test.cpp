// The status line of xit and the exit status it ends the run with.
#include "jobenv/xit.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "child.h"
#include "jobenv/unitio.h"

namespace {

const std::string kDashes72(72, '-');
const std::string kStars72(72, '*');

TEST(Xit, StatusLineAndExitStatus) {
  struct Case {
    std::string_view name;
    std::int64_t code;
    std::string line;  // the whole line, without its newline
    int status;        // as the shell reports it
  };
  const Case cases[] = {
      // The normal end of the program.
      {"WAVAMP", 0, "0--------  END  WAVAMP  " + kDashes72 + "       0", 0},
      // Codes -1 to -100 abort.
      {"WAVAMP", -1, "0********  END  WAVAMP  " + kStars72 + "      -1", 134},
      {"RECPUT", -2, "0********  END  RECPUT  " + kStars72 + "      -2", 134},
      {"X", -100, "0********  END  X       " + kStars72 + "    -100", 134},
      // Below -100 a star line, but a normal stop.
      {"X", -101, "0********  END  X       " + kStars72 + "    -101", 0},
      {"X", -9999999, "0********  END  X       " + kStars72 + "-9999999", 0},
      // A positive code is a normal end with a dash line.
      {"X", 3, "0--------  END  X       " + kDashes72 + "       3", 0},
      // The name field holds the first eight characters, or blanks.
      {"ABCDEFGHIJ", 0, "0--------  END  ABCDEFGH" + kDashes72 + "       0", 0},
      {"ABCDEFGH", 0, "0--------  END  ABCDEFGH" + kDashes72 + "       0", 0},
      {"", 0, "0--------  END          " + kDashes72 + "       0", 0},
      // The widest codes that fit, and the first ones that do not.
      {"X", 99999999, "0--------  END  X       " + kDashes72 + "99999999", 0},
      {"X", 100000000, "0--------  END  X       " + kDashes72 + "********", 0},
      {"X", -10000000, "0********  END  X       " + kStars72 + "********", 0},
      {"X", INT64_MIN, "0********  END  X       " + kStars72 + "********", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "xit(\"" << c.name << "\", " << c.code << ")");
    ASSERT_EQ(c.line.size(), 104u);
    const testsupport::ChildResult r = testsupport::run_child([&c] { xit(c.name, c.code); });
    EXPECT_EQ(r.out, c.line + "\n");
    EXPECT_EQ(r.shell_status(), c.status);
  }
}

// The status line comes after what the run wrote before it, and the run
// ends there: nothing after xit is carried out.
TEST(Xit, EndsTheRunAfterEarlierLines) {
  const testsupport::ChildResult r = testsupport::run_child([] {
    unitio::write_line(unitio::kStdout, " COUNT LINE");
    xit("WAVAMP", 0);
    unitio::write_line(unitio::kStdout, " AFTER XIT");
  });
  EXPECT_EQ(r.out, " COUNT LINE\n0--------  END  WAVAMP  " + kDashes72 + "       0\n");
  EXPECT_EQ(r.shell_status(), 0);
}

}  // namespace
