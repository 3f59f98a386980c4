// The record format and the label: the density table, the kind words,
// record lengths against data-section layouts, setlab, the two label lines
// and the end of a run on a record.
#include "recformat/label.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "child.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"

namespace {

using Label = std::array<std::int64_t, 8>;

// Character words written out as their values on this little-endian host,
// so that the tests do not depend on nc4to8 having run: lblchk has to set
// up the machine model itself when it is the first to need it.
constexpr std::int64_t kFour = 0x2020202052554F46;  // "FOUR"
constexpr std::int64_t kSpec = 0x2020202043455053;  // "SPEC"
constexpr std::int64_t kLabl = 0x202020204C42414C;  // "LABL"
constexpr std::int64_t kChar = 0x2020202052414843;  // "CHAR"
constexpr std::int64_t kZonl = 0x202020204C4E4F5A;  // "ZONL"
constexpr std::int64_t kTemp = 0x20202020504D4554;  // "TEMP"

using testsupport::status_line;

TEST(Density, TableOfAllDensities) {
  struct Case {
    std::int64_t lo, hi;  // densities of the row
    std::int64_t nbits, npack32, npack64;
  };
  const Case cases[] = {
      {0, 1, 64, 0, 1},    {2, 2, 32, 1, 2},    {3, 3, 21, 1, 2},   {4, 4, 16, 2, 4},
      {5, 5, 12, 2, 4},    {6, 6, 10, 3, 6},    {7, 7, 9, 3, 6},    {8, 8, 8, 4, 8},
      {9, 9, 7, 4, 8},     {10, 10, 6, 5, 10},  {11, 12, 5, 6, 12}, {13, 16, 4, 8, 16},
      {17, 21, 3, 10, 20}, {22, 32, 2, 16, 32},
  };
  for (const Case& c : cases) {
    for (std::int64_t npack = c.lo; npack <= c.hi; ++npack) {
      for (std::int64_t signed_npack : {npack, -npack}) {
        SCOPED_TRACE(testing::Message() << "npack " << signed_npack);
        const recformat::Density d = recformat::density(signed_npack);
        EXPECT_EQ(d.nbits, c.nbits);
        EXPECT_EQ(d.npack32, c.npack32);
        EXPECT_EQ(d.npack64, c.npack64);
      }
    }
  }
}

// The packed words of n values, ceil(n / npack64), by shift for the
// densities whose npack64 is a power of 2 and by division for the others;
// counts below 1 (from damaged labels) round toward zero, as the division
// does.
TEST(Density, PackedWords) {
  struct Case {
    std::int64_t npack, n, words;
  };
  const Case cases[] = {
      {1, 5, 5},
      {2, 0, 0},
      {2, 1, 1},
      {2, 192, 96},
      {2, 193, 97},
      {-4, 17, 5},
      {4, 16, 4},
      {32, 33, 2},
      {32, 31, 1},
      {6, 13, 3},
      {6, 12, 2},
      {17, 41, 3},
      {17, 40, 2},
      {2, -1, 0},
      {2, -5, -2},
      {4, -8, -2},
      {6, -7, -1},
      {2, INT64_MAX, INT64_MAX / 2 + 1},
      {2, INT64_MIN, INT64_MIN / 2},
      {6, INT64_MAX, INT64_MAX / 6 + 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "npack " << c.npack << ", " << c.n << " values");
    EXPECT_EQ(recformat::packed_words(c.n, recformat::density(c.npack)), c.words);
  }
}

TEST(Lblchk, LengthsAndValueCounts) {
  struct Case {
    const char* what;
    Label label;  // kind, nstep, name, level, dim1, dim2, extra, npack
    std::int64_t len, nwds, npack;
  };
  const Case cases[] = {
      // ceil(193 / 2) + 10; one value fewer fills the last word exactly.
      {"ZONL 193 at density 2", {kZonl, 1, kTemp, 500, 193, 1, 0, 2}, 107, 193, 2},
      {"ZONL 192 at density 2", {kZonl, 1, kTemp, 500, 192, 1, 0, 2}, 106, 192, 2},
      {"density -2 as 2", {kZonl, 1, kTemp, 500, 193, 1, 0, -2}, 107, 193, 2},
      {"FOUR 64x96 at density 1", {kFour, 0, kTemp, 500, 64, 96, 0, 1}, 12296, 12288, 1},
      {"FOUR 3x2 at density 2", {kFour, 0, kTemp, 500, 3, 2, 0, 2}, 16, 12, 2},
      // ceil(19 / 4) + 11: the first value is kept apart.
      {"SPEC 10x1 at density 4", {kSpec, 0, kTemp, 1, 10, 1, 0, 4}, 16, 20, 4},
      {"SPEC 1x1 at density 2", {kSpec, 0, kTemp, 1, 1, 1, 0, 2}, 12, 2, 2},
      {"SPEC 0x0 at density 2", {kSpec, 0, kTemp, 1, 0, 0, 0, 2}, 11, 0, 2},
      {"SPEC 3x1 at density 0", {kSpec, 0, kTemp, 1, 3, 1, 0, 0}, 14, 6, 0},
      // LABL has 10 values whatever its dimensions say.
      {"LABL 5x7 at density 1", {kLabl, 0, kTemp, 0, 5, 7, 0, 1}, 18, 10, 1},
      {"LABL 0x0 at density 0", {kLabl, 0, kTemp, 0, 0, 0, 0, 0}, 18, 10, 0},
      {"LABL 1x1 at density 2", {kLabl, 0, kTemp, 0, 1, 1, 0, 2}, 15, 10, 2},
      {"CHAR 3x2 at density 0", {kChar, 0, kTemp, 0, 3, 2, 0, 0}, 14, 6, 0},
      {"CHAR 3x2 at density 1", {kChar, 0, kTemp, 0, 3, 2, 0, -1}, 14, 6, 1},
      {"ZONL 5 at density 0", {kZonl, 0, kTemp, 0, 5, 1, 0, 0}, 13, 5, 0},
      // 21 bits: two values a word, like density 2.
      {"ZONL 5 at density 3", {kZonl, 0, kTemp, 0, 5, 1, 0, 3}, 13, 5, 3},
      {"ZONL 5 at density 5", {kZonl, 0, kTemp, 0, 5, 1, 0, 5}, 12, 5, 5},
      {"ZONL 0 at density 4", {kZonl, 0, kTemp, 0, 0, 7, 0, 4}, 10, 0, 4},
      // A damaged label: -5 values, -5 / 2 rounded toward zero.
      {"ZONL -5 at density 2", {kZonl, 0, kTemp, 0, -5, 1, 0, 2}, 8, -5, 2},
      {"ZONL 13 at density 6", {kZonl, 0, kTemp, 0, 13, 1, 0, 6}, 13, 13, 6},
      // The densest layout: 2 bits a value, 32 values a word.
      {"ZONL 33 at density 32", {kZonl, 0, kTemp, 0, 33, 1, 0, 32}, 12, 33, 32},
      {"ZONL 32 at density -32", {kZonl, 0, kTemp, 0, 32, 1, 0, -32}, 11, 32, 32},
      // Only the whole word "FOUR" doubles: not its four characters without
      // the blanks, nor the same letters in lower case.
      {"FOUR without blanks", {0x52554F46, 0, kTemp, 0, 3, 2, 0, 1}, 14, 6, 1},
      {"four in lower case", {0x2020202072756F66, 0, kTemp, 0, 3, 2, 0, 1}, 14, 6, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::int64_t len = -7, nwds = -7, npack = -7;
    lblchk(len, nwds, npack, c.label);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(nwds, c.nwds);
    EXPECT_EQ(npack, c.npack);
  }
  EXPECT_EQ(machtyp.machine, 1);
  EXPECT_EQ(machtyp.intsize, 1);
}

// A density outside 0 to 32 prints the label line, then the run ends with
// the LBLCHK status line and an abort.
TEST(Lblchk, UnusableDensityEndsTheRun) {
  struct Case {
    std::int64_t npack;
    std::string label_line;
  };
  const Case cases[] = {
      {33, " FOUR        12  TEMP   500    64    96     0    33"},
      {-33, " FOUR        12  TEMP   500    64    96     0   -33"},
      {1000000, " FOUR        12  TEMP   500    64    96     0******"},
      {INT64_MIN, " FOUR        12  TEMP   500    64    96     0******"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "npack " << c.npack);
    ASSERT_EQ(c.label_line.size(), 51u);
    const Label label{kFour, 12, kTemp, 500, 64, 96, 0, c.npack};
    EXPECT_CHILD(134, c.label_line + "\n" + status_line("LBLCHK", -1), [&label] {
      std::int64_t len = 0, nwds = 0, npack = 0;
      lblchk(len, nwds, npack, label);
    });
  }
}

TEST(Lblline, ColumnsAfterTheFirst) {
  struct Case {
    const char* what;
    Label label;
    std::string text;  // the 50 characters after column 1
  };
  const Case cases[] = {
      {"plain",
       {kZonl, 3, kTemp, 850, 193, 1, 0, 2},
       "ZONL         3  TEMP   850   193     1     0     2"},
      {"negative numbers",
       {kFour, -1, kTemp, -1, -99999, 0, -5, -2},
       "FOUR        -1  TEMP    -1-99999     0    -5    -2"},
      {"too wide",
       {kFour, 10000000000, kTemp, 1000000, 999999, 0, 0, 1},
       "FOUR**********  TEMP******999999     0     0     1"},
      // Only the first four bytes of a word are characters.
      {"other bytes",
       {0x4847464544434241, 0, 0x2020202020202020, 0, 0, 0, 0, 0},
       "ABCD         0           0     0     0     0     0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.text.size(), 50u);
    unitio::Line line;
    line.text("0");
    lblline(line, c.label);
    EXPECT_EQ(line.view(), "0" + c.text);
  }
}

TEST(Prtlab, SixtyThreeColumnLine) {
  struct Case {
    const char* what;
    Label label;
    std::string line;
  };
  const Case cases[] = {
      {"plain",
       {kFour, 12, kTemp, 500, 64, 96, 0, 1},
       " FOUR        12  TEMP       500      64      96       0       1"},
      {"negative and wide",
       {kSpec, -3, kLabl, -999999999, 123456789, -1, -1234567, -2},
       " SPEC        -3  LABL-999999999********      -1-1234567      -2"},
      {"widest",
       {kSpec, 0, kLabl, -1000000000, 99999999, -9999999, -10000000, 0},
       " SPEC         0  LABL**********99999999-9999999********       0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(c.line.size(), 63u);
    const Label label = c.label;
    EXPECT_CHILD(0, c.line + "\n", [&label] { prtlab(label); });
  }
}

// The kind words are worked out when compiling; the reader and the writer
// compare them with words that nc4to8 made, so they must be the same.
TEST(Format, CharWordsAreThoseOfNc4to8) {
  for (const char* name :
       {"FOUR", "SPEC", "LABL", "CHAR", "ZONL", "NEXT", "  -1", "    ", "AB", "ZONLX", ""}) {
    SCOPED_TRACE(testing::Message() << "'" << name << "'");
    EXPECT_EQ(recformat::char_word(name), nc4to8(name));
  }
  EXPECT_EQ(recformat::kFour, kFour);
  EXPECT_EQ(recformat::kSpec, kSpec);
  EXPECT_EQ(recformat::kLabl, kLabl);
  EXPECT_EQ(recformat::kChar, kChar);
}

TEST(Format, CharacterKinds) {
  struct Case {
    std::int64_t kind;
    bool chars;
  };
  const Case cases[] = {
      {kLabl, true},
      {kChar, true},
      {kFour, false},
      {kSpec, false},
      {kZonl, false},
      // Only the whole words: not the characters without their blanks, nor
      // lower case, nor the file form of the word.
      {0x4C42414C, false},
      {0x2020202072616863, false},
      {0x4C41424C20202020, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.kind);
    EXPECT_EQ(recformat::is_char_kind(c.kind), c.chars);
  }
}

// The writer writes the record length of lblchk less the label; the packer
// fills the data section of the layout. For every density and kind they
// must be the same number of words, or a record is cut or padded. The
// 32-bit word model counts two elements a file word in both, for the
// packed densities.
TEST(Format, RecordLengthIsLabelAndDataSection) {
  struct Kind {
    std::int64_t word;
    bool fixed;  // "LABL": always 10 values
  };
  const Kind kinds[] = {
      {kFour, false}, {kSpec, false}, {kZonl, false}, {kChar, false}, {kLabl, true}};
  for (std::int64_t machine : {1, 2}) {
    for (std::int64_t npack = machine == 1 ? 0 : 2; npack <= 32; ++npack) {
      for (const Kind& k : kinds) {
        for (std::int64_t nwds : {0, 1, 2, 3, 5, 31, 32, 33, 193, 12288}) {
          const std::int64_t n = k.fixed ? 10 : nwds;
          SCOPED_TRACE(testing::Message()
                       << "machine " << machine << ", npack " << npack << ", kind " << std::hex
                       << k.word << std::dec << ", " << n << " values");
          const recformat::DataLayout l = recformat::data_layout(k.word, n, npack, machine);
          EXPECT_EQ(recformat::record_length(k.word, n, npack, machine, machine),
                    recformat::label_record_words(machine) + l.words);
        }
      }
    }
  }
}

// Label line, tail, status line, in one listing; the exit status of the
// code.
TEST(Lblxit, LabelLineThenTheEnd) {
  const Label label{kFour, 12, kTemp, 500, 64, 96, 0, 2};
  struct Case {
    const char* what;
    std::string tail, name, column1;
    std::int64_t code;
    std::string out;
    int status;
  };
  const Case cases[] = {
      {"abnormal end", "  RECPUT - TOO BIG", "RECPUT", "0", -3,
       "0FOUR        12  TEMP   500    64    96     0     2  RECPUT - TOO BIG\n" +
           status_line("RECPUT", -3),
       134},
      {"blank first column, no tail", "", "LBLCHK", " ", -1,
       " FOUR        12  TEMP   500    64    96     0     2\n" + status_line("LBLCHK", -1), 134},
      {"normal end", "  DONE", "WAVAMP", "0", 0,
       "0FOUR        12  TEMP   500    64    96     0     2  DONE\n" + status_line("WAVAMP", 0), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_CHILD(c.status, c.out, [&] { lblxit(label, c.tail, c.name, c.code, c.column1); });
  }
}

class Setlab : public testing::Test {
 protected:
  const Label original_{kFour, 12, kTemp, 500, 64, 96, 7, 2};
  Label label_ = original_;
};

TEST_F(Setlab, MinusOneLeavesAWordAlone) {
  struct Case {
    const char* what;
    Label args;
    Label expected;
  };
  const Case cases[] = {
      {"all -1", {-1, -1, -1, -1, -1, -1, -1, -1}, original_},
      {"all set", {kZonl, 1, kTemp, 850, 193, 1, 0, 4}, {kZonl, 1, kTemp, 850, 193, 1, 0, 4}},
      {"some set", {kZonl, -1, -1, 0, -1, 1, -2, -1}, {kZonl, 12, kTemp, 0, 64, 1, -2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    label_ = original_;
    const Label& a = c.args;
    setlab(label_, a[0], a[1], a[2], a[3], a[4], a[5], a[6], a[7]);
    EXPECT_EQ(label_, c.expected);
  }
}

TEST_F(Setlab, DataSectionIsNotTouched) {
  std::array<std::int64_t, 11> ibuf{};
  std::copy(original_.begin(), original_.end(), ibuf.begin());
  ibuf[8] = 111;
  ibuf[9] = 222;
  ibuf[10] = 333;
  setlab(ibuf, 0, 0, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(ibuf, (std::array<std::int64_t, 11>{0, 0, 0, 0, 0, 0, 0, 0, 111, 222, 333}));
}

}  // namespace
