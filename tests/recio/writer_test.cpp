// The record writer against hand-made file bytes, and records of every kind,
// density, word model and byte order written and read back.
#include "recio/writer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/unitio.h"
#include "recformat/label.h"
#include "recio/reader.h"
#include "record_files.h"

namespace {

using namespace rectest;
using testsupport::read_file;
using testsupport::status_line;

constexpr Order kOrders[] = {Order::native, Order::big};

std::int64_t bits(double x) { return std::bit_cast<std::int64_t>(x); }

std::int64_t record_len(const std::vector<std::int64_t>& ibuf) {
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  return len;
}

class Writer : public RecordTest {
 protected:
  // Writes ibuf with recput to a new file in order o and returns the bytes;
  // ibuf must come back as it was.
  std::string put(const std::vector<std::int64_t>& ibuf, Order o) {
    const std::string name = "out" + std::to_string(files_++);
    open(2, name, o);
    std::vector<std::int64_t> work = ibuf;
    recput(2, work);
    EXPECT_EQ(work, ibuf) << "ibuf not restored";
    unitio::close_unit(2);
    return read_file(path(name));
  }
  // Reads the first record of `bytes` with recget and with fbuffin; both
  // must give `want`.
  void read_back(const std::string& bytes, Order o, const std::vector<std::int64_t>& want) {
    open_bytes("in" + std::to_string(files_++), bytes, o);
    const std::int64_t len = record_len(want);
    const std::int64_t maxpk = static_cast<std::int64_t>(want.size()) - 8;
    std::vector<std::int64_t> got(want.size(), -77);
    bool ok = false;
    recget(-1, want[recformat::kKind], want[recformat::kNstep], want[recformat::kName],
           want[recformat::kLevel], got, maxpk, ok);
    EXPECT_TRUE(ok);
    EXPECT_EQ(got, want) << "recget";

    unitio::rewind_unit(1);
    std::vector<std::int64_t> got2(want.size(), -77);
    std::int64_t k = 0, flen = 0;
    fbuffin(1, got2, len, k, flen);
    EXPECT_EQ(k, -2);
    EXPECT_EQ(flen, len);
    EXPECT_EQ(got2, want) << "fbuffin";
    unitio::close_unit(1);
    EXPECT_EQ(listing(), "");
  }
  int files_ = 0;
};

// One record of each kind, its file bytes made by hand, in both orders.
TEST_F(Writer, EachKindByteForByte) {
  struct Case {
    const char* what;
    Label label;
    std::vector<std::int64_t> data;  // numbers, or character data words
    const char* kind_native;         // the kind's 8 bytes in a default file
    bool reads_back = true;          // fbuffin's size test means nothing for a wrapped len
  };
  const std::vector<std::int64_t> labl_text = {
      text_word("ABCDEFGH"), text_word("IJKLMNOP"), text_word("QRSTUVWX"), text_word("YZ012345"),
      text_word("6789abcd"), text_word("efghijkl"), text_word("mnopqrst"), text_word("uvwxyz  "),
      text_word("        "), text_word("       !")};
  const Case cases[] = {
      {"FOUR density 1",
       {"FOUR", "TEMP", 12, 500, 1, 2, 0, 1},
       {bits(1.0), bits(-0.5), bits(0.25), bits(-3.0)},
       "    RUOF"},
      // ceil(3 / 2) + 11: three header words and two packed words.
      {"SPEC density 2",
       {"SPEC", "VORT", 3, 1, 2, 1, 1000, 2},
       {bits(-1.5), bits(2.0), bits(0.125), 0x0000000100000002, 0x7FFFFFFF00000000},
       "    CEPS"},
      {"ZONL density 4",
       {"ZONL", "U", 1, 850, 3, 1, 0, 4},
       {bits(0.0), bits(4.0), 0x0001000200030000},
       "    LNOZ"},
      {"LABL density 1", {"LABL", "INFO", 0, 0, 7, 7, 0, 1}, labl_text, "    LBAL"},
      {"CHAR density 0",
       {"CHAR", "TEXT", 0, 0, 2, 1, 0, 0},
       {text_word("ABCDEFGH"), text_word("12345678")},
       "    RAHC"},
      {"no data", {"ZONL", "TEMP", 1, 500, 0, 1, 0, 1}, {}, "    LNOZ"},
      // len 5, below the label's 8: no data words.
      {"negative data length", {"ZONL", "TEMP", 1, 500, -3, 1, 0, -1}, {}, "    LNOZ"},
      // len wraps to just above the least value: no data words either.
      {"wrapped length", {"ZONL", "TEMP", 1, 500, INT64_MAX - 3, 1, 0, 1}, {}, "    LNOZ", false},
  };
  for (const Case& c : cases) {
    for (Order o : kOrders) {
      SCOPED_TRACE(testing::Message() << c.what << ", " << order_name(o));
      const std::vector<std::int64_t> ibuf = ibuf_of(c.label, c.data);
      const std::string want = record(o, c.label, c.data);
      const std::string file = put(ibuf, o);
      EXPECT_EQ(file, want);
      // The kind as four blanks and its letters backwards by default, as
      // its letters and four blanks big-endian; character data likewise.
      std::string kind(c.kind_native);
      if (o == Order::big) kind.assign(kind.rbegin(), kind.rend());
      EXPECT_EQ(file.substr(4, 8), kind);
      if (c.label.kind == "CHAR") {
        EXPECT_EQ(file.substr(76, 8), o == Order::native ? "HGFEDCBA" : "ABCDEFGH");
      }
      if (c.reads_back) read_back(want, o, ibuf);
    }
  }
}

// The record of docs/record-format.md, section 9, byte for byte.
TEST_F(Writer, WorkedExampleOfTheFormat) {
  auto hex = [](const char* h) {
    std::string s;
    for (const char* p = h; *p;) {
      if (*p == ' ') {
        ++p;
        continue;
      }
      s += static_cast<char>(std::stoi(std::string(p, 2), nullptr, 16));
      p += 2;
    }
    return s;
  };
  const std::string native =
      hex("40000000 202020204c4e4f5a 0100000000000000 20202020504d4554 f401000000000000"
          " 0200000000000000 0100000000000000 0000000000000000 0100000000000000 40000000"
          " 10000000 000000000000f03f 000000000000e0bf 10000000");
  const std::string big =
      hex("00000040 5a4f4e4c20202020 0000000000000001 54454d5020202020 00000000000001f4"
          " 0000000000000002 0000000000000001 0000000000000000 0000000000000001 00000040"
          " 00000010 3ff0000000000000 bfe0000000000000 00000010");
  const Label label{"ZONL", "TEMP", 1, 500, 2, 1, 0, 1};
  const std::vector<std::int64_t> ibuf = ibuf_of(label, {bits(1.0), bits(-0.5)});
  EXPECT_EQ(put(ibuf, Order::native), native);
  EXPECT_EQ(put(ibuf, Order::big), big);
  EXPECT_EQ(record(Order::native, label, {bits(1.0), bits(-0.5)}), native);
  read_back(big, Order::big, ibuf);
}

// Every kind at every density the readers take, in the 64-bit word model
// and with two integer words a real, in both orders: the file has the
// record's size, the buffer comes back unchanged, and recget and fbuffin
// read the record as it was.
TEST_F(Writer, EveryKindDensityAndModelReadsBack) {
  const Label kinds[] = {
      {"FOUR", "TEMP", 5, 1000, 3, 2, 0, 0},  {"SPEC", "VORT", 6, 1, 4, 1, 2000, 0},
      {"ZONL", "TEMP", 1, 500, 193, 1, 0, 0}, {"LABL", "INFO", 0, 0, 2, 3, 0, 0},
      {"CHAR", "TEXT", 0, 0, 3, 2, 0, 0},
  };
  const std::int64_t densities[] = {0, 1, -1, 2, 3, 4, 32};
  for (std::int64_t intsize : {1, 2}) {
    set_model(1, intsize);
    for (const Label& kind : kinds) {
      for (std::int64_t npack : densities) {
        for (Order o : kOrders) {
          SCOPED_TRACE(testing::Message() << kind.kind << " density " << npack << " intsize "
                                          << intsize << ", " << order_name(o));
          Label label = kind;
          label.npack = npack;
          std::vector<std::int64_t> ibuf = ibuf_of(label, {});
          const std::int64_t len = record_len(ibuf);
          const std::vector<std::int64_t> data = pattern(static_cast<std::size_t>(len - 8), len);
          ibuf.insert(ibuf.end(), data.begin(), data.end());
          const std::string file = put(ibuf, o);
          EXPECT_EQ(file.size(), static_cast<std::size_t>(72 + 8 + 8 * (len - 8)));
          read_back(file, o, ibuf);
        }
      }
    }
  }
}

// The layouts of the 32-bit word model and of two integer words a real,
// in a default file: the label as sixteen halves, character words reversed
// 4 bytes at a time, the halves of reals exchanged. An element of the file
// is one word of the I/O layer here.
TEST_F(Writer, WordModelLayouts) {
  constexpr std::int64_t B = 0x2020202020202020;  // four blanks, as nc4to8 makes them
  // Character words of the 32-bit model in file order: the four letters
  // backwards in the low half ("LNOZ" in the file for "ZONL").
  constexpr std::int64_t kZonl = 0x5A4F4E4C, kTemp = 0x54454D50, kChar = 0x43484152,
                         kText = 0x54455854, kSpec = 0x53504543, kVort = 0x564F5254;
  struct Case {
    const char* what;
    std::int64_t machine, intsize;
    Label label;
    std::vector<std::int64_t> data;
    std::vector<std::int64_t> file_label;  // the 16 halves; empty: an 8-word label
    std::vector<std::int64_t> file_data;
  };
  const Case cases[] = {
      {"reals exchanged at density 1",
       1,
       2,
       {"ZONL", "TEMP", 1, 500, 3, 1, 0, 1},
       {0x11, 0x22, 0x33},
       {},
       {0x22, 0x11, 0x33}},
      {"reals exchanged at density 0",
       1,
       2,
       {"ZONL", "TEMP", 1, 500, 2, 1, 0, 0},
       {1, 2, 3, 4},
       {},
       {2, 1, 4, 3}},
      {"two header reals",
       1,
       2,
       {"ZONL", "TEMP", 1, 500, 9, 1, 0, 4},
       {1, 2, 3, 4, 5},
       {},
       {2, 1, 4, 3, 5}},
      {"three header reals for SPEC",
       1,
       2,
       {"SPEC", "VORT", 1, 1, 2, 2, 0, 2},
       {1, 2, 3, 4, 5, 6, 7},
       {},
       {2, 1, 4, 3, 6, 5, 7}},
      {"32-bit label",
       2,
       2,
       {"ZONL", "TEMP", 1, 500, 2, 1, 0, 1},
       {1, 2, 3, 4},
       {kZonl, B, 0, 1, kTemp, B, 0, 500, 0, 2, 0, 1, 0, 0, 0, 1},
       {2, 1, 4, 3}},
      {"32-bit label, negative level, one word a real",
       2,
       1,
       {"ZONL", "TEMP", 7, -5, 2, 1, 9, -1},
       {1, 2, 3, 4},
       {kZonl, B, 0, 7, kTemp, B, 0, -5, 0, 2, 0, 1, 0, 9, 0, -1},
       {1, 2, 3, 4}},
      {"32-bit character data",
       2,
       2,
       {"CHAR", "TEXT", 0, 0, 1, 1, 0, 0},
       {text_word("ABCD"), text_word("EFGH")},
       {kChar, B, 0, 0, kText, B, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0},
       {text_word("DCBA"), text_word("HGFE")}},
      {"32-bit SPEC header",
       2,
       2,
       {"SPEC", "VORT", 3, 1, 1, 1, 0, 2},
       {1, 2, 3, 4, 5, 6, 7, 8},
       {kSpec, B, 0, 3, kVort, B, 0, 1, 0, 1, 0, 1, 0, 0, 0, 2},
       {2, 1, 4, 3, 6, 5, 7, 8}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_model(c.machine, c.intsize);
    const std::vector<std::int64_t> ibuf = ibuf_of(c.label, c.data);
    const std::string label = c.file_label.empty() ? label_record(Order::native, c.label)
                                                   : number_record(Order::native, c.file_label);
    EXPECT_EQ(put(ibuf, Order::native), label + number_record(Order::native, c.file_data));
  }
}

TEST_F(Writer, WrtbufWritesWholeWordsOrNone) {
  open(2, "w", Order::native);
  const std::vector<std::int64_t> w = {1, 2, 3};
  for (std::int64_t length : {2, 0, -4, 3}) {
    bool ok = false;
    wrtbuf(2, w, length, ok);
    EXPECT_TRUE(ok) << length;
  }
  unitio::close_unit(2);
  EXPECT_EQ(read_file(path("w")),
            number_record(Order::native, {1, 2}) + number_record(Order::native, {}) +
                number_record(Order::native, {}) + number_record(Order::native, {1, 2, 3}));
}

// Failed writes and buffers too small end the run; nothing past the buffer
// is written or read.
TEST_F(Writer, FailuresEndTheRun) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  struct Case {
    const char* what;
    const char* file;
    std::function<void()> body;
    std::string out;
  };
  const Label small{"ZONL", "TEMP", 1, 500, 5, 1, 0, 1};
  const std::string out_file = path("out");
  const Case cases[] = {
      // The data record fills the I/O layer's buffer, so its write fails.
      {"data record on a full device", "/dev/full",
       [&] {
         std::vector<std::int64_t> ibuf = ibuf_of({"ZONL", "TEMP", 1, 500, 40000, 1, 0, 0}, {});
         ibuf.resize(40008, 5);
         recput(2, ibuf);
       },
       status_line("RECPUT", -2)},
      // After a failed write the unit takes no more: the label record fails.
      {"label record on a failed unit", "/dev/full",
       [&] {
         std::vector<std::int64_t> big(40000, 1);
         bool ok = true;
         wrtbuf(2, big, 40000, ok);
         if (ok) return;
         std::vector<std::int64_t> ibuf = ibuf_of(small, {1, 2, 3, 4, 5});
         recput(2, ibuf);
       },
       status_line("RECPUT", -1)},
      {"data section beyond the buffer", out_file.c_str(),
       [&] {
         std::vector<std::int64_t> ibuf = ibuf_of(small, {1, 2});
         recput(2, ibuf);
       },
       "0ZONL         1  TEMP   500     5     1     0     1  RECPUT - DATA SECTION OF 5 WORDS, "
       "BUFFER HOLDS 2\n" +
           status_line("RECPUT", -3)},
      {"no room for the label", out_file.c_str(),
       [&] {
         std::vector<std::int64_t> ibuf(5, 0);
         recput(2, ibuf);
       },
       "0 RECPUT - BUFFER OF 5 WORDS HAS NO ROOM FOR THE LABEL\n" + status_line("RECPUT", -3)},
      {"wrtbuf length beyond its array", out_file.c_str(),
       [&] {
         const std::int64_t w[3] = {1, 2, 3};
         bool ok = false;
         wrtbuf(2, w, 4, ok);
       },
       "0 WRTBUF - RECORD LENGTH 4 IS BEYOND THE BUFFER SIZE 3\n" + status_line("WRTBUF", -1)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string file = c.file;
    EXPECT_CHILD(134, c.out, [&] {
      unitio::open_unit(2, file, unitio::Form::binary);
      c.body();
    });
    if (file == out_file) {
      EXPECT_EQ(read_file(out_file), "");
    }
  }
}

}  // namespace
