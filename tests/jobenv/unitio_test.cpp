// The unit I/O layer: record framing and its read errors, buffering across
// large records, file ends, text lines, the command line, child commands and
// the ends of a run.
#include "jobenv/unitio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio_test_hooks.h"

namespace {

using testsupport::read_file;
using testsupport::run_child;
using testsupport::TempDir;
using testsupport::write_file;
using unitio::Form;
using unitio::Io;
using unitio::OpenStatus;
using unitio::Position;

// Little-endian bytes of a length field and of words, for hand-made files.
std::string le32(std::int32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}
std::string le64(std::int64_t v) {
  std::string s(8, '\0');
  std::memcpy(s.data(), &v, 8);
  return s;
}
std::string frame(const std::vector<std::int64_t>& words) {
  std::string data;
  for (std::int64_t w : words) data += le64(w);
  const auto n = static_cast<std::int32_t>(data.size());
  return le32(n) + data + le32(n);
}

class Units : public ::testing::Test {
 protected:
  void SetUp() override { unitio::reset_for_tests(); }
  void TearDown() override { unitio::reset_for_tests(); }
  std::string path(const char* name) const { return dir_.file(name); }
  TempDir dir_;
};

TEST_F(Units, WritesTheFramingByteForByte) {
  const std::string p = path("rec");
  unitio::open_unit(1, p, Form::binary);
  const std::int64_t one[] = {0x1122334455667788};
  const std::int64_t three[] = {-1, 0, 7};
  ASSERT_EQ(unitio::write_record(1, std::span<const std::int64_t>{}), Io::ok);
  ASSERT_EQ(unitio::write_record(1, one), Io::ok);
  ASSERT_EQ(unitio::write_record(1, three), Io::ok);
  unitio::close_unit(1);
  EXPECT_EQ(read_file(p), frame({}) + frame({0x1122334455667788}) + frame({-1, 0, 7}));
}

TEST_F(Units, SplitsLongRecordsIntoPieces) {
  // 24 data bytes with a piece limit of 16: the first piece's leading field
  // and the last piece's trailing field are negative.
  unitio::set_max_piece(16);
  const std::string p = path("pieces");
  unitio::open_unit(1, p, Form::binary);
  const std::int64_t w[] = {1, 2, 3};
  const std::int64_t two[] = {4, 5};
  ASSERT_EQ(unitio::write_record(1, w), Io::ok);
  ASSERT_EQ(unitio::write_record(1, two), Io::ok);  // exactly one piece
  unitio::close_unit(1);
  const std::string want =
      le32(-16) + le64(1) + le64(2) + le32(16) + le32(8) + le64(3) + le32(-8) + frame({4, 5});
  EXPECT_EQ(read_file(p), want);

  unitio::open_unit(1, p, Form::binary);
  std::int64_t back[3] = {};
  ASSERT_EQ(unitio::read_record(1, back), Io::ok);
  EXPECT_EQ(back[0], 1);
  EXPECT_EQ(back[2], 3);
  ASSERT_EQ(unitio::read_record(1, std::span<std::int64_t>(back, 2)), Io::ok);
  EXPECT_EQ(back[1], 5);
  EXPECT_EQ(unitio::read_record(1, back), Io::end);
}

TEST_F(Units, PiecesThatSplitWordsReadBackInEitherOrder) {
  for (const char* order : {"native", "swap"}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(unitio::set_convert_setting(order));
    unitio::set_max_piece(12);
    const std::string p = path(order);
    unitio::open_unit(2, p, Form::binary);
    std::vector<std::int64_t> w(11);
    for (std::size_t i = 0; i < w.size(); ++i)
      w[i] = 0x0101010101010101 * static_cast<std::int64_t>(i + 1);
    ASSERT_EQ(unitio::write_record(2, w), Io::ok);
    unitio::rewind_unit(2);
    std::vector<std::int64_t> back(11);
    ASSERT_EQ(unitio::read_record(2, back), Io::ok);
    EXPECT_EQ(back, w);
    unitio::close_unit(2);
    // 88 bytes in pieces of 12: seven full pieces and one of 4.
    EXPECT_EQ(read_file(p).size(), 88u + 8 * 8);
  }
}

TEST_F(Units, ReadTakesTheFirstWordsAndSkipsTheRest) {
  const std::string p = path("in");
  write_file(p, frame({10, 11, 12, 13}) + frame({20}) + frame({30, 31}));
  unitio::open_unit(1, p, Form::binary, OpenStatus::must_exist);
  std::int64_t w[2] = {};
  ASSERT_EQ(unitio::read_record(1, w), Io::ok);
  EXPECT_EQ(w[0], 10);
  EXPECT_EQ(w[1], 11);
  ASSERT_EQ(unitio::skip_record(1), Io::ok);
  ASSERT_EQ(unitio::read_record(1, std::span<std::int64_t>(w, 1)), Io::ok);
  EXPECT_EQ(w[0], 30);
  EXPECT_EQ(unitio::skip_record(1), Io::end);
  EXPECT_EQ(unitio::read_record(1, w), Io::end);
  unitio::rewind_unit(1);
  ASSERT_EQ(unitio::read_record(1, std::span<std::int64_t>(w, 1)), Io::ok);
  EXPECT_EQ(w[0], 10);
}

// Opens a hand-made file on unit 1 either as a regular file or through a
// pipe (where nothing tells the size of the file in advance).
enum class Source { file, pipe };

class ReadErrors : public Units, public ::testing::WithParamInterface<Source> {
 protected:
  void open_bytes(const std::string& bytes) {
    if (GetParam() == Source::file) {
      write_file(path("bad"), bytes);
      unitio::open_unit(1, path("bad"), Form::binary, OpenStatus::must_exist);
      return;
    }
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fds[1]);
    unitio::open_unit(1, "/dev/fd/" + std::to_string(fds[0]), Form::binary);
    pipes_.push_back(fds[0]);  // the unit opens the pipe at its first read
  }
  void TearDown() override {
    Units::TearDown();
    for (int fd : pipes_) close(fd);
  }
  std::vector<int> pipes_;
};

TEST_P(ReadErrors, DamagedFramesAreErrorsNotEnds) {
  struct Case {
    const char* what;
    std::string bytes;
    std::size_t words;   // asked for
    const char* reason;  // in the report; for a pipe the end may be found later
  };
  const Case cases[] = {
      {"ends inside a length field", std::string("\x08\x00", 2), 1, "inside a length field"},
      {"ends inside the data", le32(16) + le64(1), 1, ""},
      {"ends inside the trailing field", le32(8) + le64(1) + std::string("\x08", 1), 1,
       "inside a length field"},
      {"trailing field differs", le32(8) + le64(1) + le32(9), 1, "differs from the leading one"},
      {"first piece's trailing field negative", le32(-8) + le64(1) + le32(-8) + frame({2}), 1,
       "differs from the leading one"},
      {"chain with no last piece", le32(-8) + le64(1) + le32(8), 1, "announces a further one"},
      {"length beyond the file", le32(4000) + le64(1) + le32(4000), 0, ""},
      {"negative length beyond the file", le32(-2147483647 - 1) + le64(1), 0, ""},
      {"record shorter than asked", frame({1}), 2, "fewer than the 16 asked for"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_bytes(c.bytes);
    std::vector<std::int64_t> w(c.words);
    EXPECT_EQ(unitio::read_record(1, w), Io::error);
    const std::string err(unitio::last_error(1));
    EXPECT_NE(err.find("unit 1 (file"), std::string::npos) << err;
    EXPECT_NE(err.find("record 1 at byte offset 0"), std::string::npos) << err;
    EXPECT_NE(err.find(c.reason), std::string::npos) << err;
    unitio::close_unit(1);
  }
}

TEST_P(ReadErrors, SkipFindsTheSameErrors) {
  open_bytes(frame({5}) + le32(8) + le64(1) + le32(7));
  EXPECT_EQ(unitio::skip_record(1), Io::ok);
  EXPECT_EQ(unitio::skip_record(1), Io::error);
  EXPECT_NE(std::string(unitio::last_error(1)).find("record 2 at byte offset 16"),
            std::string::npos)
      << unitio::last_error(1);
}

INSTANTIATE_TEST_SUITE_P(FileAndPipe, ReadErrors, ::testing::Values(Source::file, Source::pipe),
                         [](const auto& p) {
                           return std::string(p.param == Source::file ? "File" : "Pipe");
                         });

TEST_F(Units, RecordsLargerThanTheBufferPassWhole) {
  // Records of about 2.4 and 0.8 buffers, interleaved with small ones, read,
  // skipped and read again in part.
  const std::size_t big = unitio::kBufferBytes * 12 / 40;  // words
  std::vector<std::int64_t> a(big * 8), b(big * 8 / 3);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::int64_t>(i * 2654435761u);
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = -static_cast<std::int64_t>(i);
  for (const char* order : {"native", "big_endian"}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(unitio::set_convert_setting(order));
    const std::int64_t small[] = {42};
    unitio::open_unit(3, path(order), Form::binary);
    ASSERT_EQ(unitio::write_record(3, a), Io::ok);
    ASSERT_EQ(unitio::write_record(3, small), Io::ok);
    ASSERT_EQ(unitio::write_record(3, b), Io::ok);
    ASSERT_EQ(unitio::write_record(3, a), Io::ok);
    ASSERT_EQ(unitio::write_record(3, small), Io::ok);
    unitio::rewind_unit(3);
    std::vector<std::int64_t> got(a.size());
    ASSERT_EQ(unitio::read_record(3, got), Io::ok);
    EXPECT_EQ(got, a);
    std::int64_t one[1];
    ASSERT_EQ(unitio::read_record(3, one), Io::ok);
    EXPECT_EQ(one[0], 42);
    ASSERT_EQ(unitio::skip_record(3), Io::ok);
    ASSERT_EQ(unitio::read_record(3, std::span<std::int64_t>(got.data(), 3)), Io::ok);
    EXPECT_EQ(got[2], a[2]);
    ASSERT_EQ(unitio::read_record(3, one), Io::ok);
    EXPECT_EQ(one[0], 42);
    EXPECT_EQ(unitio::read_record(3, one), Io::end);
    unitio::close_unit(3);
  }
}

// Records on both sides of the sizes where the layer changes its ways: a
// record framed straight into the buffer or across its end, records of
// 32 KiB and more read straight into the caller's array with a short
// read-ahead, and runs of small records that bring the long read-ahead
// back. The file holds exactly the frames, and every word reads back
// whether records are read whole, in part or skipped (a skipped large
// record brings the short read-ahead as a read one does: the last pass
// skips every large record and reads the small ones after them).
TEST_F(Units, RecordsOfEverySizeClassReadBack) {
  const std::size_t sizes[] = {1,    4095, 4096, 4097,  12296, 1,     1, 1, 1,     1,     1,
                               1,    1,    1,    12296, 2,     32768, 0, 8, 40000, 32767, 7,
                               4096, 1,    1,    1,     1,     1,     1, 1, 1,     1,     12296};
  auto word = [](std::size_t r, std::size_t i) {
    return static_cast<std::int64_t>((r + 1) * 0x9E3779B97F4A7C15u ^ (i * 2654435761u));
  };
  for (const char* order : {"native", "big_endian"}) {
    SCOPED_TRACE(order);
    ASSERT_TRUE(unitio::set_convert_setting(order));
    unitio::open_unit(3, path(order), Form::binary);
    std::size_t bytes = 0;
    std::vector<std::int64_t> rec;
    for (std::size_t r = 0; r < std::size(sizes); ++r) {
      rec.resize(sizes[r]);
      for (std::size_t i = 0; i < rec.size(); ++i) rec[i] = word(r, i);
      ASSERT_EQ(unitio::write_record(3, rec), Io::ok);
      bytes += 8 * sizes[r] + 8;
    }
    unitio::close_unit(3);
    EXPECT_EQ(read_file(path(order)).size(), bytes);

    unitio::open_unit(3, path(order), Form::binary, unitio::OpenStatus::must_exist);
    for (int pass = 0; pass < 3; ++pass) {
      for (std::size_t r = 0; r < std::size(sizes); ++r) {
        SCOPED_TRACE(testing::Message() << "pass " << pass << ", record " << r);
        const int way = pass == 0   ? 2
                        : pass == 1 ? static_cast<int>(r % 3)
                                    : (sizes[r] >= 4096 ? 0 : 2);
        if (way == 0) {
          ASSERT_EQ(unitio::skip_record(3), Io::ok);
          continue;
        }
        std::vector<std::int64_t> got(way == 1 ? std::min<std::size_t>(sizes[r], 5) : sizes[r]);
        ASSERT_EQ(unitio::read_record(3, got), Io::ok);
        for (std::size_t i = 0; i < got.size(); ++i) ASSERT_EQ(got[i], word(r, i)) << i;
      }
      std::int64_t one[1];
      EXPECT_EQ(unitio::read_record(3, one), Io::end);
      unitio::rewind_unit(3);
    }
    unitio::close_unit(3);
  }
  ASSERT_TRUE(unitio::set_convert_setting(nullptr));
}

// A file of large records (read straight into the caller's array, the next
// label read ahead in the same read) cut at every kind of place: inside a
// length field, a record's words, between records. Every record before the
// cut reads whole, the one it falls in is an error, a cut between records
// is the end.
TEST_F(Units, LargeRecordsCutAnywhere) {
  const std::size_t sizes[] = {40000, 1, 40000, 5000, 40000};
  std::vector<std::size_t> ends;  // byte offset after each record
  std::size_t at = 0;
  unitio::open_unit(3, path("whole"), Form::binary);
  for (std::size_t r = 0; r < std::size(sizes); ++r) {
    std::vector<std::int64_t> rec(sizes[r], static_cast<std::int64_t>(r + 1));
    ASSERT_EQ(unitio::write_record(3, rec), Io::ok);
    at += 8 * sizes[r] + 8;
    ends.push_back(at);
  }
  unitio::close_unit(3);
  const std::string whole = read_file(path("whole"));
  ASSERT_EQ(whole.size(), at);
  const std::size_t cuts[] = {2,
                              4 + 100,
                              ends[0] - 2,
                              ends[0],
                              ends[0] + 3,
                              ends[1],
                              ends[1] + 4000,
                              ends[2] - 4,
                              ends[2] + 6,
                              ends[3],
                              ends[3] + 4 + 8 * 4999,
                              ends[4] - 1,
                              ends[4]};
  for (const std::size_t cut : cuts) {
    SCOPED_TRACE(testing::Message() << "cut at byte " << cut);
    write_file(path("cut"), whole.substr(0, cut));
    unitio::open_unit(3, path("cut"), Form::binary, unitio::OpenStatus::must_exist);
    for (std::size_t r = 0; r <= std::size(sizes); ++r) {
      SCOPED_TRACE(testing::Message() << "record " << r);
      std::vector<std::int64_t> got(r < std::size(sizes) ? sizes[r] : 1, 0);
      const Io io = unitio::read_record(3, got);
      if (r < std::size(sizes) && ends[r] <= cut) {
        ASSERT_EQ(io, Io::ok);
        EXPECT_EQ(got, std::vector<std::int64_t>(sizes[r], static_cast<std::int64_t>(r + 1)));
        continue;
      }
      const bool between = cut == (r == 0 ? 0 : ends[r - 1]);
      EXPECT_EQ(io, between ? Io::end : Io::error);
      break;
    }
    unitio::close_unit(3);
  }
}

TEST_F(Units, WritingEndsTheFileAfterTheLastRecord) {
  const std::string p = path("out");
  write_file(p, frame({1, 2, 3, 4, 5, 6}) + frame({7}));
  unitio::open_unit(2, p, Form::binary);  // an existing file keeps its contents
  std::int64_t w[6];
  ASSERT_EQ(unitio::read_record(2, w), Io::ok);
  unitio::close_unit(2);
  EXPECT_EQ(read_file(p).size(), 72u);

  unitio::open_unit(2, p, Form::binary);
  const std::int64_t nine[] = {9};
  ASSERT_EQ(unitio::write_record(2, nine), Io::ok);
  unitio::close_unit(2);
  EXPECT_EQ(read_file(p), frame({9}));

  // After a read, a write continues from there and ends the file.
  write_file(p, frame({1}) + frame({2}) + frame({3}));
  unitio::open_unit(2, p, Form::binary);
  ASSERT_EQ(unitio::skip_record(2), Io::ok);
  ASSERT_EQ(unitio::write_record(2, nine), Io::ok);
  unitio::close_unit(2);
  EXPECT_EQ(read_file(p), frame({1}) + frame({9}));
}

TEST_F(Units, EndfileCutsAndAppendContinues) {
  const std::string p = path("f");
  write_file(p, frame({1}) + frame({2}));
  unitio::open_unit(4, p, Form::binary);
  ASSERT_EQ(unitio::skip_record(4), Io::ok);
  unitio::endfile_unit(4);
  unitio::close_unit(4);
  EXPECT_EQ(read_file(p), frame({1}));

  ASSERT_EQ(unitio::try_open(4, p, Form::binary, OpenStatus::open_or_create, Position::append), 0);
  const std::int64_t w[] = {3};
  ASSERT_EQ(unitio::write_record(4, w), Io::ok);
  unitio::close_unit(4);
  EXPECT_EQ(read_file(p), frame({1}) + frame({3}));
}

TEST_F(Units, OpenStatusesAndNames) {
  EXPECT_EQ(
      unitio::try_open(7, path("missing"), Form::binary, OpenStatus::must_exist, Position::start),
      ENOENT);
  EXPECT_FALSE(testsupport::file_exists(path("missing")));
  EXPECT_FALSE(unitio::is_connected(7));
  EXPECT_EQ(unitio::try_open(7, path("nodir/x"), Form::text, OpenStatus::open_or_create,
                             Position::append),
            ENOENT);
  EXPECT_EQ(
      unitio::try_open(7, dir_.path(), Form::text, OpenStatus::open_or_create, Position::start),
      EISDIR);
  // Trailing blanks are not part of the name; a new file is created empty.
  EXPECT_EQ(unitio::try_open(7, path("made") + "      ", Form::text, OpenStatus::open_or_create,
                             Position::start),
            0);
  EXPECT_TRUE(unitio::is_connected(7));
  EXPECT_TRUE(testsupport::file_exists(path("made")));
  // A second open of the unit ends the first connection, flushing it.
  unitio::write_line(7, "first");
  ASSERT_EQ(
      unitio::try_open(7, path("other"), Form::text, OpenStatus::open_or_create, Position::start),
      0);
  EXPECT_EQ(read_file(path("made")), "first\n");
  unitio::close_unit(7);
}

TEST_F(Units, TextLinesExactlyAndFixedWidth) {
  const std::string p = path("t");
  unitio::open_unit(8, p, Form::text);
  unitio::write_line(8, "0** wavamp(in,out)");
  unitio::write_line(8, "");
  unitio::write_line(8, " leading blank kept  ");
  unitio::close_unit(8);
  EXPECT_EQ(read_file(p), "0** wavamp(in,out)\n\n leading blank kept  \n");

  write_file(p, "short\n" + std::string(100, 'x') + "\n\nlast without newline");
  unitio::open_unit(8, p, Form::text, OpenStatus::must_exist);
  char f[10];
  ASSERT_EQ(unitio::read_line(8, f), Io::ok);
  EXPECT_EQ(std::string(f, 10), "short     ");
  ASSERT_EQ(unitio::read_line(8, f), Io::ok);
  EXPECT_EQ(std::string(f, 10), "xxxxxxxxxx");
  ASSERT_EQ(unitio::read_line(8, f), Io::ok);
  EXPECT_EQ(std::string(f, 10), "          ");
  ASSERT_EQ(unitio::read_line(8, f), Io::ok);
  EXPECT_EQ(std::string(f, 10), "last witho");
  EXPECT_EQ(unitio::read_line(8, f), Io::end);

  // Written, ended and rewound, the same unit reads its own lines.
  unitio::rewind_unit(8);
  unitio::write_line(8, "again");
  unitio::endfile_unit(8);
  unitio::rewind_unit(8);
  ASSERT_EQ(unitio::read_line(8, f), Io::ok);
  EXPECT_EQ(std::string(f, 10), "again     ");
  EXPECT_EQ(unitio::read_line(8, f), Io::end);
  unitio::close_unit(8);
}

TEST_F(Units, LinesLongerThanTheBufferAreCut) {
  const std::string p = path("long");
  write_file(p, std::string(unitio::kBufferBytes * 2 + 5, 'y') + "\nnext\n");
  unitio::open_unit(9, p, Form::text, OpenStatus::must_exist);
  char f[80];
  ASSERT_EQ(unitio::read_line(9, f), Io::ok);
  EXPECT_EQ(std::string(f, 80), std::string(80, 'y'));
  ASSERT_EQ(unitio::read_line(9, f), Io::ok);
  EXPECT_EQ(std::string(f, 4), "next");
  unitio::close_unit(9);
}

TEST(CommandLine, CountAndBlankFilledArguments) {
  const char* argv[] = {"wavamp", "in", "a-rather-long-name"};
  unitio::set_command_line(3, argv);
  EXPECT_EQ(unitio::arg_count(), 2);
  char b[8];
  unitio::get_arg(0, b);
  EXPECT_EQ(std::string(b, 8), "wavamp  ");
  unitio::get_arg(2, b);
  EXPECT_EQ(std::string(b, 8), "a-rather");
  unitio::get_arg(3, b);
  EXPECT_EQ(std::string(b, 8), "        ");
  unitio::set_command_line(0, nullptr);
  EXPECT_EQ(unitio::arg_count(), 0);
}

TEST_F(Units, ChildCommandsSeeFlushedFilesAndTakeArgumentsAsGiven) {
  testsupport::ScopedChdir cd(dir_.path());
  unitio::open_unit(3, "list", Form::text);
  unitio::write_line(3, "written before the command");
  unitio::run_shell("cat list > copy");
  EXPECT_EQ(read_file("copy"), "written before the command\n");
  unitio::close_unit(3);

  // No shell in between: the argument is one file name, metacharacters and all.
  const std::string_view argv[] = {"touch", "a b;touch c$(touch d)"};
  EXPECT_EQ(unitio::run_command(argv), 0);
  EXPECT_TRUE(testsupport::file_exists("a b;touch c$(touch d)"));
  EXPECT_FALSE(testsupport::file_exists("c"));
  EXPECT_FALSE(testsupport::file_exists("d"));
  const std::string_view missing[] = {"no-such-command-here"};
  EXPECT_NE(unitio::run_command(missing), 0);
}

// ---------------------------------------------------------------------------
// Ends of a run, in child processes.

TEST_F(Units, NormalStopFlushesAndAbortEndsWith134) {
  const std::string p = path("rec");
  const auto stop = run_child([&] {
    unitio::write_line(6, "listing line");
    unitio::open_unit(2, p, Form::binary);
    const std::int64_t w[] = {1};
    unitio::write_record(2, w);
    unitio::stop_run();
  });
  EXPECT_ENDED(stop, 0, "listing line\n");
  EXPECT_EQ(read_file(p), frame({1}));

  const auto abort = run_child([&] {
    unitio::write_line(6, "before the abort");
    unitio::open_unit(2, p, Form::binary);
    const std::int64_t w[] = {2};
    unitio::write_record(2, w);
    unitio::error_line("a line on standard error");
    unitio::abort_run();
  });
  EXPECT_ENDED_ERR(abort, 134, "before the abort\n", "a line on standard error\n");
  EXPECT_EQ(read_file(p), frame({2}));
}

TEST_F(Units, UnconnectedUnitsFailWithoutMakingFiles) {
  testsupport::ScopedChdir cd(dir_.path());
  struct Case {
    const char* what;
    void (*body)();
  };
  const Case cases[] = {
      {"read",
       [] {
         std::int64_t w[1];
         unitio::read_record(7, w);
       }},
      {"write",
       [] {
         const std::int64_t w[1] = {};
         unitio::write_record(7, w);
       }},
      {"line", [] { unitio::write_line(7, "x"); }},
      {"rewind", [] { unitio::rewind_unit(7); }},
      {"close", [] { unitio::close_unit(7); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_CHILD_ERR(unitio::kIoFailureStatus, testing::_,
                     testing::HasSubstr("unit 7, which is not connected"), c.body);
  }
  const auto entries = std::distance(std::filesystem::directory_iterator(dir_.path()),
                                     std::filesystem::directory_iterator());
  EXPECT_EQ(entries, 0);
}

TEST_F(Units, ReadErrorsAreReportedOnStandardErrorNotInTheListing) {
  const std::string p = path("bad");
  write_file(p, frame({1}) + le32(8) + le64(2) + le32(4));
  const std::string report = "UNITIO: unit 1 (file \"" + p +
                             "\"), record 2 at byte offset 16: trailing length field 4 differs "
                             "from the leading one 8\n";
  const auto r = run_child([&] {
    unitio::open_unit(1, p, Form::binary, OpenStatus::must_exist);
    std::int64_t w[1];
    if (unitio::read_record(1, w) != Io::ok || unitio::read_failed() ||
        unitio::read_record(1, w) != Io::error || !unitio::read_failed()) {
      std::_Exit(99);
    }
    unitio::write_line(6, "listing");
  });
  // The normal end that follows turns into a failure end.
  EXPECT_ENDED_ERR(r, unitio::kIoFailureStatus, "listing\n",
                   report +
                       "UNITIO: the run ends with a failure status: a read failed (reported "
                       "above)\n");

  // A clean end of the file is no failure.
  const auto clean = run_child([&] {
    unitio::open_unit(1, p, Form::binary, OpenStatus::must_exist);
    std::int64_t w[1];
    if (unitio::read_record(1, w) != Io::ok) std::_Exit(99);
    unitio::rewind_unit(1);
    while (unitio::skip_record(1) == Io::ok) {
    }
    std::_Exit(98);
  });
  EXPECT_ENDED_ERR(clean, 98, "", report);
  const auto at_end = run_child([&] {
    write_file(p, frame({1}));
    unitio::open_unit(1, p, Form::binary, OpenStatus::must_exist);
    while (unitio::skip_record(1) == Io::ok) {
    }
    if (unitio::read_failed()) std::_Exit(99);
  });
  EXPECT_ENDED_ERR(at_end, 0, "", "");
}

// The bytes, inode and mode of a file: what a run must leave as it was.
struct FileState {
  std::string bytes;
  ino_t ino = 0;
  mode_t mode = 0;
  bool operator==(const FileState&) const = default;
};
FileState file_state(const std::string& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  return {read_file(p), st.st_ino, st.st_mode};
}

// An output started with start_output is cut at its first write, or at a
// normal end that wrote nothing to it; every other end before the first
// write leaves an existing file as it was.
TEST_F(Units, StartedOutputIsUntouchedUntilItsFirstWrite) {
  const std::string p = path("out");
  const std::string old = frame({1, 2, 3}) + frame({4});
  const std::string in = path("in");
  write_file(in, frame({5}) + le32(8) + le64(6));  // the second record cut short
  struct Case {
    const char* what;
    int status;
    bool writes;  // writes the record 7 before it ends
    bool cut;     // the file ends as this run's records
    void (*end)();
  };
  const Case cases[] = {
      {"normal end, nothing written", 0, false, true, [] { unitio::stop_run(); }},
      {"normal end after a write", 0, true, true, [] { unitio::stop_run(); }},
      {"abort", 134, false, false, [] { unitio::abort_run(); }},
      {"failure end", unitio::kIoFailureStatus, false, false, [] { unitio::fail_run("x"); }},
      {"a failed read, then the normal end", unitio::kIoFailureStatus, false, false,
       [] {
         std::int64_t w[1];
         while (unitio::read_record(1, w) == Io::ok) {
         }
         unitio::stop_run();
       }},
      {"trap", 128 + SIGFPE, false, false,
       [] {
         unitio::enable_fp_traps();
         volatile double zero = 0.0;
         volatile double q = 1.0 / zero;
         (void)q;
       }},
      {"killed", 128 + SIGKILL, false, false, [] { ::raise(SIGKILL); }},
      {"killed after a write", 128 + SIGKILL, true, true,
       [] {
         unitio::flush_all();
         ::raise(SIGKILL);
       }},
      {"abort after a write", 134, true, true, [] { unitio::abort_run(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(p, old);
    ASSERT_EQ(::chmod(p.c_str(), 0640), 0);
    const FileState before = file_state(p);
    const auto r = run_child([&] {
      unitio::open_unit(1, in, Form::binary, OpenStatus::must_exist);
      unitio::open_unit(2, p, Form::binary);
      unitio::start_output(2);
      if (c.writes) {
        const std::int64_t w[] = {7};
        unitio::write_record(2, w);
      }
      c.end();
    });
    EXPECT_EQ(r.shell_status(), c.status) << r.err;
    const FileState after = file_state(p);
    if (!c.cut) {
      EXPECT_TRUE(after == before);
    } else {
      EXPECT_EQ(after.bytes, c.writes ? frame({7}) : "");
      EXPECT_EQ(after.ino, before.ino);
      EXPECT_EQ(after.mode, before.mode);
    }
  }
}

// Runs side by side appending lines to one file: each line goes in one
// write at the end as it is then, so that none is lost or torn.
TEST_F(Units, AppendedLinesOfRunsSideBySideStayWhole) {
  const std::string p = path("shared");
  constexpr int kRuns = 30, kLines = 40;
  std::vector<pid_t> pids;
  for (int i = 0; i < kRuns; ++i) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      unitio::reset_for_tests();
      if (unitio::try_open(7, p, Form::text, OpenStatus::open_or_create, Position::append) != 0)
        std::_Exit(99);
      for (int k = 0; k < kLines; ++k) {
        unitio::write_line(7, "run " + std::to_string(i) + " line " + std::to_string(k) + " " +
                                  std::string(100, static_cast<char>('a' + i % 26)));
      }
      unitio::stop_run();
    }
    pids.push_back(pid);
  }
  for (const pid_t pid : pids) {
    int st = 0;
    ASSERT_EQ(::waitpid(pid, &st, 0), pid);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
  }
  std::vector<std::string> want;
  for (int i = 0; i < kRuns; ++i) {
    for (int k = 0; k < kLines; ++k) {
      want.push_back("run " + std::to_string(i) + " line " + std::to_string(k) + " " +
                     std::string(100, static_cast<char>('a' + i % 26)));
    }
  }
  std::vector<std::string> got;
  std::istringstream in(read_file(p));
  for (std::string l; std::getline(in, l);) got.push_back(l);
  std::sort(want.begin(), want.end());
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, want);
}

// The card deck's work files are opened only as files of their own: a
// symbolic link there is refused, and what it points to is untouched.
TEST_F(Units, NoLinkOpenRefusesASymbolicLink) {
  testsupport::ScopedChdir cd(dir_.path());
  write_file("target", "precious");
  ASSERT_EQ(::symlink("target", "Scratch"), 0);
  EXPECT_EQ(unitio::try_open(8, "Scratch", Form::text, OpenStatus::no_link, Position::start),
            ELOOP);
  EXPECT_CHILD_ERR(unitio::kIoFailureStatus, "",
                   "UNITIO: cannot open unit 8 on file \"Scratch\": it is a symbolic link, and "
                   "this file is written only as a file of its own (remove the link)\n",
                   [] { unitio::open_unit(8, "Scratch", Form::text, OpenStatus::no_link); });
  EXPECT_EQ(read_file("target"), "precious");
  // A file of its own is opened, or made.
  EXPECT_EQ(unitio::try_open(8, "made", Form::text, OpenStatus::no_link, Position::start), 0);
  unitio::close_unit(8);
  EXPECT_TRUE(testsupport::file_exists(path("made")));
}

// A file that never ends a line (/dev/zero, a file of NUL bytes) ends the
// run after a bounded read (a long line that ends is cut: above).
TEST_F(Units, LineReadsAreBounded) {
  for (const char* name : {"/dev/zero", "nul"}) {
    SCOPED_TRACE(name);
    const std::string f = name[0] == '/' ? name : path(name);
    if (name[0] != '/') write_file(f, std::string(unitio::kMaxLineBytes + 10, '\0'));
    EXPECT_CHILD_ERR(unitio::kIoFailureStatus, "",
                     "UNITIO: unit 7 (file \"" + f +
                         "\"): line 1 runs on for 1048576 bytes without an end of line: the "
                         "file is not a file of text lines\n",
                     [&] {
                       unitio::open_unit(7, f, Form::text, OpenStatus::must_exist);
                       char card[80];
                       unitio::read_line(7, card);
                     });
  }
}

// With SIGCHLD ignored the system reaps the child itself, and the wait
// for it fails with ECHILD: the helper says so instead of waiting for ever.
TEST(ChildHelper, FailsClearlyWhenTheChildCannotBeWaitedFor) {
  struct sigaction ignore {
  }, old{};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(::sigaction(SIGCHLD, &ignore, &old), 0);
  try {
    (void)run_child([] {});
    ADD_FAILURE() << "no failure";
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), testing::HasSubstr("waitpid for the child failed: No child processes"));
  }
  ::sigaction(SIGCHLD, &old, nullptr);
}

// A started output that is also read before its first write (a program
// that reads its output unit) is cut only by that write.
TEST_F(Units, StartedOutputReadBeforeItsFirstWrite) {
  const std::string p = path("out");
  write_file(p, frame({1}) + frame({2}));
  const auto r = run_child([&] {
    unitio::open_unit(2, p, Form::binary);
    unitio::start_output(2);
    std::int64_t w[1];
    if (unitio::read_record(2, w) != Io::ok || w[0] != 1) std::_Exit(99);
    const std::int64_t nine[] = {9};
    unitio::write_record(2, nine);
  });
  EXPECT_ENDED(r, 0, "");
  EXPECT_EQ(read_file(p), frame({1}) + frame({9}));

  // A file opened to append is never cut, started or not: other runs'
  // lines may stand after this run's.
  write_file(p, "earlier lines\n");
  const auto appended = run_child([&] {
    unitio::try_open(7, p, Form::text, OpenStatus::open_or_create, Position::append);
    unitio::start_output(7);
  });
  EXPECT_ENDED(appended, 0, "");
  EXPECT_EQ(read_file(p), "earlier lines\n");
}

TEST_F(Units, ClosedStandardStreamsDoNotCaptureFiles) {
  // Started with its standard output and error closed, a run must not let
  // its record file take their descriptors.
  const std::string p2 = path("rec2"), p3 = path("rec3");
  const auto r = run_child([&] {
    close(1);
    close(2);
    unitio::reset_for_tests();
    unitio::open_unit(2, p2, Form::binary);
    unitio::open_unit(3, p3, Form::binary);
    const std::int64_t one[] = {1}, two[] = {2};
    unitio::write_record(2, one);
    unitio::write_record(3, two);
    unitio::write_line(6, std::string(40, 'L'));
    unitio::error_line(std::string(40, 'E'));
    unitio::stop_run();
  });
  EXPECT_ENDED(r, 0, testing::_);
  EXPECT_EQ(read_file(p2), frame({1}));
  EXPECT_EQ(read_file(p3), frame({2}));
}

TEST_F(Units, RewindOfStreams) {
  const std::string bytes = frame({1}) + frame({2});
  auto pipe_with = [&](const std::string& b) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    EXPECT_EQ(write(fds[1], b.data(), b.size()), static_cast<ssize_t>(b.size()));
    close(fds[1]);
    return fds[0];
  };
  // At its start a pipe rewinds to where it is, keeping what it read ahead.
  const auto at_start = run_child([&] {
    const int fd = pipe_with(bytes);
    unitio::open_unit(1, "/dev/fd/" + std::to_string(fd), Form::binary);
    unitio::rewind_unit(1);
    std::int64_t w[1];
    if (unitio::read_record(1, w) != Io::ok || w[0] != 1) std::_Exit(90);
    if (unitio::read_record(1, w) != Io::ok || w[0] != 2) std::_Exit(91);
  });
  EXPECT_ENDED(at_start, 0, testing::_);

  // Past its start it cannot go back: the run ends rather than read on as if
  // the file were shorter.
  const auto after_read = run_child([&] {
    const int fd = pipe_with(bytes);
    unitio::open_unit(1, "/dev/fd/" + std::to_string(fd), Form::binary);
    std::int64_t w[1];
    if (unitio::read_record(1, w) != Io::ok) std::_Exit(92);
    unitio::rewind_unit(1);
    std::_Exit(93);
  });
  EXPECT_ENDED_ERR(after_read, unitio::kIoFailureStatus, testing::_,
                   testing::HasSubstr("cannot rewind"));

  // The standard input on a regular file goes back to its start.
  write_file(path("stdin"), "first\nsecond\n");
  const std::string in = path("stdin");
  const auto std_in = run_child([&] {
    const int fd = ::open(in.c_str(), O_RDONLY);
    dup2(fd, 0);
    close(fd);
    char f[8];
    if (unitio::read_line(5, f) != Io::ok) std::_Exit(93);
    unitio::rewind_unit(5);
    if (unitio::read_line(5, f) != Io::ok || std::string(f, 5) != "first") std::_Exit(94);
  });
  EXPECT_ENDED(std_in, 0, testing::_);
}

TEST_F(Units, GrowingFileIsReadOn) {
  const std::string p = path("grow");
  write_file(p, frame({1}));
  unitio::open_unit(1, p, Form::binary, OpenStatus::must_exist);
  std::int64_t w[1];
  ASSERT_EQ(unitio::read_record(1, w), Io::ok);
  EXPECT_EQ(unitio::read_record(1, w), Io::end);
  ASSERT_EQ(unitio::try_open(2, p, Form::binary, OpenStatus::must_exist, Position::append), 0);
  const std::int64_t two[] = {2};
  ASSERT_EQ(unitio::write_record(2, two), Io::ok);
  unitio::close_unit(2);
  ASSERT_EQ(unitio::read_record(1, w), Io::ok) << unitio::last_error(1);
  EXPECT_EQ(w[0], 2);
  unitio::close_unit(1);
}

TEST_F(Units, ReportsKeepTheirReasonForLongNames) {
  std::string dir = dir_.path();
  for (int i = 0; i < 6; ++i) {
    dir += "/" + std::string(100, static_cast<char>('a' + i));
    ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  }
  const std::string p = dir + "/bad";
  write_file(p, le32(8) + le64(1) + le32(9));
  unitio::open_unit(1, p, Form::binary, OpenStatus::must_exist);
  std::int64_t w[1];
  EXPECT_EQ(unitio::read_record(1, w), Io::error);
  const std::string err(unitio::last_error(1));
  EXPECT_NE(err.find("(file \"..."), std::string::npos) << err;
  EXPECT_NE(err.find("ffff/bad\"), record 1 at byte offset 0: trailing length field 9"),
            std::string::npos)
      << err;
  unitio::close_unit(1);
}

// A length field too large for the file whose byte-reversed value would fit:
// the report adds that the file is probably in the other byte order and how
// to read it so. A field too large both ways gets no such guess.
TEST_F(Units, LengthFieldOfTheOtherByteOrder) {
  const auto be32 = [](std::int32_t v) {
    const std::uint32_t u = __builtin_bswap32(static_cast<std::uint32_t>(v));
    std::string b(4, '\0');
    std::memcpy(b.data(), &u, 4);
    return b;
  };
  const std::string word(8, '\x11');
  const std::string big_hint =
      "; the file is probably big-endian: run with GFORTRAN_CONVERT_UNIT=big_endian (or "
      "big_endian:1 for this unit alone)";
  struct Case {
    const char* what;
    std::string bytes;
    const char* setting;  // GFORTRAN_CONVERT_UNIT, or nullptr
    std::string why;
  };
  const Case cases[] = {
      {"big-endian record read in host order", be32(8) + word + be32(8), nullptr,
       "length field 134217728 is larger than what is left of the file (12 bytes)" + big_hint},
      {"big-endian record in two pieces", be32(-8) + word + be32(8) + be32(8) + word + be32(-8),
       nullptr,
       "length field 117440513 is larger than what is left of the file (28 bytes)" + big_hint},
      {"little-endian record read as big-endian", frame({5}), "big_endian",
       "length field 134217728 is larger than what is left of the file (12 bytes); the file is "
       "probably little-endian: run with GFORTRAN_CONVERT_UNIT=little_endian (or "
       "little_endian:1 for this unit alone)"},
      {"too large in both orders", le32(0x7F000000) + "abcd", nullptr,
       "length field 2130706432 is larger than what is left of the file (4 bytes)"},
  };
  const std::string p = path("rec");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(p, c.bytes);
    const auto r = run_child([&] {
      if (!unitio::set_convert_setting(c.setting)) std::_Exit(90);
      unitio::open_unit(1, p, Form::binary);
      std::int64_t w[1];
      std::_Exit(unitio::read_record(1, w) == Io::error ? 0 : 91);
    });
    EXPECT_ENDED_ERR(
        r, 0, testing::_,
        "UNITIO: unit 1 (file \"" + p + "\"), record 1 at byte offset 0: " + c.why + "\n");
  }
}

TEST_F(Units, FailedOpenWithoutStatusEndsTheRun) {
  const std::string p = path("absent");
  EXPECT_CHILD_ERR(
      unitio::kIoFailureStatus, testing::_,
      testing::HasSubstr("cannot open unit 1 on file \"" + p + "\": No such file or directory"),
      [&] { unitio::open_unit(1, p, Form::binary, OpenStatus::must_exist); });
}

TEST_F(Units, WriteFailuresAreNeverSuccess) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    void (*body)();
    int status;
  };
  const Case cases[] = {
      // Found when the buffer is written out at the normal end.
      {"record at the end",
       [] {
         unitio::open_unit(2, "/dev/full", Form::binary);
         const std::int64_t w[] = {1, 2};
         if (unitio::write_record(2, w) != Io::ok) std::_Exit(99);
         unitio::stop_run();
       },
       unitio::kIoFailureStatus},
      // Found at the write itself, which reports it to the caller.
      {"record larger than the buffer",
       [] {
         unitio::open_unit(2, "/dev/full", Form::binary);
         static std::int64_t big[unitio::kBufferBytes / 8 + 1];
         std::_Exit(unitio::write_record(2, big) == Io::error ? 42 : 0);
       },
       42},
      {"listing at the end",
       [] {
         unitio::open_unit(6, "/dev/full", Form::text);
         unitio::write_line(6, "a listing line");
         unitio::stop_run();
       },
       unitio::kIoFailureStatus},
      {"listing at a close",
       [] {
         unitio::open_unit(6, "/dev/full", Form::text);
         unitio::write_line(6, "a listing line");
         unitio::close_unit(6);
         std::_Exit(0);
       },
       unitio::kIoFailureStatus},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_CHILD_ERR(c.status, testing::_,
                     testing::AllOf(testing::HasSubstr("(file \"/dev/full\")"),
                                    testing::HasSubstr("No space left on device")),
                     c.body);
  }
  // The report names the first record that did not reach the file.
  const auto three = run_child([] {
    unitio::open_unit(2, "/dev/full", Form::binary);
    const std::int64_t w[] = {1, 2};
    for (int i = 0; i < 3; ++i) unitio::write_record(2, w);
    unitio::stop_run();
  });
  EXPECT_NE(three.err.find("record 1 at byte offset 0: write failed"), std::string::npos)
      << three.err;
}

TEST_F(Units, FilesThatMayOnlyBeRead) {
  // In a child, as an ordinary user when the tests run as root (whose rights
  // ignore a file's mode): an existing file of mode 0444 opens for reading,
  // and a write to it fails with the reason; no file can be made in a
  // directory without write access.
  const std::string ro = path("ro");
  write_file(ro, frame({5}));
  chmod(dir_.path().c_str(), 0555);
  chmod(ro.c_str(), 0444);
  const auto r = run_child([&] {
    if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(90);
    if (access(ro.c_str(), W_OK) == 0) std::_Exit(91);
    unitio::open_unit(1, ro, Form::binary, OpenStatus::must_exist);
    std::int64_t w[1];
    if (unitio::read_record(1, w) != Io::ok || w[0] != 5) std::_Exit(92);
    if (unitio::try_open(3, path("new"), Form::binary, OpenStatus::open_or_create,
                         Position::start) != EACCES) {
      std::_Exit(93);
    }
    unitio::open_unit(2, ro, Form::binary);
    const std::int64_t seven[] = {7};
    std::_Exit(unitio::write_record(2, seven) == Io::error ? 0 : 94);
  });
  chmod(dir_.path().c_str(), 0755);
  EXPECT_ENDED_ERR(r, 0, testing::_, testing::HasSubstr("write failed: Permission denied"));
  EXPECT_EQ(read_file(ro), frame({5}));
}

// A caller inside another process (the Python package) takes the layer's
// reports through its handler: nothing on the standard error stream while
// it is set, each report whole and once; the stream again once it is let go.
std::string g_handed;
void hand_over(std::string_view text) { g_handed.append(text); }

TEST_F(Units, ReportsHandedOverWhereAHandlerIsSet) {
  const std::string p = path("damaged"), q = path("other"), err = path("stderr");
  write_file(p, le32(8) + le64(1) + le32(9));
  write_file(q, le32(8) + le64(1) + le32(7));
  const int saved = ::dup(2);
  const int to = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(saved, 0);
  ASSERT_GE(to, 0);
  ::dup2(to, 2);
  std::vector<std::int64_t> w(1);
  g_handed.clear();
  unitio::set_report_handler(hand_over);
  unitio::open_unit(1, p, Form::binary);
  EXPECT_EQ(unitio::read_record(1, w), Io::error);
  const std::string report = "UNITIO: " + std::string(unitio::last_error(1)) + "\n";
  unitio::error_line("a line of the program");
  unitio::close_unit(1);
  unitio::set_report_handler(nullptr);
  const std::string handed = g_handed;
  const std::string silent = read_file(err);
  unitio::open_unit(1, q, Form::binary);
  EXPECT_EQ(unitio::read_record(1, w), Io::error);
  const std::string again = "UNITIO: " + std::string(unitio::last_error(1)) + "\n";
  unitio::close_unit(1);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(to);
  EXPECT_NE(report.find("differs from the leading one"), std::string::npos) << report;
  EXPECT_EQ(handed, report + "a line of the program\n");
  EXPECT_EQ(silent, "");
  EXPECT_EQ(read_file(err), again);
}

}  // namespace
