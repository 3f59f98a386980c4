// Floating-point traps: the run dies of SIGFPE after one line naming the
// exception, with the records already written whole in their file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>

#include "child.h"
#include "jobenv/unitio.h"

namespace {

volatile double g_zero = 0.0;
volatile double g_big = std::numeric_limits<double>::max();
volatile double g_sink = 0.0;

TEST(FpTraps, TrapEndsTheRunWithRecordsWhole) {
  struct Case {
    const char* what;
    void (*fault)();
    const char* named;
  };
  const Case cases[] = {
      {"division", [] { g_sink = 1.0 / g_zero; }, "division by zero"},
      {"invalid", [] { g_sink = g_zero / g_zero; }, "invalid floating-point operation"},
      {"overflow", [] { g_sink = g_big * 2.0; }, "floating-point overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::TempDir dir;
    const std::string p = dir.file("rec");
    const auto r = testsupport::run_child([&] {
      unitio::enable_fp_traps();
      unitio::open_unit(2, p, unitio::Form::binary);
      const std::int64_t w[] = {1, 2, 3};
      for (int i = 0; i < 3; ++i) unitio::write_record(2, w);
      unitio::write_line(6, "listed before the trap");
      c.fault();
      unitio::write_line(6, "not reached");
    });
    EXPECT_ENDED(r, 128 + SIGFPE, "listed before the trap\n");
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
    EXPECT_EQ(testsupport::read_file(p).size(), 3u * (4 + 24 + 4));
  }
}

// A write that fails while the trap handler writes out the units is
// reported from the handler too, its reason named without strerror (which a
// signal handler may not call), and the run still dies of the signal.
TEST(FpTraps, FailedWriteInTheHandlerIsReported) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const auto r = testsupport::run_child([] {
    unitio::enable_fp_traps();
    unitio::open_unit(2, "/dev/full", unitio::Form::binary);
    const std::int64_t w[] = {1, 2, 3};
    unitio::write_record(2, w);
    g_sink = 1.0 / g_zero;
  });
  EXPECT_ENDED_ERR(
      r, 128 + SIGFPE, testing::_,
      "Floating-point trap: floating-point division by zero; the run is ended.\n"
      "UNITIO: unit 2 (file \"/dev/full\"), record 1 at byte offset 0: write failed: No "
      "space left on device\n");
}

TEST(FpTraps, QuietArithmeticWithoutTraps) {
  // Without the traps (a library caller's choice) the same operations only
  // produce infinities and NaNs.
  EXPECT_CHILD(0, testing::_, [] { g_sink = 1.0 / g_zero; });
}

}  // namespace
