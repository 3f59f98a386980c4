// The program as a user runs it: wavamp in a child process and a temporary
// directory, inputs made byte by byte, the listing compared line for line
// and the output file decoded independently of the library.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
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

// What the program must write for wave m (from 0) of a field.
std::vector<double> expected(const std::vector<double>& c, std::int64_t lm, std::int64_t nlat,
                             std::int64_t m, bool real_part) {
  std::vector<double> g;
  for (std::int64_t j = 0; j < nlat; ++j) {
    const double re = c[2 * (m + j * lm)], im = c[2 * (m + j * lm) + 1];
    const double s = std::sqrt(re * re + im * im);
    g.push_back(real_part ? re : s + s);
  }
  return g;
}

// The records of two sets of two levels (fields[2 * s + l]), set by set,
// wave by wave, level by level, at density npack, named `last`: each what
// expected() gives for its field, after `adjust` (set, level, value), bit
// for bit.
void expect_two_sets(const std::vector<Record>& out, const std::vector<std::vector<double>>& fields,
                     std::int64_t lm, std::int64_t nlat, const std::string& last,
                     std::int64_t npack,
                     const std::function<void(int, int, double&)>& adjust = nullptr) {
  ASSERT_EQ(out.size(), static_cast<std::size_t>(2 * lm * 2));
  std::size_t k = 0;
  for (int s = 0; s < 2; ++s) {
    for (std::int64_t m = 0; m < lm; ++m) {
      for (int l = 0; l < 2; ++l, ++k) {
        SCOPED_TRACE(k);
        const Record& o = out[k];
        EXPECT_EQ(o.npack, npack);
        EXPECT_EQ(o.name, last);
        ASSERT_EQ(o.data.size(), static_cast<std::size_t>(nlat));
        auto want = expected(fields[2 * s + l], lm, nlat, m, m == 0 || last == "FCOV");
        for (std::int64_t j = 0; j < nlat; ++j) {
          if (adjust) adjust(s, l, want[j]);
          EXPECT_EQ(o.data[j], recordbytes::bits(want[j])) << "wave " << m << " latitude " << j;
        }
      }
    }
  }
}

class WavampTest : public ::testing::Test {
 protected:
  // Runs wavamp with `args` in the temporary directory; `env` is put into
  // the environment first (NAME=VALUE, or empty).
  ChildResult run(const std::vector<std::string>& args, const std::string& env = "") {
    return programrun::run(dir_.path(), args, env);
  }
  void input(const std::vector<Record>& recs, bool big = false) {
    testsupport::write_file(dir_.file("in"), recordbytes::encode(recs, big));
  }
  std::vector<Record> output(bool big = false) {
    bool whole = false;
    auto recs = recordbytes::decode(testsupport::read_file(dir_.file("out")), big, &whole);
    EXPECT_TRUE(whole) << "output does not end at a record boundary";
    return recs;
  }
  // An earlier run's output in place, and what a run left of it: the
  // records it wrote, or none when it ended before its first write, which
  // leaves the earlier output as it was.
  void earlier_output() { testsupport::write_file(dir_.file("out"), kEarlier); }
  std::size_t records_out() {
    if (testsupport::read_file(dir_.file("out")) == kEarlier) return 0;
    return output().size();
  }
  static constexpr const char* kEarlier = "an earlier output\n";
  void expect_earlier_output() { EXPECT_EQ(testsupport::read_file(dir_.file("out")), kEarlier); }
  static std::string echo(const std::string& args = "in,out") {
    return "0** wavamp(" + args + ")\n";
  }

  testsupport::TempDir dir_;
};

// Two sets of three levels, 2 waves by 4 latitudes: 12 records in set,
// wave, level order, the first wave's signed real parts, the others twice
// the modulus, bit for bit.
TEST_F(WavampTest, TwoSetsOfThreeLevels) {
  const std::int64_t lm = 2, nlat = 4;
  const std::int64_t levels[] = {1000, 850, 500};
  std::vector<Record> in;
  for (int s = 0; s < 2; ++s)
    for (int l = 0; l < 3; ++l)
      in.push_back(four(lm, nlat, levels[l], field(lm, nlat, s, l), "TEMP", 1, s));
  input(in);

  const ChildResult r = run({"in", "out"});
  EXPECT_ENDED(r, 0, echo() + count_line(4) + status_line("WAVAMP", 0));
  EXPECT_EQ(count_line(4), "0    4  CROSS-SECTION(S) MADE\n");

  const std::vector<Record> out = output();
  ASSERT_EQ(out.size(), 12u);
  std::size_t k = 0;
  bool negative_seen = false;
  for (int s = 0; s < 2; ++s) {
    for (std::int64_t m = 0; m < lm; ++m) {
      for (int l = 0; l < 3; ++l, ++k) {
        SCOPED_TRACE("set " + std::to_string(s) + " wave " + std::to_string(m) + " level " +
                     std::to_string(l));
        const Record& o = out[k];
        EXPECT_EQ(o.kind, "ZONL");
        EXPECT_EQ(o.nstep, m);
        EXPECT_EQ(o.name, "TEMP");
        EXPECT_EQ(o.level, levels[l]);
        EXPECT_EQ(o.dim1, nlat);
        EXPECT_EQ(o.dim2, 1);
        EXPECT_EQ(o.extra, 0);
        EXPECT_EQ(o.npack, 1);
        const auto want = expected(field(lm, nlat, s, l), lm, nlat, m, m == 0);
        ASSERT_EQ(o.data.size(), want.size());
        for (std::size_t j = 0; j < want.size(); ++j) {
          EXPECT_EQ(o.data[j], recordbytes::bits(want[j])) << "latitude " << j;
          if (m == 0 && want[j] < 0) negative_seen = true;
          if (m > 0) {
            EXPECT_GE(want[j], 0.0);
          }
        }
      }
    }
  }
  EXPECT_TRUE(negative_seen) << "the fixture should have negative real parts";
}

// The fields named "FCOV" and "TRIP" give the real part for every wave.
// The amplitudes of every shape of field: whole blocks of four waves by
// four latitudes, waves or latitudes left over, fields smaller than a block,
// and a T63 field. Every value of every record bit for bit, two levels.
TEST_F(WavampTest, AmplitudesOfEveryShape) {
  struct Case {
    std::int64_t lm, nlat;
  };
  const Case cases[] = {{4, 4}, {5, 4}, {4, 7}, {7, 9}, {3, 3}, {13, 1}, {1, 13}, {64, 96}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lm) + " waves by " + std::to_string(c.nlat) + " latitudes");
    std::vector<Record> in;
    for (int l = 0; l < 2; ++l) {
      in.push_back(four(c.lm, c.nlat, 100 * (l + 1), field(c.lm, c.nlat, 0, l)));
    }
    input(in);
    const ChildResult r = run({"in", "out"});
    ASSERT_ENDED(r, 0, testing::_);
    const std::vector<Record> out = output();
    ASSERT_EQ(out.size(), static_cast<std::size_t>(2 * c.lm));
    std::size_t k = 0;
    for (std::int64_t m = 0; m < c.lm; ++m) {
      for (int l = 0; l < 2; ++l, ++k) {
        const auto want = expected(field(c.lm, c.nlat, 0, l), c.lm, c.nlat, m, m == 0);
        ASSERT_EQ(out[k].data.size(), want.size());
        for (std::size_t j = 0; j < want.size(); ++j) {
          ASSERT_EQ(out[k].data[j], recordbytes::bits(want[j]))
              << "wave " << m << " level " << l << " latitude " << j;
        }
      }
    }
  }
}

TEST_F(WavampTest, FcovAndTripGiveRealParts) {
  for (const std::string name : {"FCOV", "TRIP", "TEMP"}) {
    SCOPED_TRACE(name);
    const auto c = field(3, 2, 0, 0);
    input({four(3, 2, 500, c, name)});
    const ChildResult r = run({"in", "out"});
    EXPECT_EQ(r.out, echo() + count_line(3) + status_line("WAVAMP", 0));
    const auto out = output();
    ASSERT_EQ(out.size(), 3u);
    for (std::int64_t m = 0; m < 3; ++m) {
      const auto want = expected(c, 3, 2, m, m == 0 || name != "TEMP");
      for (std::size_t j = 0; j < 2; ++j) EXPECT_EQ(out[m].data[j], recordbytes::bits(want[j]));
    }
  }
}

// Sets that mix densities 1 and 0, negative zeros among the coefficients,
// the output at density 0 (the first set's last record): a real part
// written from a density-1 record is +0 where the word is negative zero,
// as the decoded value is; one from a density-0 record keeps its sign; the
// amplitudes are +0 either way. With "FCOV" every wave is its real part.
TEST_F(WavampTest, MixedDensitiesAndNegativeZeros) {
  const std::int64_t lm = 2, nlat = 3;
  const std::int64_t levels[] = {100, 200};
  for (const std::string last : {"TEMP", "FCOV"}) {
    SCOPED_TRACE(last);
    std::vector<Record> in;
    std::vector<std::vector<double>> fields;
    for (int s = 0; s < 2; ++s) {
      for (int l = 0; l < 2; ++l) {
        auto c = field(lm, nlat, s, l);
        c[0] = -0.0;             // wave 0, latitude 0: real part
        c[2 * (1 + lm)] = -0.0;  // wave 1, latitude 1: both parts
        c[2 * (1 + lm) + 1] = -0.0;
        fields.push_back(c);
        in.push_back(four(lm, nlat, levels[l], c, last, (s + l) % 2 == 0));
      }
    }
    input(in);
    const ChildResult r = run({"in", "out"});
    EXPECT_EQ(r.out, echo() + count_line(2 * lm) + status_line("WAVAMP", 0)) << r.err;
    expect_two_sets(output(), fields, lm, nlat, last, 0, [](int s, int l, double& want) {
      if ((s + l) % 2 == 0 && want == 0.0) want = 0.0;  // density 1: +0
    });
  }
}

// A "FOUR" record at density 2 made by hand: one coefficient a word, the
// real part's level in the upper half, the imaginary part's in the lower,
// bounds xmin and xmax. `c` gets the values the format decodes, each row's
// wave-0 imaginary part cleared.
Record packed_four(std::int64_t lm, std::int64_t nlat, std::int64_t level, const std::string& name,
                   double xmin, double xmax, const std::vector<std::uint32_t>& levels,
                   std::vector<double>& c) {
  Record r{
      "FOUR", 0, name, level, lm, nlat, 0, 2, {recordbytes::bits(xmin), recordbytes::bits(xmax)}};
  const double scal = (xmax - xmin) / 2147483647.0;
  c.clear();
  for (std::size_t i = 0; i < levels.size(); ++i) {
    double x = xmin + static_cast<double>(levels[i]) * scal;
    if (std::fabs(x - xmax) < scal * 0.5) x = xmax;
    c.push_back(x);
    if (i % 2 == 1) r.data.push_back(std::uint64_t{levels[i - 1]} << 32 | levels[i]);
  }
  for (std::int64_t j = 0; j < nlat; ++j) c[static_cast<std::size_t>(2 * lm * j + 1)] = 0.0;
  return r;
}

// Levels of every size for a field of lm x nlat coefficients.
std::vector<std::uint32_t> some_levels(std::int64_t lm, std::int64_t nlat, std::uint32_t seed) {
  std::vector<std::uint32_t> levels;
  for (std::int64_t i = 0; i < 2 * lm * nlat; ++i) {
    levels.push_back(static_cast<std::uint32_t>((i * 2654435761u + seed * 40503u) % 2147483648u));
  }
  return levels;
}

// Sets whose first level is packed at density 2 and whose second is at
// density 1 (so the output is at density 1 and its values can be compared
// bit for bit): the amplitudes and real parts of the packed level are those
// of its decoded values, with "TEMP" and with "FCOV". Five
// waves by six latitudes: a tile of four by four and what is left.
TEST_F(WavampTest, PackedInputAmplitudesAndRealParts) {
  const std::int64_t lm = 5, nlat = 6;
  for (const std::string last : {"TEMP", "FCOV"}) {
    SCOPED_TRACE(last);
    std::vector<Record> in;
    std::vector<std::vector<double>> fields;
    for (int s = 0; s < 2; ++s) {
      std::vector<double> c;
      in.push_back(packed_four(lm, nlat, 100, last, -7.0 - s, 9.0,
                               some_levels(lm, nlat, static_cast<std::uint32_t>(s + 1)), c));
      fields.push_back(c);
      fields.push_back(field(lm, nlat, s, 1));
      in.push_back(four(lm, nlat, 200, fields.back(), last));
    }
    input(in);
    const ChildResult r = run({"in", "out"});
    EXPECT_EQ(r.out, echo() + count_line(2 * lm) + status_line("WAVAMP", 0)) << r.err;
    expect_two_sets(output(), fields, lm, nlat, last, 1);
  }
}

// The traps of a packed record: a coefficient whose square overflows ends
// the run at the record of its amplitude, after every record before it; a
// record whose step is infinite (xmax an infinity) ends it as it is
// decoded, before any record of its set is written.
TEST_F(WavampTest, TrapsOfAPackedRecord) {
  const std::int64_t lm = 6, nlat = 5;
  struct Case {
    const char* what;
    double xmin, xmax;
    std::size_t top;      // the field at the top level
    std::size_t records;  // written before the trap
    const char* trap;
  };
  const Case cases[] = {
      {"square overflows: wave 2, second level", 0.0, 1.0e200, 2 * (2 + lm * 3), 2 * lm + 2 * 2 + 1,
       "floating-point overflow"},
      {"infinite step", 0.0, HUGE_VAL, 2 * (2 + lm * 3), 2 * lm,
       "invalid floating-point operation"},
      // The top level of a range of the largest real decodes to an
      // overflow, here only at a wave-0 imaginary part, which is cleared
      // after it is decoded; every other value is 0.
      {"decoding overflows", 0.0, std::numeric_limits<double>::max(), 2 * lm * 3 + 1, 2 * lm,
       "floating-point overflow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Record> in;
    std::vector<double> values;
    for (int s = 0; s < 2; ++s) {
      in.push_back(four(lm, nlat, 100, field(lm, nlat, s, 0)));
      std::vector<std::uint32_t> levels(2 * lm * nlat, 0);
      double xmin = 0.0, xmax = 1.0;
      if (s == 1) {
        xmin = c.xmin;
        xmax = c.xmax;
        levels[c.top] = 2147483647u;
      }
      in.push_back(packed_four(lm, nlat, 200, "TEMP", xmin, xmax, levels, values));
    }
    input(in);
    const ChildResult r = run({"in", "out"});
    EXPECT_ENDED_ERR(r, 136, echo(),
                     "Floating-point trap: " + std::string(c.trap) + "; the run is ended.\n");
    EXPECT_EQ(output().size(), c.records);
  }
}

// How the level scan and the end of the input shape the sets.
TEST_F(WavampTest, SetsLevelsAndEnds) {
  struct Case {
    const char* what;
    std::vector<std::int64_t> levels;  // levels of the records, in file order
    bool labl_first;                   // a "LABL" record before the first field
    std::int64_t lm;
    std::int64_t records;  // records expected out
    std::int64_t count;
  };
  const Case cases[] = {
      {"incomplete last set dropped", {1000, 850, 500, 1000, 850}, false, 2, 6, 2},
      {"first level repeats at once", {700, 700, 700}, false, 2, 6, 6},
      {"leading LABL passed over", {10, 20, 10, 20}, true, 1, 4, 2},
      {"no waves: nothing written", {10, 20, 10, 20}, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Record> in;
    if (c.labl_first) {
      Record labl{"LABL", 0, "TEXT", 0, 10, 1, 0, 1, {}};
      for (int i = 0; i < 10; ++i) labl.data.push_back(recordbytes::charword("ABCD"));
      in.push_back(labl);
    }
    int l = 0;
    for (std::int64_t level : c.levels) in.push_back(four(c.lm, 3, level, field(c.lm, 3, 0, l++)));
    input(in);
    const ChildResult r = run({"in", "out"});
    EXPECT_EQ(r.out, echo() + count_line(c.count) + status_line("WAVAMP", 0));
    EXPECT_EQ(static_cast<std::int64_t>(output().size()), c.records);
  }
}

// Dimensions that put nothing into g or f beyond their room are read like
// any others: the run ends normally, with no cross-section. (A negative
// dimension is refused: WavampTest.Refusals.)
TEST_F(WavampTest, DimensionsThatNeedNoRoom) {
  Record grid{"GRID", 0, "TEMP", 2, 1, 1, 0, 1, {recordbytes::bits(1.0)}};
  struct Case {
    const char* what;
    std::vector<Record> in;
  };
  const Case cases[] = {
      {"200 latitudes, the first set never complete",
       {four(1, 200, 1, std::vector<double>(400, 1.0)), grid}},
      {"no waves", {four(0, 5, 1, {}), four(0, 5, 1, {})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input(c.in);
    const ChildResult r = run({"in", "out"});
    EXPECT_ENDED(r, 0, echo() + count_line(0) + status_line("WAVAMP", 0));
    EXPECT_EQ(output().size(), 0u);
  }
}

// The output density comes from the first set: 0 stays 0, 1 stays 1, 2 and
// above give 2; the values of a density-2 record lie within half a step.
TEST_F(WavampTest, OutputDensityFollowsTheInput) {
  const std::int64_t lm = 2, nlat = 5;
  for (const std::int64_t npack : {0, 1, 2, 4}) {
    SCOPED_TRACE(npack);
    auto c = field(lm, nlat, 0, 0);
    Record rec = four(lm, nlat, 100, c, "TEMP", npack);
    if (npack >= 2) {
      // A packed input made by hand: 32-bit fields (density 2 and 4 both
      // read as quantized data); levels chosen, values decoded as the
      // format says, the wave-0 imaginary parts cleared.
      const std::int64_t nbits = 64 / npack;
      const int per_half = static_cast<int>(32 / nbits);
      const std::uint64_t top = (std::uint64_t{1} << std::min<std::int64_t>(nbits, 31)) - 1;
      rec.data = {recordbytes::bits(-2.0), recordbytes::bits(3.0)};
      std::vector<std::uint64_t> levels;
      for (std::size_t i = 0; i < c.size(); ++i) levels.push_back((i * 7919) % (top + 1));
      const int per_word = 2 * per_half;
      for (std::size_t w = 0; w * per_word < levels.size(); ++w) {
        std::uint64_t word = 0;
        for (int p = 0; p < per_word && w * per_word + p < levels.size(); ++p) {
          const int half = p < per_half ? 1 : 0, q = p % per_half;
          word |= levels[w * per_word + p] << (32 * half + (per_half - 1 - q) * nbits);
        }
        rec.data.push_back(word);
      }
      const double scal = 5.0 / static_cast<double>(top);
      for (std::size_t i = 0; i < c.size(); ++i) {
        double x = -2.0 + static_cast<double>(levels[i]) * scal;
        if (std::fabs(x - 3.0) < scal * 0.5) x = 3.0;
        c[i] = x;
      }
      for (std::int64_t j = 0; j < nlat; ++j) c[2 * lm * j + 1] = 0.0;
    }
    input({rec});
    const ChildResult r = run({"in", "out"});
    EXPECT_EQ(r.out, echo() + count_line(lm) + status_line("WAVAMP", 0)) << r.err;
    const auto out = output();
    ASSERT_EQ(out.size(), 2u);
    for (std::int64_t m = 0; m < lm; ++m) {
      const Record& o = out[m];
      EXPECT_EQ(o.npack, std::min<std::int64_t>(npack, 2));
      const auto want = expected(c, lm, nlat, m, m == 0);
      const auto got = recordbytes::values(o, nlat);
      if (npack <= 1) {
        ASSERT_EQ(o.data.size(), static_cast<std::size_t>(nlat));
        for (std::int64_t j = 0; j < nlat; ++j) EXPECT_EQ(o.data[j], recordbytes::bits(want[j]));
      } else {
        ASSERT_EQ(o.data.size(), 2u + (nlat + 1) / 2);
        const double lo = *std::min_element(want.begin(), want.end());
        const double hi = *std::max_element(want.begin(), want.end());
        EXPECT_EQ(recordbytes::real(o.data[0]), lo);
        EXPECT_EQ(recordbytes::real(o.data[1]), hi);
        const double half_step = (hi - lo) / 2147483647.0 / 2;
        for (std::int64_t j = 0; j < nlat; ++j) EXPECT_NEAR(got[j], want[j], half_step * 1.01);
      }
    }
  }
}

// The listing appended to a file named third; big-endian files through the
// byte-order setting give the same records.
TEST_F(WavampTest, ListingFileAndBigEndian) {
  const auto c = field(2, 3, 0, 0);
  testsupport::write_file(dir_.file("list"), "earlier\n");
  input({four(2, 3, 500, c)});
  ChildResult r = run({"in", "out", "list"});
  EXPECT_ENDED(r, 0, testing::_);
  EXPECT_EQ(
      testsupport::read_file(dir_.file("list")),
      "earlier\n ** wavamp(in,out,output=list) **\n" + count_line(2) + status_line("WAVAMP", 0));
  EXPECT_EQ(r.out, "");
  const std::string native = testsupport::read_file(dir_.file("out"));

  input({four(2, 3, 500, c)}, /*big=*/true);
  r = run({"in", "out"}, "GFORTRAN_CONVERT_UNIT=big_endian");
  EXPECT_EQ(r.out, echo() + count_line(2) + status_line("WAVAMP", 0)) << r.err;
  const auto big = output(/*big=*/true);
  const auto little = recordbytes::decode(native, false);
  ASSERT_EQ(big.size(), 2u);
  ASSERT_EQ(little.size(), 2u);
  for (std::size_t k = 0; k < 2; ++k) {
    EXPECT_EQ(big[k].kind, "ZONL");
    EXPECT_EQ(big[k].data, little[k].data);
  }
  EXPECT_NE(testsupport::read_file(dir_.file("out")), native);
}

// A square that overflows ends the run by the floating-point trap at the
// record whose amplitude it is, after every record before it, even where
// the real part would have been taken (the first wave, "FCOV"); a trap
// before the first write leaves an earlier output as it was.
TEST_F(WavampTest, OverflowEndsTheRunAtItsRecord) {
  struct Case {
    const char* what;
    std::string name;
    std::int64_t wave, level;                  // of the offending coefficient, from 0
    std::size_t records;                       // whole records written before the trap
    std::uint64_t bits = 0x6974E718D7D7625Au;  // 1.0e200, whose square overflows
  };
  const Case cases[] = {
      {"third wave, second level", "TEMP", 2, 1, 5},
      {"first wave, first level", "TEMP", 0, 0, 0},
      {"a field whose real parts are taken", "FCOV", 4, 0, 8},
      {"a wave beyond the first eight", "TEMP", 9, 1, 19},
      {"a signalling NaN", "TEMP", 3, 0, 6, 0x7FF0000000000001u},
  };
  const std::int64_t lm = 10, nlat = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Record> in;
    for (int l = 0; l < 2; ++l) {
      auto v = field(lm, nlat, 0, l);
      if (l == c.level) v[2 * (c.wave + lm * 1) + 1] = recordbytes::real(c.bits);  // latitude 1
      in.push_back(four(lm, nlat, 100 * (l + 1), v, c.name));
    }
    input(in);
    earlier_output();
    const ChildResult r = run({"in", "out"});
    EXPECT_ENDED(r, 136, testing::_);
    if (c.records == 0) expect_earlier_output();
    EXPECT_EQ(records_out(), c.records);
  }
}

// An instruction-set setting that is not known ends the run before any
// file is bound: one line on the standard error stream, nothing listed,
// no output file. An empty one chooses by the processor.
TEST_F(WavampTest, InstructionSetSetting) {
  input({four(2, 3, 5, field(2, 3, 0, 0))});
  const ChildResult bad = run({"in", "out"}, "WAVAMP_ISA=sse2");
  EXPECT_ENDED_ERR(bad, 2, "",
                   "UNITIO: the instruction-set setting WAVAMP_ISA=\"sse2\" is not known; "
                   "expected baseline or avx2, or unset or empty to choose by the processor\n");
  EXPECT_FALSE(testsupport::file_exists(dir_.file("out")));

  const ChildResult empty = run({"in", "out"}, "WAVAMP_ISA=");
  EXPECT_ENDED(empty, 0, ::testing::_);
  EXPECT_EQ(output().size(), 2u);
}

// More than 99,999 cross-sections print as five asterisks.
TEST_F(WavampTest, CountBeyondFiveColumns) {
  const std::int64_t lm = 1000;
  std::vector<Record> in;
  for (int s = 0; s < 101; ++s) in.push_back(four(lm, 1, 10, std::vector<double>(2 * lm, 1.5)));
  input(in);
  const ChildResult r = run({"in", "out"});
  EXPECT_EQ(r.out, echo() + count_line(101000) + status_line("WAVAMP", 0));
  EXPECT_EQ(count_line(101000), "0*****  CROSS-SECTION(S) MADE\n");
}

// Input the work storage cannot hold, an input with no levels or too many,
// one that does not hold Fourier coefficients, and sets that are not what
// their labels say: one line naming the record and the limit or what was
// expected (in the listing, or for the input as a whole on the standard
// error stream), the star status line, status 134, and every record of the
// complete sets before written whole; a run refused before its first write
// leaves an earlier output as it was.
TEST_F(WavampTest, Refusals) {
  auto label = [](const std::string& kind, std::int64_t level, std::int64_t d1, std::int64_t d2,
                  std::int64_t npack, const std::string& name = "TEMP") {
    auto num = [](std::int64_t v, std::size_t w) {
      std::string s = std::to_string(v);
      return s.size() > w ? std::string(w, '*') : std::string(w - s.size(), ' ') + s;
    };
    return kind + num(0, 10) + "  " + name + num(level, 6) + num(d1, 6) + num(d2, 6) + num(0, 6) +
           num(npack, 6);
  };
  struct Case {
    const char* what;
    std::vector<Record> in;
    std::string line;  // the program's own listing line, "" for none
    std::int64_t code;
    std::size_t records;   // whole records out before the end
    std::string err = "";  // its line on the standard error stream, "" for none
  };
  std::vector<Record> levels101;
  for (int l = 0; l < 101; ++l) levels101.push_back(four(1, 1, l, {1.0, 2.0}));
  Record wide = four(1, 194, 5, std::vector<double>(2 * 194, 1.0));
  // 201,600 complex values a level, which density 32 holds in 12,602 words;
  // the level scan reads labels only, so the data can stay empty here.
  Record packed_big = four(3200, 63, 5, {}, "TEMP", 32);
  std::vector<Record> big_set{packed_big, packed_big, packed_big, packed_big};
  for (int l = 0; l < 4; ++l) big_set[l].level = l;
  Record negative = four(-2, 3, 5, {});
  // Sets of levels 300 200 100 whose second set is not one.
  auto sets = [](std::vector<std::int64_t> levels, std::size_t renamed = 99) {
    std::vector<Record> in;
    for (std::size_t k = 0; k < levels.size(); ++k) {
      in.push_back(four(2, 3, levels[k], field(2, 3, 0, 0), k == renamed ? "GEOP" : "TEMP"));
    }
    return in;
  };
  Record labl{
      "LABL", 0, "TEXT", 0, 10, 1, 0, 1, std::vector<std::uint64_t>(10, 0x2020202020202020u)};
  Record zonl{"ZONL", 0, "TEMP", 5, 3, 1, 0, 1, std::vector<std::uint64_t>(3, 0)};
  const Case cases[] = {
      {"no level at all", {}, "", -1, 0, "WAVAMP: \"in\" holds no data record\n"},
      {"101 levels", levels101, "", -1, 0,
       "WAVAMP: the first field of \"in\" has 101 levels, room for 100\n"},
      {"negative dimension",
       {negative},
       "0" + label("FOUR", 5, -2, 3, 1) + "  WAVAMP: NEGATIVE DIMENSION",
       -2,
       0},
      {"both dimensions negative (12 values, as the label check takes them)",
       {four(-2, -3, 5, std::vector<double>(12, 2.0)),
        four(-2, -3, 5, std::vector<double>(12, 3.0))},
       "0" + label("FOUR", 5, -2, -3, 1) + "  WAVAMP: NEGATIVE DIMENSION",
       -2,
       0},
      {"no waves and a negative latitude count",
       {four(0, -5, 5, {}), four(0, -5, 5, {})},
       "0" + label("FOUR", 5, 0, -5, 1) + "  WAVAMP: NEGATIVE DIMENSION",
       -2,
       0},
      {"194 latitudes",
       {wide},
       "0" + label("FOUR", 5, 1, 194, 1) + "  WAVAMP: 194 LATITUDES, ROOM FOR 193",
       -3,
       0},
      {"a set beyond f", big_set,
       "0" + label("FOUR", 0, 3200, 63, 32) +
           "  WAVAMP: 4 LEVELS OF 3200 x 63 VALUES, ROOM FOR 633600",
       -4, 0},
      {"a smaller record in the second set",
       {four(2, 3, 5, field(2, 3, 0, 0)), four(2, 2, 5, field(2, 2, 0, 0))},
       "0" + label("FOUR", 5, 2, 2, 1) +
           "  WAVAMP: DIMENSIONS DIFFER FROM 2 x 3 OF THE FIRST RECORD",
       -5,
       2},
      {"the output of a run given as the input",
       {labl, zonl},
       "",
       -6,
       0,
       "WAVAMP: the first data record of \"in\" (record 2) is a \"ZONL\" record, not \"FOUR\"\n"},
      {"a level missing", sets({300, 200, 100, 300, 100, 300, 200, 100}),
       "0" + label("FOUR", 100, 2, 3, 1) + "  WAVAMP: RECORD 2 OF A SET MUST BE AT LEVEL 200", -7,
       6},
      {"the levels in another order", sets({300, 200, 100, 300, 100, 200}),
       "0" + label("FOUR", 100, 2, 3, 1) + "  WAVAMP: RECORD 2 OF A SET MUST BE AT LEVEL 200", -7,
       6},
      {"the field changing inside a set", sets({300, 200, 100, 300, 200, 100}, 4),
       "0" + label("FOUR", 200, 2, 3, 1, "GEOP") +
           "  WAVAMP: RECORD 2 OF A SET MUST BE NAMED TEMP, AS ITS FIRST RECORD IS",
       -7, 6},
      {"a larger record in the second set",
       {four(2, 3, 5, field(2, 3, 0, 0)), four(3, 3, 5, field(3, 3, 0, 0))},
       "0" + label("FOUR", 5, 3, 3, 1) +
           "  WAVAMP: DIMENSIONS DIFFER FROM 2 x 3 OF THE FIRST RECORD",
       -5,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    input(c.in);
    earlier_output();
    const ChildResult r = run({"in", "out"});
    EXPECT_ENDED_ERR(r, 134,
                     echo() + (c.line.empty() ? "" : c.line + "\n") + status_line("WAVAMP", c.code),
                     c.err);
    if (c.records == 0) expect_earlier_output();
    EXPECT_EQ(records_out(), c.records);
  }
}

// A density of -2^63, whose magnitude does not fit 64 bits: refused by the
// label check as any density beyond 32 (the ASan + UBSan build shows that
// nothing on the way negates it).
TEST_F(WavampTest, DensityOfMinusTwoToThe63) {
  Record r = four(2, 3, 5, field(2, 3, 0, 0));
  r.npack = std::numeric_limits<std::int64_t>::min();
  input({r});
  const ChildResult res = run({"in", "out"});
  EXPECT_ENDED(
      res, 134,
      echo() + " FOUR         0  TEMP     5     2     3     0******\n" + status_line("LBLCHK", -1));
  EXPECT_EQ(output().size(), 0u);
}

}  // namespace
