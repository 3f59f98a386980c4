// The status line of xit and the exit status it ends the run with.
#include "jobenv/xit.h"

#include <gtest/gtest.h>
#include <unistd.h>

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
    // The tests' own status lines are built as this table writes them.
    EXPECT_EQ(testsupport::status_line(std::string(c.name), c.code), c.line + "\n");
    const testsupport::ChildResult r = testsupport::run_child([&c] { xit(c.name, c.code); });
    EXPECT_ENDED(r, c.status, c.line + "\n");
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
  EXPECT_ENDED(r, 0, " COUNT LINE\n" + testsupport::status_line("WAVAMP", 0));
}

// Before the status line every unit but the listing is written out. When
// that fails, or when a write of the run failed earlier and the code would
// end with status 0, the run ends with the layer's status 2 and no status
// line: the listing never claims what the files do not hold. An earlier
// failure that the caller ends with an abnormal code (the record writer's
// -1 and -2) keeps its star line.
TEST(Xit, NoStatusLineAfterAFailedWrite) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string report =
      "UNITIO: unit 2 (file \"/dev/full\"), record 1 at byte offset 0: write failed: No space "
      "left on device\n";
  const std::string ends =
      "UNITIO: the run ends with a failure status: a write failed (reported above)\n";
  struct Case {
    const char* what;
    bool failed_before;  // a record larger than the buffer failed at its write
    std::int64_t code;
    std::string out;  // after " COUNT LINE"
    std::string err;
    int status;
  };
  const Case cases[] = {
      {"pending record, normal end", false, 0, "", report + ends, 2},
      {"pending record, abnormal end", false, -1, "", report + ends, 2},
      {"pending record, warning end", false, -101, "", report + ends, 2},
      {"failed before, normal end", true, 0, "", report + ends, 2},
      {"failed before, warning end", true, -101, "", report + ends, 2},
      {"failed before, abnormal end", true, -2,
       "0********  END  RECPUT  " + kStars72 + "      -2\n", report, 134},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const testsupport::ChildResult r = testsupport::run_child([&c] {
      unitio::open_unit(2, "/dev/full", unitio::Form::binary);
      if (c.failed_before) {
        static std::int64_t big[unitio::kBufferBytes / 8 + 1];
        if (unitio::write_record(2, big) != unitio::Io::error) std::_Exit(90);
      } else {
        const std::int64_t w[] = {1, 2};
        if (unitio::write_record(2, w) != unitio::Io::ok) std::_Exit(91);
      }
      unitio::write_line(unitio::kStdout, " COUNT LINE");
      xit(c.code == -2 ? "RECPUT" : "WAVAMP", c.code);
    });
    EXPECT_ENDED_ERR(r, c.status, " COUNT LINE\n" + c.out, c.err);
  }
}

}  // namespace
