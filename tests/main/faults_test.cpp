// Faults as a user meets them: wavamp run as a child process on a full
// device, on file names that are a second name for a file already bound, on
// values whose square overflows, and on input files cut short or with their
// length fields damaged. Every run must end in one of its defined ways,
// keep every record it wrote whole, and never report a failure as success.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "child.h"
#include "gtest/gtest.h"
#include "program_run.h"
#include "recordbytes.h"

// GCC 12 warns falsely on string concatenations such as "0" + s here.
#pragma GCC diagnostic ignored "-Wrestrict"

namespace {

using programrun::count_line;
using programrun::field;
using programrun::four;
using programrun::status_line;
using recordbytes::Record;
using testsupport::ChildResult;
using testsupport::TextMatcher;

const std::string kEcho = "0** wavamp(in,out)\n";

// The same record at density 2: xmin, xmax, then two 31-bit levels a word.
// The bounds have low bits set, so that no damaged length field can match
// the bytes of a bound by chance.
Record packed(std::int64_t lm, std::int64_t nlat, std::int64_t level) {
  Record r{
      "FOUR", 0, "TEMP", level, lm, nlat, 0, 2, {recordbytes::bits(-2.1), recordbytes::bits(3.3)}};
  const std::int64_t n = 2 * lm * nlat;
  for (std::int64_t w = 0; w < (n + 1) / 2; ++w) {
    const std::uint64_t hi = static_cast<std::uint64_t>(2 * w * 7919 + 1) % 0x7FFFFFFF;
    const std::uint64_t lo = static_cast<std::uint64_t>((2 * w + 1) * 7919 + 1) % 0x7FFFFFFF;
    r.data.push_back(hi << 32 | (2 * w + 1 < n ? lo : 0));
  }
  return r;
}

class FaultsTest : public ::testing::Test {
 protected:
  ChildResult run(const std::vector<std::string>& args) {
    return programrun::run(dir_.path(), args);
  }
  std::string file(const std::string& name) const { return dir_.file(name); }
  void write(const std::string& name, const std::string& bytes) const {
    testsupport::write_file(file(name), bytes);
  }
  std::string read(const std::string& name) const { return testsupport::read_file(file(name)); }
  // The output's records, which must end at a record boundary.
  std::vector<Record> output() const {
    bool whole = false;
    auto recs = recordbytes::decode(read("out"), false, &whole);
    EXPECT_TRUE(whole) << "the output does not end at a record boundary";
    return recs;
  }

  testsupport::TempDir dir_;
};

// A full device: a report naming the file and a failure status. A small
// output fails only when the unit's buffer is written out at the end, just
// before the status line: the run ends with status 2 and no status line,
// in the listing on the standard output or in a listing file. A larger one
// fails while records are written, which ends the run inside the record
// writer (its star line, status 134). A listing on the full device fails
// the run the same way.
TEST_F(FaultsTest, FullDevice) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  const std::string full_out =
      "UNITIO: unit 2 (file \"/dev/full\"), record 1 at byte offset 0: write failed: "
      "No space left on device\n";
  const std::string fails =
      "UNITIO: the run ends with a failure status: a write failed (reported above)\n";
  std::vector<Record> small, large;
  for (int s = 0; s < 2; ++s) small.push_back(four(2, 3, 500, field(2, 3, s, 0)));
  // Six sets of 32 waves by 193 latitudes: 192 records of 1,624 bytes, more
  // than the unit's buffer holds.
  for (int s = 0; s < 6; ++s) large.push_back(four(32, 193, 500, field(32, 193, s, 0)));
  const std::string echo = "0** wavamp(in,/dev/full)\n";
  struct Case {
    const char* what;
    const std::vector<Record>* in;
    std::vector<std::string> args;
    int status;
    std::string listing;  // on the standard output
    std::string err;
    std::string log = "";  // the listing file "log", when the run has one
  };
  const Case cases[] = {
      {"small output", &small, {"in", "/dev/full"}, 2, echo + count_line(4), full_out + fails},
      {"small output, listing file",
       &small,
       {"in", "/dev/full", "log"},
       2,
       "",
       full_out + fails,
       " ** wavamp(in,/dev/full,output=log) **\n" + count_line(4)},
      // Cut off in a label record or in a data record, by where the buffer
      // filled: either is the record writer's end.
      {"large output", &large, {"in", "/dev/full"}, 134, "", full_out},
      {"listing",
       &small,
       {"in", "out", "/dev/full"},
       2,
       "",
       "UNITIO: unit 6 (file \"/dev/full\"): write failed: No space left on device\n" + fails},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("in", recordbytes::encode(*c.in));
    const ChildResult r = run(c.args);
    const TextMatcher listing = c.status == 134
                                    ? TextMatcher(testing::AnyOf(echo + status_line("RECPUT", -1),
                                                                 echo + status_line("RECPUT", -2)))
                                    : TextMatcher(c.listing);
    EXPECT_ENDED_ERR(r, c.status, listing, c.err);
    if (!c.log.empty()) {
      EXPECT_EQ(read("log"), c.log);
    }
  }
  // The records of a run whose listing was lost are whole.
  EXPECT_EQ(output().size(), 4u);
}

// Command lines that leave the program without a file it needs, or name
// one that cannot be had, as a user meets them: the report names the unit
// and the argument (the program's usage line may follow it), the listing
// file and its open's error, an input that did not exist and was created
// empty. /dev/null as both the output and the listing discards both.
TEST_F(FaultsTest, CommandLinesThatNameTooLittle) {
  write("in", recordbytes::encode({four(2, 3, 500, field(2, 3, 0, 0))}));
  const std::string no_file = ": the command line named no file for this unit (argument ";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int status;
    std::string listing;
    std::string err;  // exactly, or its first line when `usage_may_follow`
    bool usage_may_follow = false;
  };
  const Case cases[] = {
      {"no file", {}, 2, "0** wavamp\n", "UNITIO: a rewind on unit 1" + no_file + "1)\n", true},
      {"no output",
       {"in"},
       2,
       "0** wavamp(in)\n",
       "UNITIO: a rewind on unit 2" + no_file + "2)\n",
       true},
      {"a mistyped input",
       {"inx", "out"},
       134,
       "0** wavamp(inx,out)\n" + status_line("WAVAMP", -1),
       "UNITIO: unit 1 (file \"inx\"): the file did not exist and was created empty\n"
       "WAVAMP: \"inx\" holds no data record\n"},
      {"a listing in a missing directory",
       {"in", "out", "nodir/log"},
       2,
       "",
       "UNITIO: cannot open unit 6 on file \"nodir/log\": No such file or directory\n"},
      {"/dev/null as output and listing", {"in", "/dev/null", "output=/dev/null"}, 0, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const ChildResult r = run(c.args);
    EXPECT_ENDED(r, c.status, c.listing);
    if (c.usage_may_follow) {
      ASSERT_EQ(r.err.substr(0, c.err.size()), c.err);
      const std::string rest = r.err.substr(c.err.size());
      EXPECT_TRUE(rest.empty() || rest.rfind("usage: wavamp ", 0) == 0) << rest;
    } else {
      EXPECT_EQ(r.err, c.err);
    }
  }
  EXPECT_EQ(read("inx"), "");
}

// An output or a listing that names a file already bound, under another
// name: code -4 from the binding before anything is read or written (for
// the listing, the refusal of a record file as a listing comes first), and
// the files byte for byte as they were.
TEST_F(FaultsTest, SecondNameForABoundFile) {
  const std::string in = recordbytes::encode({four(2, 3, 500, field(2, 3, 0, 0))});
  const std::string earlier = recordbytes::encode({four(1, 1, 7, {1.0, 2.0})});
  write("in", in);
  ASSERT_EQ(link(file("in").c_str(), file("hard").c_str()), 0);
  ASSERT_EQ(symlink("in", file("soft").c_str()), 0);
  ASSERT_EQ(mkdir(file("sub").c_str(), 0755), 0);
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int second, first;  // the arguments (from 1) that name one file
  };
  const Case cases[] = {
      {"output ./in", {"in", "./in"}, 2, 1},
      {"output through a directory", {"in", "sub/../in"}, 2, 1},
      {"output a hard link to the input", {"in", "hard"}, 2, 1},
      {"output a symbolic link to the input", {"in", "soft"}, 2, 1},
      {"input a link, output the file", {"soft", "in"}, 2, 1},
      {"listing ./out", {"in", "out", "./out"}, 3, 2},
      {"output through a directory, listing the output", {"in", "sub/../out", "out"}, 3, 2},
      {"listing the input under another name", {"in", "out", "hard"}, 3, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write("out", earlier);
    const ChildResult r = run(c.args);
    auto arg = [&](int j) {
      return "argument " + std::to_string(j) + " (\"" + c.args[static_cast<std::size_t>(j - 1)] +
             "\")";
    };
    if (c.second == 3) {
      // A listing bound to a file of records is refused before the binding
      // compares the files, with nothing opened.
      const std::string& name = c.args[2];
      EXPECT_ENDED_ERR(
          r, 2, "",
          testing::StartsWith("wavamp: " + arg(3) + " would append the listing to \"" + name +
                              "\", which holds records (its first length field "
                              "fits): the listing needs a text file\n"));
    } else {
      EXPECT_ENDED_ERR(r, 134, status_line("JCLPNT", -4),
                       "JCLPNT: " + arg(c.second) + " names the same file as " + arg(c.first) +
                           ": a file can be bound only once\n");
    }
    EXPECT_EQ(read("in"), in);
    EXPECT_EQ(read("out"), earlier);
  }
}

// A coefficient whose square overflows, in the first wave of the second
// set, whose real part is what is written: the amplitude is computed all
// the same, and the trap ends the run. Its report, status 136, the listing
// so far, and the first set's records whole and as they should be.
TEST_F(FaultsTest, OverflowInTheSecondSet) {
  const std::int64_t lm = 2, nlat = 3;
  const std::int64_t levels[] = {1000, 500};
  std::vector<Record> in;
  std::vector<std::vector<double>> fields;
  for (int s = 0; s < 2; ++s) {
    for (int l = 0; l < 2; ++l) {
      fields.push_back(field(lm, nlat, s, l));
      in.push_back(four(lm, nlat, levels[l], fields.back()));
    }
  }
  in[2].data[2 * lm] = recordbytes::bits(1e200);  // second set, first level, latitude 1
  write("in", recordbytes::encode(in));
  const ChildResult r = run({"in", "out"});
  EXPECT_ENDED_ERR(r, 136, kEcho,
                   "Floating-point trap: floating-point overflow; the run is ended.\n");
  const std::vector<Record> out = output();
  ASSERT_EQ(out.size(), static_cast<std::size_t>(lm * 2));
  for (std::size_t k = 0; k < out.size(); ++k) {
    SCOPED_TRACE(k);
    const std::int64_t m = static_cast<std::int64_t>(k) / 2;
    const std::vector<double>& f = fields[k % 2];
    EXPECT_EQ(out[k].kind, "ZONL");
    EXPECT_EQ(out[k].level, levels[k % 2]);
    EXPECT_EQ(out[k].nstep, m);
    ASSERT_EQ(out[k].data.size(), static_cast<std::size_t>(nlat));
    for (std::int64_t j = 0; j < nlat; ++j) {
      const double re = f[2 * (m + j * lm)], im = f[2 * (m + j * lm) + 1];
      const double s = std::sqrt(re * re + im * im);
      EXPECT_EQ(out[k].data[j], recordbytes::bits(m == 0 ? re : s + s));
    }
  }
}

// A NaN or an infinity read as a value, in a set whose packed record makes
// the output quantized: no level can stand for it, and the run ends with
// the trap for an invalid operation rather than with a level made up.
TEST_F(FaultsTest, NonFiniteValueIntoAQuantizedOutput) {
  for (const double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
    SCOPED_TRACE(bad);
    std::vector<double> c = field(1, 3, 0, 0);
    c[2] = bad;  // the real part at latitude 1, which the first wave writes
    write("in", recordbytes::encode({four(1, 3, 1000, c), packed(1, 3, 500)}));
    const ChildResult r = run({"in", "out"});
    EXPECT_ENDED_ERR(r, 136, kEcho,
                     "Floating-point trap: invalid floating-point operation; the run is ended.\n");
    EXPECT_EQ(output().size(), 0u);
  }
}

// The input below: two sets of two levels, 2 waves by 3 latitudes, the
// second level packed (density 2). Its byte extents, record by record.
class DamagedInput : public FaultsTest {
 protected:
  static constexpr std::int64_t kLm = 2;
  static constexpr std::int64_t kLevels = 2;

  void SetUp() override {
    // Values with low bits set, as the packed bounds have (see packed()).
    auto rough = [](std::vector<double> c) {
      for (double& x : c) x += 1.0 / 3.0;
      return c;
    };
    const std::vector<Record> recs = {
        four(kLm, 3, 1000, rough(field(kLm, 3, 0, 0))), packed(kLm, 3, 500),
        four(kLm, 3, 1000, rough(field(kLm, 3, 1, 0))), packed(kLm, 3, 500)};
    bytes_ = recordbytes::encode(recs);
    std::size_t at = 0;
    for (const Record& r : recs) {
      starts_.push_back(at);
      at += 72 + 8 + 8 * r.data.size();
    }
    starts_.push_back(at);
    ASSERT_EQ(at, bytes_.size());
  }
  std::size_t records() const { return starts_.size() - 1; }
  std::size_t data_start(std::size_t r) const { return starts_[r] + 72; }

  // The report of the unit I/O layer on the physical record that starts at
  // `s`, holds `n` data bytes and is cut to `a` bytes.
  static std::string cut_report(std::size_t recno, std::size_t s, std::size_t n, std::size_t a) {
    std::string why;
    if (a < 4 || a >= n + 4) {
      why = "the file ends inside a length field";
    } else {
      why = "length field " + std::to_string(n) + " is larger than what is left of the file (" +
            std::to_string(a - 4) + " bytes)";
    }
    return "UNITIO: unit 1 (file \"in\"), record " + std::to_string(recno) + " at byte offset " +
           std::to_string(s) + ": " + why + "\n";
  }

  std::string bytes_;
  std::vector<std::size_t> starts_;  // of each record, and the end of the file
};

// The line that ends a run whose input could not be read to its clean end.
const std::string kReadFailed =
    "UNITIO: the run ends with a failure status: a read failed (reported above)\n";

// Cut after every byte. A cut at a record's end is a clean end of the file:
// the run ends normally with the count of the complete sets (or, when no
// record is whole, with code -1), and a clean end inside a set says how
// many of its records were left out. A cut inside a record is a failed read:
// met by the level scan (in the first set, or at the first record met
// again), it ends the run there after the scan's warning, nothing written;
// met later, the run ends where it would have, after the count line, but
// with status 2 in place of the status line. Either way the report of the
// damaged record comes once.
TEST_F(DamagedInput, CutAtEveryByte) {
  for (std::size_t cut = 0; cut <= bytes_.size(); ++cut) {
    SCOPED_TRACE("cut at " + std::to_string(cut));
    write("in", bytes_.substr(0, cut));
    std::size_t whole = 0;
    while (whole < records() && starts_[whole + 1] <= cut) ++whole;
    const std::size_t nlev = std::min<std::size_t>(whole, kLevels);
    std::remove(file("out").c_str());  // no earlier run's output
    const ChildResult r = run({"in", "out"});

    if (whole == records() || cut == starts_[whole]) {
      if (nlev == 0) {
        EXPECT_ENDED_ERR(r, 134, kEcho + status_line("WAVAMP", -1),
                         "WAVAMP: \"in\" holds no data record\n");
        EXPECT_EQ(output().size(), 0u);
        continue;
      }
      const std::size_t sets = whole / nlev, n = whole % nlev;
      const std::string left_out = n == 0
                                       ? ""
                                       : "WAVAMP: \"in\" ends inside a set: its " +
                                             std::to_string(n) + (n == 1 ? " record" : " records") +
                                             " of " + std::to_string(nlev) + " levels left out\n";
      EXPECT_ENDED_ERR(r, 0, kEcho + count_line(kLm * sets) + status_line("WAVAMP", 0), left_out);
      EXPECT_EQ(output().size(), sets * kLm * nlev);
      continue;
    }
    const std::size_t s = starts_[whole], d = data_start(whole);
    std::string report;
    if (cut < d) {
      report = cut_report(2 * whole + 1, s, 64, cut - s);
    } else if (cut == d) {
      report = "UNITIO: unit 1 (file \"in\"), record " + std::to_string(2 * whole + 2) +
               " at byte offset " + std::to_string(d) +
               ": the file ends before the data record of the label before it\n";
    } else {
      report = cut_report(2 * whole + 2, d, starts_[whole + 1] - d - 8, cut - d);
    }
    // The level scan reads as far as the first record met again.
    if (whole <= kLevels) {
      const std::string warning =
          cut == d ? "WARNING: UNEXPECTED END OF FILE\n" : "WARNING: ERROR OCCURRED DURING READ\n";
      EXPECT_ENDED_ERR(r, 2, kEcho + warning, report + kReadFailed);
      EXPECT_EQ(output().size(), 0u);
      continue;
    }
    const std::size_t sets = whole / nlev;
    EXPECT_ENDED_ERR(r, 2, kEcho + count_line(kLm * sets), report + kReadFailed);
    EXPECT_EQ(output().size(), sets * kLm * nlev);
  }
}

// Each of the 16 length fields set to values it may not have: the damaged
// record and all after it are lost, those before it read; the run ends with
// status 2, at the level scan (nothing written) when the scan meets the
// damage, else after the count of the complete sets before it, and the
// layer names the damaged record on standard error.
TEST_F(DamagedInput, LengthFieldsAltered) {
  for (std::size_t r = 0; r < records(); ++r) {
    const std::size_t fields[4] = {starts_[r], data_start(r) - 4, data_start(r),
                                   starts_[r + 1] - 4};
    for (int f = 0; f < 4; ++f) {
      const std::size_t at = fields[f];
      const std::int64_t n = static_cast<std::int64_t>(recordbytes::get(bytes_, at, 4, false));
      for (const std::int64_t v : {std::int64_t{0}, std::int64_t{1}, n - 8, n + 8, -n,
                                   std::int64_t{2147483647}, std::int64_t{-2147483647 - 1}}) {
        SCOPED_TRACE("record " + std::to_string(r) + " field " + std::to_string(f) + " = " +
                     std::to_string(v));
        std::string damaged = bytes_;
        std::string v4;
        recordbytes::put(v4, static_cast<std::uint64_t>(v), 4, false);
        damaged.replace(at, 4, v4);
        write("in", damaged);
        const ChildResult res = run({"in", "out"});
        const std::size_t nlev = std::min<std::size_t>(r, kLevels);
        // The first line the layer writes names the physical record of the
        // damaged field.
        const std::size_t phys = 2 * r + (f < 2 ? 1 : 2);
        const std::string named = "UNITIO: unit 1 (file \"in\"), record " + std::to_string(phys) +
                                  " at byte offset " +
                                  std::to_string(f < 2 ? starts_[r] : data_start(r)) + ": ";
        EXPECT_EQ(res.err.substr(0, named.size()), named) << res.err;
        EXPECT_THAT(res.err, testing::EndsWith(kReadFailed));
        // Met by the level scan: the run ends there, nothing written.
        if (r <= kLevels) {
          EXPECT_ENDED(res, 2, testing::Not(testing::HasSubstr("CROSS-SECTION")));
          EXPECT_EQ(output().size(), 0u);
          continue;
        }
        const std::size_t sets = r / nlev;
        EXPECT_ENDED(res, 2, testing::EndsWith("\n" + count_line(kLm * sets)));
        EXPECT_EQ(output().size(), sets * kLm * nlev);
      }
    }
  }
}

// A file cut in the second record of the second set (the level scan stops
// before it, at the first record of that set): the listing of a normal end
// without its status line, one line on standard error naming the file, the
// physical record and where it starts, and status 2.
TEST_F(DamagedInput, CutShortIsReported) {
  ASSERT_EQ(starts_[3], 496u);  // 176 + 144 + 176 bytes
  struct Case {
    std::size_t cut;
    std::string err;
  };
  const Case cases[] = {
      {496 + 100,
       "UNITIO: unit 1 (file \"in\"), record 8 at byte offset 568: length field 64 is larger "
       "than what is left of the file (24 bytes)\n"},
      {496 + 72,
       "UNITIO: unit 1 (file \"in\"), record 8 at byte offset 568: the file ends before the "
       "data record of the label before it\n"},
      {496 + 30,
       "UNITIO: unit 1 (file \"in\"), record 7 at byte offset 496: length field 64 is larger "
       "than what is left of the file (26 bytes)\n"},
      {496 + 2,
       "UNITIO: unit 1 (file \"in\"), record 7 at byte offset 496: the file ends inside a length "
       "field\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cut);
    write("in", bytes_.substr(0, c.cut));
    const ChildResult r = run({"in", "out"});
    EXPECT_ENDED_ERR(r, 2, kEcho + count_line(kLm), c.err + kReadFailed);
    EXPECT_EQ(output().size(), static_cast<std::size_t>(kLm * kLevels));
  }
}

}  // namespace
