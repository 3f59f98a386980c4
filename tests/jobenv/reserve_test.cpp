// The output's blocks reserved ahead of the writes: the file's size is at
// every moment exactly what was written, its bytes are the records, and the
// reserve past the end is gone after the close and after an end of file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"

namespace {

using testsupport::read_file;
using testsupport::TempDir;
using testsupport::write_file;
using unitio::Form;
using unitio::Io;

constexpr std::int64_t kWords = 8192;  // 64 KiB records
constexpr std::int64_t kFrame = 8 * kWords + 8;

struct Blocks {
  std::int64_t size;
  std::int64_t allocated;
};
Blocks blocks(const std::string& p) {
  struct stat st {};
  EXPECT_EQ(::stat(p.c_str(), &st), 0);
  return {st.st_size, static_cast<std::int64_t>(st.st_blocks) * 512};
}

// Whether this file system reserves blocks past a file's end at all.
bool reserves(const std::string& p) {
  const int fd = ::open(p.c_str(), O_RDWR | O_CREAT, 0666);
  const bool ok = fd >= 0 && ::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, 1 << 20) == 0;
  if (fd >= 0) ::close(fd);
  ::unlink(p.c_str());
  return ok;
}

// Record `i` of the tests: its words are i*kWords+0, i*kWords+1, ...
std::vector<std::int64_t> record(std::int64_t i) {
  std::vector<std::int64_t> w(kWords);
  for (std::int64_t j = 0; j < kWords; ++j) w[j] = i * kWords + j;
  return w;
}

class Reserve : public ::testing::Test {
 protected:
  void SetUp() override { unitio::reset_for_tests(); }
  void TearDown() override { unitio::reset_for_tests(); }
  TempDir dir_;
};

TEST_F(Reserve, SizeIsWhatWasWrittenAndTheReserveIsFreed) {
  const std::string p = dir_.file("out");
  const bool fs_reserves = reserves(dir_.file("probe"));
  // An old output longer than the new one: cut at the first write.
  write_file(p, std::string(3 * 1048576, 'x'));
  unitio::open_unit(2, p, Form::binary);
  // 9.5 MiB: past the first 8 MiB step, so a second reservation is made.
  const std::int64_t n = 152;
  for (std::int64_t i = 0; i < n; ++i) {
    ASSERT_EQ(unitio::write_record(2, record(i)), Io::ok);
    if (i == 20 || i == n - 1) {
      ASSERT_TRUE(unitio::flush_all());
      const Blocks b = blocks(p);
      EXPECT_EQ(b.size, (i + 1) * kFrame) << "after record " << i;
      if (fs_reserves) {
        EXPECT_GE(b.allocated, 8 << 20) << "after record " << i;
      }
    }
  }
  unitio::close_unit(2);
  const Blocks b = blocks(p);
  EXPECT_EQ(b.size, n * kFrame);
  EXPECT_LT(b.allocated, b.size + 65536);
  const std::string bytes = read_file(p);
  ASSERT_EQ(static_cast<std::int64_t>(bytes.size()), n * kFrame);
  // The last record's last word and trailing length field, little-endian.
  std::int64_t last;
  std::memcpy(&last, bytes.data() + bytes.size() - 12, 8);
  EXPECT_EQ(last, n * kWords - 1);
}

TEST_F(Reserve, EndfileAndRewindFreeTheReserve) {
  const std::string p = dir_.file("out");
  unitio::open_unit(3, p, Form::binary);
  for (std::int64_t i = 0; i < 8; ++i) ASSERT_EQ(unitio::write_record(3, record(i)), Io::ok);
  unitio::endfile_unit(3);
  Blocks b = blocks(p);
  EXPECT_EQ(b.size, 8 * kFrame);
  EXPECT_LT(b.allocated, b.size + 65536);

  // Written again from the start: the cut frees what was reserved, the
  // next write reserves anew, the close frees it again.
  unitio::rewind_unit(3);
  const std::int64_t one[] = {42};
  ASSERT_EQ(unitio::write_record(3, one), Io::ok);
  unitio::close_unit(3);
  b = blocks(p);
  EXPECT_EQ(b.size, 16);
  EXPECT_LT(b.allocated, 65536);
}

// Text files (a listing, appended to or not) are never reserved ahead: a
// run killed after writing its lines leaves no blocks past their end. A
// record output killed then may (docs/performance.md).
TEST_F(Reserve, TextFilesAreNotReserved) {
  if (!reserves(dir_.file("probe"))) GTEST_SKIP() << "no reservations on this file system";
  const std::string log = dir_.file("log"), text = dir_.file("text"), rec = dir_.file("rec");
  const auto r = testsupport::run_child([&] {
    ASSERT_EQ(unitio::try_open(6, log, Form::text, unitio::OpenStatus::open_or_create,
                               unitio::Position::append),
              0);
    unitio::open_unit(7, text, Form::text);
    unitio::open_unit(2, rec, Form::binary);
    for (int i = 0; i < 3; ++i) {
      unitio::write_line(6, "a listing line");
      unitio::write_line(7, "a text line");
    }
    ASSERT_EQ(unitio::write_record(2, record(0)), Io::ok);
    ASSERT_TRUE(unitio::flush_all());
    ::raise(SIGKILL);
  });
  EXPECT_EQ(r.shell_status(), 128 + SIGKILL);
  EXPECT_EQ(read_file(log), "a listing line\na listing line\na listing line\n");
  EXPECT_LT(blocks(log).allocated, 65536);
  EXPECT_EQ(blocks(text).size, 36);
  EXPECT_LT(blocks(text).allocated, 65536);
  EXPECT_GE(blocks(rec).allocated, 8 << 20);  // the record output's reserve stays
}

}  // namespace
