// Record framing against files written by gfortran's sequential unformatted
// I/O: our reader reads them, and our writer, with the same piece limit,
// writes the same bytes.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"

namespace {

using unitio::Form;
using unitio::Io;

// The records of the reference program: 0, 1, 17 and 1000 words.
std::vector<std::vector<std::int64_t>> reference_records() {
  const int sizes[] = {0, 1, 17, 1000};
  std::vector<std::vector<std::int64_t>> recs;
  for (int r = 1; r <= 4; ++r) {
    std::vector<std::int64_t> w;
    for (int k = 1; k <= sizes[r - 1]; ++k) {
      // The multiple of 2^40 puts a value in the upper half of the word too, and odd k are
      // negated, so a swapped or cut word shows up. For r = 2, k = 1 the word is -1099513627777.
      std::int64_t v = r * 1000000LL + k + 1099511627776LL * k;
      w.push_back(k % 2 == 1 ? -v : v);
    }
    recs.push_back(w);
  }
  return recs;
}

TEST(GfortranFraming, ReadsAndWritesTheSameFiles) {
#if !defined(GFORTRAN_FRAMES)
  GTEST_SKIP() << "gfortran not found at configure time";
#else
  struct Case {
    const char* program;
    std::int64_t piece;  // the program's subrecord limit
    const char* file;
    const char* order;  // the byte-order setting that reads it
  };
  // Each order setting covers units 1 and 2 alike, since the copy on unit 2 must match the file
  // read on unit 1. With a limit of 16, the 17- and 1000-word records span several subrecords.
  const Case cases[] = {
      {GFORTRAN_FRAMES, unitio::kMaxPiece, "native.bin", "native"},
      {GFORTRAN_FRAMES, unitio::kMaxPiece, "big.bin", "big_endian:1,2"},
      {GFORTRAN_FRAMES16, 16, "native.bin", "little_endian"},
      {GFORTRAN_FRAMES16, 16, "big.bin", "native;big_endian:1-2"},
  };
  const auto want = reference_records();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + c.file);
    testsupport::TempDir dir;
    const std::string cmd = "cd '" + dir.path() + "' && '" + c.program + "'";
    // The program writes its files into the current directory, so the shell first moves to this
    // case's own one.
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    const std::string ref = testsupport::read_file(dir.file(c.file));
    ASSERT_FALSE(ref.empty());

    // The reset comes before both settings, so that nothing from the previous case carries over.
    unitio::reset_for_tests();
    ASSERT_TRUE(unitio::set_convert_setting(c.order));
    unitio::set_max_piece(c.piece);
    unitio::open_unit(1, dir.file(c.file), Form::binary, unitio::OpenStatus::must_exist);
    unitio::open_unit(2, dir.file("ours.bin"), Form::binary);
    for (const auto& rec : want) {
      std::vector<std::int64_t> got(rec.size());
      ASSERT_EQ(unitio::read_record(1, got), Io::ok) << unitio::last_error(1);
      EXPECT_EQ(got, rec);
      ASSERT_EQ(unitio::write_record(2, got), Io::ok);
    }
    // A fifth read must find the end, which shows that the file holds just the four records.
    std::int64_t w[1];
    EXPECT_EQ(unitio::read_record(1, w), Io::end);
    unitio::close_unit(1);
    unitio::close_unit(2);
    EXPECT_EQ(testsupport::read_file(dir.file("ours.bin")), ref);
  }
  // These settings live in the test process itself, not in a child, so later tests would otherwise
  // inherit them.
  unitio::reset_for_tests();
#endif
}

}  // namespace
