// The record reader on hand-made files: recget's selectors and buffer
// limit, fbuffin's status codes, sizes and two-step protocol, filev's level
// scan, the level correction of both word models, and the ends of the run.
#include "recio/reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio.h"
#include "recformat/format.h"
#include "record_files.h"

namespace {

using namespace rectest;
using testsupport::status_line;

struct Rec {
  Label label;
  std::vector<std::int64_t> data;
};

std::string file_of(const std::vector<Rec>& recs, Order o = Order::native) {
  std::string bytes;
  for (const Rec& r : recs) bytes += record(o, r.label, r.data);
  return bytes;
}

// The first words of ibuf, to compare with a record's ibuf_of.
std::vector<std::int64_t> head(const std::vector<std::int64_t>& ibuf, std::size_t n) {
  return {ibuf.begin(), ibuf.begin() + static_cast<std::ptrdiff_t>(n)};
}

// `w` filled up to n words with the buffer's initial -77.
std::vector<std::int64_t> padded(std::vector<std::int64_t> w, std::size_t n) {
  w.resize(n, -77);
  return w;
}

// A data record whose trailing length field differs from the leading one.
std::string damaged_record() {
  std::string d = number_record(Order::native, {1});
  d[d.size() - 4] = 7;
  return d;
}

const std::string kEndWarning = "WARNING: UNEXPECTED END OF FILE\n";
const std::string kErrorWarning = "WARNING: ERROR OCCURRED DURING READ\n";

using Reader = RecordTest;

// A small file of mixed kinds for the selectors.
std::vector<Rec> mixed_file() {
  return {
      {{"LABL", "INFO", 0, 0, 1, 1, 0, 1}, pattern(10, 0)},
      {{"FOUR", "TEMP", 10, 1000, 1, 1, 0, 1}, pattern(2, 1)},
      {{"ZONL", "TEMP", 10, 850, 2, 1, 0, 1}, pattern(2, 2)},
      {{"FOUR", "TEMP", 10, 850, 1, 1, 0, 1}, pattern(2, 3)},
      {{"FOUR", "VORT", 20, 850, 1, 1, 0, 1}, pattern(2, 4)},
      {{"FOUR", "TEMP", 20, 500, 1, 1, 0, 1}, pattern(2, 5)},
  };
}

TEST_F(Reader, RecgetSelectorsAndWildcards) {
  const std::vector<Rec> recs = mixed_file();
  open_bytes("mixed", file_of(recs));
  struct Case {
    const char* what;
    std::int64_t kind, nstep, name, level;
    int found;  // index of the record, -1 for none
  };
  const std::int64_t four = cw("FOUR"), zonl = cw("ZONL"), temp = cw("TEMP"), vort = cw("VORT");
  const Case cases[] = {
      {"any FOUR", four, -1, -1, -1, 1},
      {"NEXT", -1, -1, cw("NEXT"), -1, 0},
      {"name 0", -1, -1, 0, -1, 0},
      {"NEXT ignores step and level", -1, 999, cw("NEXT"), 999, 0},
      {"NEXT keeps the kind", zonl, 999, cw("NEXT"), 999, 2},
      {"name \"  -1\" is a wildcard", four, -1, cw("  -1"), 850, 3},
      {"step", four, 20, -1, -1, 4},
      {"step and name", four, 20, temp, -1, 5},
      {"name and level", four, -1, temp, 500, 5},
      {"name of any kind", -1, -1, vort, -1, 4},
      {"step and level of any kind", -1, 10, -1, 850, 2},
      {"no such step for a name", four, 10, vort, -1, -1},
      {"no such kind", cw("SPEC"), -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::int64_t> ibuf(18, -77);
    bool ok = false;
    recget(-1, c.kind, c.nstep, c.name, c.level, ibuf, 10, ok);
    EXPECT_EQ(ok, c.found >= 0);
    if (c.found >= 0) {
      const Rec& r = recs[static_cast<std::size_t>(c.found)];
      EXPECT_EQ(head(ibuf, 8 + r.data.size()), ibuf_of(r.label, r.data));
    }
  }
  EXPECT_EQ(listing(), "");
}

// recget moves forward from where the last read stopped, passing over the
// other kinds without reading their data into the buffer (it is too small
// for the "LABL" record), ends silently and rewinds only when asked.
TEST_F(Reader, RecgetMovesForwardAndRewindsOnRequest) {
  const std::vector<Rec> recs = mixed_file();
  open_bytes("mixed", file_of(recs));
  std::vector<std::int64_t> ibuf(10, -77);
  bool ok = false;
  for (int want : {1, 3, 4, 5}) {
    SCOPED_TRACE(want);
    recget(1, cw("FOUR"), -1, -1, -1, ibuf, 2, ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ibuf, ibuf_of(recs[want].label, recs[want].data));
  }
  recget(1, cw("FOUR"), -1, -1, -1, ibuf, 2, ok);
  EXPECT_FALSE(ok);
  recget(1, -1, -1, cw("NEXT"), -1, ibuf, 2, ok);
  EXPECT_FALSE(ok);
  recget(-1, cw("FOUR"), -1, -1, -1, ibuf, 2, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ibuf, ibuf_of(recs[1].label, recs[1].data));
  EXPECT_EQ(listing(), "");
}

TEST_F(Reader, RecgetEndsAndErrorsAreSilent) {
  const Label zonl{"ZONL", "TEMP", 1, 500, 2, 1, 0, 1};
  const Label four{"FOUR", "TEMP", 1, 500, 1, 1, 0, 1};
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty file", ""},
      {"end after the matching label", label_record(Order::native, zonl)},
      {"end after a label passed over", label_record(Order::native, four)},
      {"data record shorter than its label says",
       label_record(Order::native, zonl) + number_record(Order::native, {1})},
      {"damaged data record passed over", label_record(Order::native, four) + damaged_record()},
      {"damaged label record", number_record(Order::native, {1, 2, 3, 4})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_bytes("f", c.bytes);
    std::vector<std::int64_t> ibuf(10, -77);
    bool ok = true;
    recget(1, cw("ZONL"), -1, -1, -1, ibuf, 2, ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(listing(), "");
  }
}

// A record of exactly maxpk data words is read; one word more ends the run
// after the buffer line, and so does one more than the buffer holds when
// maxpk claims more.
TEST_F(Reader, RecgetBufferLimit) {
  const Rec rec{{"ZONL", "TEMP", 10, 850, 5, 1, 0, 1}, pattern(5, 9)};
  open_bytes("f", file_of({rec}));
  std::vector<std::int64_t> ibuf(13, -77);
  bool ok = false;
  recget(1, -1, -1, -1, -1, ibuf, 5, ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(ibuf, ibuf_of(rec.label, rec.data));

  struct Case {
    std::size_t size;
    std::int64_t maxpk;
    std::string line;
  };
  const Case cases[] = {
      {13, 4, "0ZONL        10  TEMP   850     5     1     0     1      BUFFER IS TOO SMALL     4"},
      {12, 1000,
       "0ZONL        10  TEMP   850     5     1     0     1      BUFFER IS TOO SMALL  1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxpk);
    ASSERT_EQ(c.line.size(), 82u);
    const std::string p = path("f");
    EXPECT_CHILD(134, c.line + "\n" + status_line("RECGET", -1), [&] {
      unitio::open_unit(1, p, unitio::Form::binary);
      std::vector<std::int64_t> small(c.size, 0);
      bool found = false;
      recget(1, -1, -1, -1, -1, small, c.maxpk, found);
    });
  }
}

// A level above 2**31 - 1 is one that the 32-bit word model wrote negative;
// in both models it reads as level - 2**32. In the 32-bit model the label
// comes from halves 1, 4, 5, 8, 10, 12, 14 and 16, kind and name reversed 4
// bytes, and the halves of reals are exchanged back.
TEST_F(Reader, LevelCorrectionAndWordModels) {
  constexpr std::int64_t B = 0x2020202020202020;
  constexpr std::int64_t kZonlFile = 0x5A4F4E4C, kTempFile = 0x54454D50;  // "LNOZ", "PMET"
  constexpr std::int64_t kZonl32 = 0x4C4E4F5A, kTemp32 = 0x504D4554;      // "ZONL", "TEMP"
  struct Case {
    std::int64_t machine, intsize;
    std::int64_t file_level, level;
  };
  const Case cases[] = {
      {1, 1, 4294967295, -1},
      {1, 1, 4294967294, -2},
      {1, 1, 2147483648, -2147483648},
      {1, 1, 2147483647, 2147483647},
      {1, 1, -7, -7},
      {2, 2, 4294967295, -1},
      {2, 2, 500, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "machine " << c.machine << " level " << c.file_level);
    set_model(c.machine, c.intsize);
    std::string bytes;
    std::vector<std::int64_t> want;
    std::size_t size = 12;
    if (c.machine == 1) {
      const Label l{"ZONL", "TEMP", 3, c.file_level, 2, 1, 0, 1};
      bytes = record(Order::native, l, {11, 22});
      want = ibuf_of(l, {11, 22});
      want[recformat::kLevel] = c.level;
      size = 10;
    } else {
      bytes = number_record(Order::native, {kZonlFile, B, 0, 3, kTempFile, B, 0, c.file_level, 0, 2,
                                            0, 1, 0, 0, 0, 1}) +
              number_record(Order::native, {22, 11, 44, 33});
      want = {kZonl32, 3, kTemp32, c.level, 2, 1, 0, 1, 11, 22, 33, 44};
    }
    open_bytes("f", bytes);
    // The label record goes straight into the buffer: 16 halves need room.
    std::vector<std::int64_t> ibuf(c.machine == 1 ? size : 16, -77);
    bool ok = false;
    recget(1, want[recformat::kKind], -1, -1, c.level, ibuf, static_cast<std::int64_t>(size) - 8,
           ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(head(ibuf, size), want);

    unitio::rewind_unit(1);
    std::vector<std::int64_t> fb(size, -77);
    std::int64_t k = 0, len = 0;
    fbuffin(1, fb, static_cast<std::int64_t>(size), k, len);
    // imax counts the buffer, where a label of 16 halves takes 8 words.
    EXPECT_EQ(k, -2);
    EXPECT_EQ(len, static_cast<std::int64_t>(size));
    EXPECT_EQ(fb, want);
  }
}

// fbuffin with a buffer one word short, exact and one word long; a size
// beyond the array counts as the array's. A record read in part leaves the
// next record where it belongs.
TEST_F(Reader, FbuffinBufferSizes) {
  const Rec zonl{{"ZONL", "TEMP", 1, 500, 5, 1, 0, 1}, pattern(5, 1)};  // len 13
  const Rec labl{
      {"LABL", "INFO", 0, 0, 1, 1, 0, 1},
      {text_word("ABCDEFGH"), text_word("IJKLMNOP"), text_word("QRSTUVWX"), text_word("YZ012345"),
       text_word("6789abcd"), text_word("efghijkl"), text_word("mnopqrst"), text_word("uvwxyz  "),
       text_word("        "), text_word("the end!")}};  // len 18
  const Rec next{{"FOUR", "VORT", 2, 850, 1, 1, 0, 1}, pattern(2, 2)};
  auto warning = [](std::int64_t cap, std::int64_t len) {
    auto right = [](std::int64_t v) {
      const std::string s = std::to_string(v);
      return std::string(10 - s.size(), ' ') + s;
    };
    return "WARNING: SPECIFIED SIZE OF BUFFER ARRAY TOO SMALL\n         SIZE SPECIFIED:" +
           right(cap) + ", SIZE REQUIRED:" + right(len) + "\n";
  };
  struct Case {
    const char* what;
    Rec rec;
    std::size_t size;  // of the array
    std::int64_t imax;
    std::int64_t k, len;
    std::string out;
  };
  const Case cases[] = {
      {"one word short", zonl, 12, 12, 1, 12, warning(12, 13)},
      {"exact", zonl, 13, 13, -2, 13, ""},
      {"one word long", zonl, 14, 14, -1, 13, ""},
      {"size beyond the array", zonl, 12, 100, 1, 12, warning(12, 13)},
      {"negative size counts its magnitude", zonl, 14, 14, -1, 13, ""},
      {"character data read in part", labl, 17, 17, 1, 17, warning(17, 18)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_bytes("f", file_of({c.rec, next}));
    std::vector<std::int64_t> store(c.size + 2, -77);
    const std::span<std::int64_t> ibuf(store.data(), c.size);
    std::int64_t k = 0, len = 0;
    fbuffin(1, ibuf, c.imax, k, len);
    EXPECT_EQ(k, c.k);
    EXPECT_EQ(len, c.len);
    std::vector<std::int64_t> want = ibuf_of(c.rec.label, c.rec.data);
    want.resize(static_cast<std::size_t>(c.len));
    want.resize(store.size(), -77);
    EXPECT_EQ(store, want);
    EXPECT_EQ(listing(), c.out);

    std::vector<std::int64_t> ibuf2(10, -77);
    fbuffin(1, ibuf2, 10, k, len);
    EXPECT_EQ(k, -2);
    EXPECT_EQ(ibuf2, ibuf_of(next.label, next.data));
  }
}

// imax < 0 reads the label only: with iu > 0 the data record is skipped,
// with iu < 0 it is left for the following call with iu < 0 and imax > 0.
TEST_F(Reader, FbuffinLabelOnlyAndTwoSteps) {
  const Rec a{{"FOUR", "TEMP", 1, 1000, 1, 1, 0, 1}, pattern(2, 1)};
  const Rec b{{"FOUR", "TEMP", 1, 850, 1, 1, 0, 1}, pattern(2, 2)};
  open_bytes("f", file_of({a, b, a}));
  const std::vector<std::int64_t> want_a = ibuf_of(a.label, a.data);
  const std::vector<std::int64_t> want_b = ibuf_of(b.label, b.data);
  std::vector<std::int64_t> ibuf(10, -77);
  std::int64_t k = 0, len = -55;

  fbuffin(1, ibuf, -10, k, len);  // label of a, data skipped
  EXPECT_EQ(k, -2);
  EXPECT_EQ(len, -55);
  EXPECT_EQ(ibuf, padded(head(want_a, 8), 10));
  fbuffin(-1, ibuf, -10, k, len);  // label of b, data left unread
  EXPECT_EQ(k, -2);
  EXPECT_EQ(head(ibuf, 8), head(want_b, 8));
  fbuffin(-1, ibuf, 10, k, len);  // data of b
  EXPECT_EQ(k, -2);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(ibuf, want_b);
  fbuffin(1, ibuf, 10, k, len);  // then a again, whole
  EXPECT_EQ(k, -2);
  EXPECT_EQ(ibuf, want_a);
  fbuffin(1, ibuf, 10, k, len);
  EXPECT_EQ(k, 0);
  EXPECT_EQ(len, 0);
  EXPECT_EQ(ibuf, want_a);  // untouched at the end of the file
  EXPECT_EQ(listing(), "");
}

// fbuffin_data after a label read with iu < 0: the data read as fbuffin
// reads them, or passed over (imax 0, or a data record shorter than its
// label says: whole false, nothing said), the next label found where it
// is; a data record missing at the end of the file gives the outcome and
// the warning of fbuffin(iu, ibuf, -8), which passes over it.
TEST_F(Reader, FbuffinDataReadsOrPassesOver) {
  const Rec a{{"FOUR", "TEMP", 1, 1000, 1, 1, 0, 1}, pattern(2, 1)};
  const Rec b{{"FOUR", "TEMP", 1, 850, 1, 1, 0, 1}, pattern(2, 2)};
  const Rec short_data{{"FOUR", "TEMP", 1, 700, 1, 1, 0, 1}, pattern(1, 3)};
  const std::string bytes = file_of({a, short_data, b, a});
  open_bytes("f", bytes);
  std::vector<std::int64_t> ibuf(10, -77);
  std::int64_t k = 0, len = 0;
  bool whole = false;

  fbuffin(-1, ibuf, -10, k, len);
  fbuffin_data(-1, ibuf, 10, k, len, whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(k, -2);
  EXPECT_EQ(len, 10);
  EXPECT_EQ(ibuf, ibuf_of(a.label, a.data));
  fbuffin(-1, ibuf, -10, k, len);
  fbuffin_data(-1, ibuf, 10, k, len, whole);  // fbuffin would report a read error
  EXPECT_FALSE(whole);
  EXPECT_LT(k, 2);
  fbuffin(-1, ibuf, -10, k, len);
  EXPECT_EQ(head(ibuf, 8), head(ibuf_of(b.label, {}), 8));
  fbuffin_data(-1, ibuf, 0, k, len, whole);  // passed over
  EXPECT_FALSE(whole);
  EXPECT_EQ(k, -2);
  fbuffin(-1, ibuf, -10, k, len);
  fbuffin_data(-1, ibuf, 10, k, len, whole);
  EXPECT_TRUE(whole);
  EXPECT_EQ(ibuf, ibuf_of(a.label, a.data));
  EXPECT_EQ(listing(), "");

  // The last data record cut off: the same outcome and warning both ways.
  const std::string cut = bytes.substr(0, bytes.size() - (8 + 8 * a.data.size()));
  std::string said[2];
  std::int64_t ks[2] = {0, 0};
  for (int way = 0; way < 2; ++way) {
    open_bytes("f", cut);
    for (int r = 0; r < 3; ++r) fbuffin(1, ibuf, -10, k, len);
    if (way == 0) {
      fbuffin(1, ibuf, -10, ks[way], len);
    } else {
      fbuffin(-1, ibuf, -10, k, len);
      fbuffin_data(-1, ibuf, 10, ks[way], len, whole);
    }
    said[way] = listing();
  }
  EXPECT_EQ(ks[0], 2);
  EXPECT_EQ(ks[1], 2);
  EXPECT_EQ(said[1], said[0]);
  EXPECT_NE(said[0].find("WARNING: UNEXPECTED END OF FILE"), std::string::npos) << said[0];
}

TEST_F(Reader, FbuffinStatusCodesAndWarnings) {
  const Label l{"ZONL", "TEMP", 1, 500, 2, 1, 0, 1};  // len 10
  const std::string lab = label_record(Order::native, l);
  struct Case {
    const char* what;
    std::string bytes;
    std::int64_t imax;
    std::int64_t k, len;
    std::string out;
  };
  const Case cases[] = {
      {"end of file", "", 10, 0, 0, ""},
      {"end before the data", lab, 10, 2, 10, kEndWarning},
      {"end before the data skipped", lab, -10, 2, -55, kEndWarning},
      {"damaged data record skipped", lab + damaged_record(), -10, 2, 0, kErrorWarning},
      {"damaged data record", lab + damaged_record(), 10, 2, 10, kErrorWarning},
      {"data record shorter than its label says", lab + number_record(Order::native, {1}), 10, 2,
       10, kErrorWarning},
      {"damaged label record", number_record(Order::native, {1, 2, 3}), 10, 2, 0, kErrorWarning},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    open_bytes("f", c.bytes);
    std::vector<std::int64_t> ibuf(10, -77);
    std::int64_t k = -9, len = -55;
    fbuffin(1, ibuf, c.imax, k, len);
    EXPECT_EQ(k, c.k);
    EXPECT_EQ(len, c.len);
    EXPECT_EQ(listing(), c.out);
  }
}

TEST_F(Reader, FilevLevelPatterns) {
  struct Case {
    const char* what;
    std::vector<Rec> recs;
    bool cut;  // the last record's data record is missing
    std::size_t list;
    std::int64_t nfl;
    int pre_read;  // records read before filev
    std::int64_t nlev;
    std::vector<std::int64_t> levels;  // the list afterwards
    int label;                         // record whose label ibuf holds; -1 untouched
    std::string out;
  };
  auto four = [](std::int64_t level) {
    return Rec{{"FOUR", "TEMP", 1, level, 1, 1, 0, 1}, {level, -level}};
  };
  const Rec labl{{"LABL", "INFO", 0, 0, 1, 1, 0, 1}, pattern(10, 3)};
  const Rec chr{{"CHAR", "TEXT", 0, 0, 1, 1, 0, 0}, pattern(1, 4)};
  const Rec other{{"ZONL", "VORT", 7, 850, 2, 1, 0, 1}, {1, 2}};
  const std::int64_t S = -99;  // a list entry never stored
  const Case cases[] = {
      {"repeating levels",
       {four(1000), four(850), four(500), four(1000), four(850), four(500)},
       false,
       4,
       1,
       0,
       3,
       {1000, 850, 500, S},
       0,
       ""},
      {"LABL and CHAR first",
       {labl, chr, four(1000), four(850), four(1000)},
       false,
       4,
       1,
       0,
       2,
       {1000, 850, S, S},
       2,
       ""},
      {"LABL after the first field",
       {four(1000), four(850), labl, four(500)},
       false,
       4,
       1,
       0,
       2,
       {1000, 850, S, S},
       0,
       ""},
      {"other kinds, names and steps go on",
       {four(1000), other, four(1000)},
       false,
       4,
       1,
       0,
       2,
       {1000, 850, S, S},
       0,
       ""},
      {"end of the file",
       {four(1000), four(850), four(500)},
       false,
       4,
       1,
       0,
       3,
       {1000, 850, 500, S},
       0,
       ""},
      {"more levels than the list",
       {four(1000), four(850), four(500), four(250)},
       false,
       2,
       1,
       0,
       4,
       {1000, 850, S, S},
       0,
       ""},
      {"no rewind first",
       {four(1000), four(850), four(500), four(850)},
       false,
       4,
       -1,
       1,
       2,
       {850, 500, S, S},
       1,
       ""},
      {"rewound first",
       {four(1000), four(850), four(500), four(850)},
       false,
       4,
       1,
       1,
       4,
       {1000, 850, 500, 850},
       0,
       ""},
      {"only LABL records", {labl, labl}, false, 4, 1, 0, 0, {S, S, S, S}, 1, ""},
      {"empty file", {}, false, 4, 1, 0, 0, {S, S, S, S}, -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string bytes = file_of(c.recs);
    if (c.cut) bytes.resize(bytes.size() - (8 + 8 * c.recs.back().data.size()));
    open_bytes("f", bytes);
    std::vector<std::int64_t> ibuf(10, -77);
    std::int64_t k = 0, len = 0;
    for (int i = 0; i < c.pre_read; ++i) fbuffin(1, ibuf, 10, k, len);
    ibuf.assign(10, -77);

    std::vector<std::int64_t> levels(4, S);
    std::int64_t nlev = -1;
    filev(std::span<std::int64_t>(levels.data(), c.list), nlev, ibuf, c.nfl);
    EXPECT_EQ(nlev, c.nlev);
    EXPECT_EQ(levels, c.levels);
    std::vector<std::int64_t> want(8, -77);
    if (c.label >= 0) want = head(ibuf_of(c.recs[static_cast<std::size_t>(c.label)].label, {}), 8);
    EXPECT_EQ(ibuf, padded(want, 10));
    EXPECT_EQ(listing(), c.out);

    // The unit is left rewound.
    if (!c.recs.empty()) {
      fbuffin(1, ibuf, -10, k, len);
      EXPECT_EQ(k, -2);
      EXPECT_EQ(head(ibuf, 8), head(ibuf_of(c.recs[0].label, {}), 8));
    }
  }
}

// A scan that meets a record it cannot read (not the clean end of the
// file) leaves the levels unknown: the run ends there with status 2, after
// fbuffin's warning in the listing and one report of the record.
TEST_F(Reader, FilevEndsTheRunAtADamagedRecord) {
  auto four = [](std::int64_t level) {
    return Rec{{"FOUR", "TEMP", 1, level, 1, 1, 0, 1}, {level, -level}};
  };
  const std::string whole = file_of({four(1000), four(850), four(500)});
  const std::string p = path("f");
  struct Case {
    const char* what;
    std::string bytes;
    std::string warning;
    std::string report;  // after the file's name
  };
  const Case cases[] = {
      {"no data record after the last label", whole.substr(0, whole.size() - 24), kEndWarning,
       "record 6 at byte offset 264: the file ends before the data record of the label "
       "before it"},
      {"data record cut short", whole.substr(0, whole.size() - 10), kErrorWarning,
       "record 6 at byte offset 264: length field 16 is larger than what is left of the file "
       "(10 bytes)"},
      {"label record damaged", whole.substr(0, 192) + damaged_record(), kErrorWarning,
       "record 5 at byte offset 192: trailing length field 7 differs from the leading one 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testsupport::write_file(p, c.bytes);
    EXPECT_CHILD_ERR(2, c.warning,
                     "UNITIO: unit 1 (file \"" + p + "\"), " + c.report +
                         "\nUNITIO: the run ends with a failure status: a read failed (reported "
                         "above)\n",
                     [&] {
                       unitio::open_unit(1, p, unitio::Form::binary);
                       std::vector<std::int64_t> ibuf(10), levels(4);
                       std::int64_t nlev = 0;
                       filev(levels, nlev, ibuf, 1);
                       std::_Exit(99);
                     });
  }
}

// A unit number 0, a length beyond the array and a buffer without room for
// the label end the run.
TEST_F(Reader, EndsOfTheRun) {
  struct Case {
    const char* what;
    std::function<void()> body;
    std::string out;
  };
  const std::string p = path("f");
  testsupport::write_file(p, file_of({{{"ZONL", "TEMP", 1, 500, 2, 1, 0, 1}, {1, 2}}}));
  const Case cases[] = {
      {"fbuffin on unit 0",
       [] {
         std::vector<std::int64_t> ibuf(10);
         std::int64_t k = 0, len = 0;
         fbuffin(0, ibuf, 10, k, len);
       },
       status_line("FBUFFIN", -1)},
      {"filev on unit 0",
       [] {
         std::vector<std::int64_t> ibuf(10), levels(4);
         std::int64_t nlev = 0;
         filev(levels, nlev, ibuf, 0);
       },
       status_line("FBUFFIN", -1)},
      {"fbuffin with no room for the label",
       [] {
         std::vector<std::int64_t> ibuf(7);
         std::int64_t k = 0, len = 0;
         fbuffin(1, ibuf, 7, k, len);
       },
       "0 FBUFFIN - BUFFER OF 7 WORDS HAS NO ROOM FOR THE LABEL\n" + status_line("FBUFFIN", -1)},
      {"rdbuf beyond its array",
       [] {
         std::vector<std::int64_t> ibuf(7);
         std::int64_t length = 8;
         bool ok = false;
         rdbuf(1, ibuf, length, ok);
       },
       "0 RDBUF - RECORD LENGTH 8 IS BEYOND THE BUFFER SIZE 7\n" + status_line("RDBUF", -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_CHILD(134, c.out, [&] {
      unitio::open_unit(1, p, unitio::Form::binary);
      c.body();
    });
  }
}

TEST_F(Reader, RdbufAndRdskipOutcomes) {
  open_bytes("f", number_record(Order::native, {1, 2, 3}) + number_record(Order::native, {4}));
  std::int64_t w[2] = {-1, -1};
  std::int64_t length = 2;
  bool ok = false;
  rdbuf(1, w, length, ok);  // the first two words, the third skipped
  EXPECT_TRUE(ok);
  EXPECT_EQ(length, 2);
  EXPECT_EQ(w[0], 1);
  EXPECT_EQ(w[1], 2);
  rdskip(1, length, ok);
  EXPECT_TRUE(ok);
  rdskip(1, length, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(length, 0);
  length = 2;
  rdbuf(1, w, length, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(length, 0);

  // Read errors leave length as it was.
  open_bytes("g", number_record(Order::native, {1}));
  rdbuf(1, w, length = 2, ok);  // shorter than asked
  EXPECT_FALSE(ok);
  EXPECT_EQ(length, 2);
  open_bytes("h", damaged_record());
  rdskip(1, length = 3, ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(length, 3);
  EXPECT_EQ(listing(), "");
}

}  // namespace
