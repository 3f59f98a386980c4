// Record pack and unpack: the data section of every density and kind, the
// cleared imaginary parts, the density cap and its one-time messages, and
// the refusals of labels that do not fit the arrays.
//
// The one-time messages are process-wide, and a child inherits them: every
// call that prints one (densities 3 and above 4) runs in a child.
#include "packing/recpack.h"

#include <gtest/gtest.h>

#include <bit>
#include <cinttypes>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "packing/ieeewords.h"
#include "packing/pakwex.h"
#include "recformat/label.h"

namespace {

using Reals = std::vector<double>;
using Words = std::vector<std::int64_t>;
constexpr std::int64_t kUntouched = 0x5A5A5A5A5A5A5A5A;
constexpr std::int64_t kNegZero = INT64_MIN;

std::int64_t bits(double x) { return std::bit_cast<std::int64_t>(x); }
double real(std::int64_t b) { return std::bit_cast<double>(b); }

Words label(const char* kind, std::int64_t dim1, std::int64_t dim2, std::int64_t extra,
            std::int64_t npack) {
  return {nc4to8(kind), 1, nc4to8("TEMP"), 500, dim1, dim2, extra, npack};
}

// A record buffer: the label, then `data` elements, all kUntouched.
Words buffer(const Words& lab, std::size_t data) {
  Words ibuf(8 + data, kUntouched);
  std::copy(lab.begin(), lab.end(), ibuf.begin());
  return ibuf;
}

Words data_of(const Words& ibuf, std::size_t n) {
  return Words(ibuf.begin() + 8, ibuf.begin() + 8 + static_cast<std::ptrdiff_t>(n));
}

std::string hex(std::int64_t w) {
  char s[24];
  std::snprintf(s, sizeof s, "%016" PRIx64, static_cast<std::uint64_t>(w));
  return s;
}

class Recpack : public testing::Test {
 protected:
  void SetUp() override {
    nc4to8("FOUR");  // sets the machine model
    ASSERT_EQ(machtyp.machine, 1);
    ASSERT_EQ(machtyp.intsize, 1);
  }
};

const double kPi = std::numbers::pi;

// Data sections worked out by hand, and what reading them gives back.
TEST_F(Recpack, DataSections) {
  struct Case {
    const char* what;
    Words label;
    Reals lcm;
    Words data;          // the data section written
    std::int64_t npack;  // label word 8 written
    Words unpacked;      // bits of the values read back
  };
  const std::int64_t nan = 0x7FF0000000000123;
  const Case cases[] = {
      {"density 0 keeps every bit",
       label("ZONL", 3, 1, 0, 0),
       {1.0, -0.0, real(nan)},
       {0x3FF0000000000000, kNegZero, nan},
       0,
       {0x3FF0000000000000, kNegZero, nan}},
      {"density -1: IEEE words, -0 as +0, sign kept",
       label("ZONL", 3, 1, 0, -1),
       {1.0, -0.0, real(nan)},
       {0x3FF0000000000000, 0, nan},
       -1,
       {0x3FF0000000000000, 0, nan}},
      {"CHAR at density 1 is copied",
       label("CHAR", 3, 1, 0, 1),
       {real(0x4847464544434241), -0.0, real(0x2020202020202020)},
       {0x4847464544434241, kNegZero, 0x2020202020202020},
       1,
       {0x4847464544434241, kNegZero, 0x2020202020202020}},
      {"LABL: ten words whatever the dimensions",
       label("LABL", 1, 1, 0, 1),
       {-0.0, 1, 2, 3, 4, 5, 6, 7, 8, 9},
       {kNegZero, bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7), bits(8), bits(9)},
       1,
       {kNegZero, bits(1), bits(2), bits(3), bits(4), bits(5), bits(6), bits(7), bits(8), bits(9)}},
      {"density 4: 16-bit fields",
       label("ZONL", 5, 1, 0, 4),
       {0.0, 1.0, 2.0, 3.0, 4.0},
       {0, 0x4010000000000000, 0x000040008000BFFF, static_cast<std::int64_t>(0xFFFF000000000000)},
       4,
       {0, 0x3FF0001000100010, 0x4000001000100010, 0x4007FFF7FFF7FFF8, 0x4010000000000000}},
      {"density -2 written as 2",
       label("ZONL", 3, 1, 0, -2),
       {0.5, 1.0, 2.0},
       {0x3FE0000000000000, 0x4000000000000000, 0x000000002AAAAAAA, 0x7FFFFFFF00000000},
       2,
       {0x3FE0000000000000, 0x3FEFFFFFFFE00000, 0x4000000000000000}},
      // The first value apart and exact; the other three quantized.
      {"SPEC: first value in the header",
       label("SPEC", 2, 1, 0, 2),
       {kPi, 0.5, 1.0, 2.0},
       {0x3FE0000000000000, 0x4000000000000000, bits(kPi), 0x000000002AAAAAAA, 0x7FFFFFFF00000000},
       2,
       {bits(kPi), 0x3FE0000000000000, 0x3FEFFFFFFFE00000, 0x4000000000000000}},
      // q = 1: the imaginary part of the first coefficient read back as 0.
      {"SPEC: first imaginary part cleared",
       label("SPEC", 2, 1, 1000, 2),
       {kPi, 0.5, 1.0, 2.0},
       {0x3FE0000000000000, 0x4000000000000000, bits(kPi), 0x000000002AAAAAAA, 0x7FFFFFFF00000000},
       2,
       {bits(kPi), 0, 0x3FEFFFFFFFE00000, 0x4000000000000000}},
      // A record without values still has its header.
      {"no values at density 2",
       label("ZONL", -3, 1, 0, 2),
       {},
       {0x47D2CED32A16A1B1, static_cast<std::int64_t>(0xC7D2CED32A16A1B1)},
       2,
       {}},
      {"SPEC without values",
       label("SPEC", 0, 5, 0, 2),
       {},
       {0x47D2CED32A16A1B1, static_cast<std::int64_t>(0xC7D2CED32A16A1B1), 0},
       2,
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::size_t n = c.data.size();
    Words ibuf = buffer(c.label, n + 1);
    Reals lcm = c.lcm;
    recpk2(ibuf, static_cast<std::int64_t>(n), lcm);
    EXPECT_EQ(data_of(ibuf, n), c.data);
    EXPECT_EQ(ibuf[8 + n], kUntouched);
    EXPECT_EQ(ibuf[recformat::kNpack], c.npack);

    Reals back(c.lcm.size() + 1, 7.0);
    recup2(back, ibuf);
    for (std::size_t i = 0; i < c.unpacked.size(); ++i)
      EXPECT_EQ(bits(back[i]), c.unpacked[i]) << i;
    EXPECT_EQ(back.back(), 7.0);
  }
}

// Reading turns words of negative zero in full-precision places into 0 in
// the buffer itself.
TEST_F(Recpack, NegativeZeroWordsOnRead) {
  Words ibuf = label("SPEC", 1, 1, 0, 2);
  ibuf.insert(ibuf.end(), {kNegZero, 0x3FF0000000000000, kNegZero, 0});
  Reals lcm(2, 7.0);
  recup2(lcm, ibuf);
  EXPECT_EQ(data_of(ibuf, 3), (Words{0, 0x3FF0000000000000, 0}));
  EXPECT_EQ(bits(lcm[0]), 0);
  EXPECT_EQ(lcm[1], 0.0);  // level 0: xmin

  Words ibuf1 = label("ZONL", 2, 1, 0, 1);
  ibuf1.insert(ibuf1.end(), {kNegZero, kNegZero});
  recup2(lcm, ibuf1);
  EXPECT_EQ(data_of(ibuf1, 2), (Words{0, 0}));
  EXPECT_EQ(bits(lcm[0]), 0);
}

// Packs `lcm` with the label, unpacks it into a fresh array, and returns
// every difference from what reading should give, one per line: the
// density's copy rule, and for quantized densities the values recpk2 left
// in lcm, with the imaginary parts of "FOUR" and "SPEC" cleared and the
// first "SPEC" value exact. Also checks that exactly len - 8 data elements
// are written.
std::string round_trip_faults(const Words& lab, const Reals& original) {
  std::string faults;
  const auto fault = [&faults](const std::string& s) { faults += s + "\n"; };
  const std::int64_t w8 = lab[recformat::kNpack];
  const std::int64_t capped = w8 > 4 ? 4 : (w8 < -4 ? -4 : w8);
  const std::int64_t expect_w8 = capped >= 2 || capped <= -2 ? (capped < 0 ? -capped : capped) : w8;
  Words written = lab;
  written[recformat::kNpack] = expect_w8;
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, written);
  const std::size_t n = static_cast<std::size_t>(nwds);
  if (original.size() != n) fault("test set-up: wrong number of values");
  const std::size_t data = static_cast<std::size_t>(len - 8);

  Words ibuf = buffer(lab, data + 1);
  Reals lcm = original;
  recpk2(ibuf, static_cast<std::int64_t>(data), lcm);
  if (ibuf[8 + data] != kUntouched) fault("written past the data section");
  if (ibuf[recformat::kNpack] != expect_w8)
    fault("label word 8 written as " + std::to_string(ibuf[recformat::kNpack]));

  Reals back(n + 1, 7.0);
  recup2(back, ibuf);
  if (back[n] != 7.0) fault("read past the values");

  const bool chars =
      lab[recformat::kKind] == nc4to8("LABL") || lab[recformat::kKind] == nc4to8("CHAR");
  const bool packed = expect_w8 >= 2;
  Reals expect(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (packed) {
      expect[i] = lcm[i];
    } else if (w8 == 0 || chars) {
      expect[i] = original[i];
    } else {
      expect[i] = original[i] == 0.0 ? 0.0 : original[i];  // -0 becomes +0
    }
  }
  if (packed && lab[recformat::kKind] == nc4to8("FOUR")) {
    for (std::int64_t r = 0; r < lab[recformat::kDim2]; ++r)
      expect[static_cast<std::size_t>(2 * lab[recformat::kDim1] * r + 1)] = 0.0;
  }
  if (packed && lab[recformat::kKind] == nc4to8("SPEC")) {
    expect[0] = original[0];
    const std::int64_t q = lab[recformat::kExtra] / 1000;
    for (std::int64_t k = 0; k < q; ++k) expect[static_cast<std::size_t>(2 * k + 1)] = 0.0;
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (bits(back[i]) != bits(expect[i])) {
      fault("value " + std::to_string(i) + ": " + hex(bits(back[i])) + ", expected " +
            hex(bits(expect[i])));
    }
  }
  return faults;
}

struct Field {
  const char* kind;
  std::int64_t dim1, dim2, extra;
};
const Field kFields[] = {
    {"ZONL", 7, 3, 0},    {"FOUR", 5, 3, 0},  // values 1, 11 and 21 cleared
    {"SPEC", 6, 1, 3000},                     // q = 3
    {"LABL", 2, 2, 0},    {"CHAR", 3, 2, 0},
};

Reals values_for(const Words& lab) {
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, lab);
  Reals v(static_cast<std::size_t>(nwds));
  for (std::size_t i = 0; i < v.size(); ++i)
    v[i] = std::sin(0.7 * static_cast<double>(i) + 0.3) * 40.0;
  v[2] = -0.0;
  return v;
}

TEST_F(Recpack, RoundTripEveryKindAndDensity) {
  for (const Field& f : kFields) {
    for (const std::int64_t npack : {0, 1, -1, 2, -2, 4, -4}) {
      if (std::string(f.kind) == "CHAR" && (npack >= 2 || npack <= -2)) continue;
      SCOPED_TRACE(testing::Message() << f.kind << " at density " << npack);
      const Words lab = label(f.kind, f.dim1, f.dim2, f.extra, npack);
      EXPECT_EQ(round_trip_faults(lab, values_for(lab)), "");
    }
  }
}

// recpk2_const writes the data section recpk2 writes and leaves the values
// as they were, at every kind and density, a constant field and one of a
// single value among them.
TEST_F(Recpack, ConstFormWritesTheSameSection) {
  for (const Field& f : kFields) {
    for (const std::int64_t npack : {0, 1, -1, 2, -2, 4}) {
      if (std::string(f.kind) == "CHAR" && (npack >= 2 || npack <= -2)) continue;
      const Words lab = label(f.kind, f.dim1, f.dim2, f.extra, npack);
      const Reals varied = values_for(lab);
      for (const Reals& original :
           {varied, Reals(varied.size(), 2.5), Reals(varied.size(), -0.0)}) {
        SCOPED_TRACE(testing::Message() << f.kind << " at density " << npack << ", first value "
                                        << original[0] << ", last " << original.back());
        Reals x = original;
        Words want = buffer(lab, 40);
        recpk2(want, 40, x);
        const Reals kept = original;
        Words got = buffer(lab, 40);
        recpk2_const(got, 40, kept);
        EXPECT_EQ(got, want);
        for (std::size_t i = 0; i < kept.size(); ++i) ASSERT_EQ(bits(kept[i]), bits(original[i]));
      }
    }
  }
}

// Densities 3 and above 4 print their messages; each child checks its own
// records and reports nothing but the messages.
TEST_F(Recpack, RoundTripDensitiesWithMessages) {
  const std::string advisory =
      "\n0 RECPK2 - ADVISORY: A PACKING DENSITY OF 3 IS DETECTED. RECOMMEND THE USE OF A\n"
      "                     PACKING DENSITY OF 2 INSTEAD; (BETTER ACCURACY FOR THE SAME\n"
      "                     DATA STORAGE SPACE).\n\n";
  const std::string warning =
      "\n0 RECPK2 - WARNING: A MAXIMUM PACKING DENSITY OF 4 IS ENFORCED ON ALL WRITTEN "
      "RECORDS.\n\n";
  for (const std::int64_t npack : {3, -3, 7, -9}) {
    SCOPED_TRACE(testing::Message() << "density " << npack);
    EXPECT_CHILD(0, npack == 3 || npack == -3 ? advisory : warning, [npack] {
      for (const Field& f : kFields) {
        if (std::string(f.kind) == "CHAR") continue;
        const Words lab = label(f.kind, f.dim1, f.dim2, f.extra, npack);
        const std::string faults = round_trip_faults(lab, values_for(lab));
        if (!faults.empty()) unitio::write_line(6, std::string(f.kind) + ":\n" + faults);
      }
    });
  }
}

// Each message once per run, whatever triggers it later; the cap keeps the
// sign until the density is written positive.
TEST_F(Recpack, OneTimeMessagesAndTheCap) {
  const testsupport::ChildResult r = testsupport::run_child([] {
    for (const std::int64_t npack : {-3, 7, 3, 9, -7, 33, -40, 4, 3}) {
      Words ibuf = buffer(label("ZONL", 3, 1, 0, npack), 4);
      Reals lcm = {0.0, 1.0, 2.0};
      recpk2(ibuf, 4, lcm);
      std::string line =
          "npack " + std::to_string(npack) + " -> " + std::to_string(ibuf[recformat::kNpack]);
      for (std::size_t i = 8; i < 12; ++i) line.append(" ").append(hex(ibuf[i]));
      unitio::write_line(6, line);
    }
  });
  const std::string d3 = " 0000000000000000 4000000000000000 0000000000100000 001fffff00000000";
  const std::string d4 = " 0000000000000000 4000000000000000 00008000ffff0000 5a5a5a5a5a5a5a5a";
  EXPECT_ENDED(
      r, 0,
      "\n0 RECPK2 - ADVISORY: A PACKING DENSITY OF 3 IS DETECTED. RECOMMEND THE USE OF A\n"
      "                     PACKING DENSITY OF 2 INSTEAD; (BETTER ACCURACY FOR THE SAME\n"
      "                     DATA STORAGE SPACE).\n\n"
      "npack -3 -> 3" +
          d3 +
          "\n"
          "\n0 RECPK2 - WARNING: A MAXIMUM PACKING DENSITY OF 4 IS ENFORCED ON ALL WRITTEN "
          "RECORDS.\n\n"
          "npack 7 -> 4" +
          d4 +
          "\n"
          "npack 3 -> 3" +
          d3 +
          "\n"
          "npack 9 -> 4" +
          d4 +
          "\n"
          "npack -7 -> 4" +
          d4 +
          "\n"
          "npack 33 -> 4" +
          d4 +
          "\n"
          "npack -40 -> 4" +
          d4 +
          "\n"
          "npack 4 -> 4" +
          d4 +
          "\n"
          "npack 3 -> 3" +
          d3 + "\n");
}

// Densities 5 to 32 are never written but are read: records laid out here
// from pakwex's words.
TEST_F(Recpack, ReadsEveryDensity) {
  for (const Field& f : kFields) {
    if (std::string(f.kind) == "CHAR" || std::string(f.kind) == "LABL") continue;
    for (std::int64_t npack = 5; npack <= 32; ++npack) {
      SCOPED_TRACE(testing::Message() << f.kind << " at density " << npack);
      const Words lab = label(f.kind, f.dim1, f.dim2, 0, npack);
      Reals x = values_for(lab);
      const bool is_spec = std::string(f.kind) == "SPEC";
      const std::size_t header = is_spec ? 3 : 2;
      std::int64_t len = 0, nwds = 0, np = 0;
      lblchk(len, nwds, np, lab);
      Words ibuf = buffer(lab, static_cast<std::size_t>(len - 8));
      double xmin = 0.0, xmax = 0.0;
      std::span<double> quantized = std::span<double>(x).subspan(is_spec ? 1 : 0);
      pakwex(quantized, std::span<std::int64_t>(ibuf).subspan(8 + header),
             static_cast<std::int64_t>(quantized.size()), 64 / npack, xmin, xmax, 1);
      encodr2(ibuf[8], xmin);
      encodr2(ibuf[9], xmax);
      if (is_spec) encodr2(ibuf[10], x[0]);

      Reals back(x.size(), 7.0);
      recup2(back, ibuf);
      if (std::string(f.kind) == "FOUR") {
        for (std::size_t i : {1, 11, 21}) x[i] = 0.0;
      }
      for (std::size_t i = 0; i < x.size(); ++i) ASSERT_EQ(bits(back[i]), bits(x[i])) << i;
    }
  }
}

// Cleared imaginary parts stay inside the nwds values, also when the
// dimensions wrap around or q exceeds the coefficients.
TEST_F(Recpack, ClearingStaysInsideTheValues) {
  struct Case {
    const char* what;
    Words label;
    std::vector<std::size_t> zero;  // values read back as exactly 0
  };
  const std::int64_t big = (std::int64_t{1} << 62) + 1;
  const Case cases[] = {
      // 2 * dim1 * dim2 wraps around to 4: the second row would start at 5.
      {"FOUR, dim2 wraps", label("FOUR", 2, big, 0, 2), {1}},
      // 2 * dim1 itself overflows.
      {"FOUR, dim1 wraps", label("FOUR", big, 2, 0, 2), {1}},
      {"FOUR, one row", label("FOUR", 2, 1, 0, 2), {1}},
      {"FOUR, two rows of one", label("FOUR", 1, 2, 0, 2), {1, 3}},
      {"SPEC, q = 99 of 2", label("SPEC", 2, 1, 99999, 2), {1, 3}},
      {"SPEC, q = 10 of 2", label("SPEC", 2, 1, 100000, 2), {1, 3}},
      {"SPEC, q = 1", label("SPEC", 2, 1, 1999, 2), {1}},
      {"SPEC, q huge", label("SPEC", 2, 1, INT64_MAX, 2), {1, 3}},
      {"SPEC, q negative", label("SPEC", 2, 1, -5000, 2), {}},
      {"SPEC, q = 0", label("SPEC", 2, 1, 999, 2), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Reals lcm = {1.0, 2.0, 3.0, 4.0};  // exactly nwds = 4 values
    Words ibuf = buffer(c.label, 8);
    recpk2(ibuf, 8, lcm);
    Reals back(4, 7.0);
    recup2(back, ibuf);
    for (std::size_t i = 0; i < 4; ++i) {
      const bool zero = std::find(c.zero.begin(), c.zero.end(), i) != c.zero.end();
      if (zero) {
        EXPECT_EQ(bits(back[i]), 0) << i;
      } else {
        EXPECT_EQ(back[i], lcm[i]) << i;
      }
    }
  }
}

// A data section needing exactly maxpk elements is accepted.
TEST_F(Recpack, DataSectionOfExactlyMaxpk) {
  Reals lcm(193);
  for (std::size_t i = 0; i < lcm.size(); ++i) lcm[i] = static_cast<double>(i);
  Words ibuf = buffer(label("ZONL", 193, 1, 0, 2), 99);
  recpk2(ibuf, 99, lcm);
  // 97 words of two fields; the lower half of the last is 0.
  EXPECT_EQ(ibuf[8], 0);
  EXPECT_EQ(ibuf.back(), 0x7FFFFFFF00000000);
}

TEST_F(Recpack, Refusals) {
  struct Case {
    const char* what;
    Words label;
    std::size_t ibuf_data;  // elements after the label
    std::int64_t maxpk;
    std::size_t lcm;
    bool pack;
    std::string out;
  };
  const Case cases[] = {
      {"pack: one element more than maxpk", label("ZONL", 193, 1, 0, 2), 99, 98, 193, true,
       " ZONL         1  TEMP       500     193       1       0       2\n" +
           testsupport::status_line("RECPK2", -2)},
      {"pack: more than the buffer holds", label("ZONL", 193, 1, 0, 2), 98, 500, 193, true,
       " ZONL         1  TEMP       500     193       1       0       2\n" +
           testsupport::status_line("RECPK2", -2)},
      // The header alone does not fit, whatever the length rule says.
      {"pack: negative dimension", label("ZONL", -5, 1, 0, 2), 1, 500, 0, true,
       " ZONL         1  TEMP       500      -5       1       0       2\n" +
           testsupport::status_line("RECPK2", -2)},
      {"pack: CHAR at density 2", label("CHAR", 3, 2, 0, 2), 100, 100, 6, true,
       "0CHAR         1  TEMP   500     3     2     0     2"
       "  RECPK2: CHAR RECORDS ARE WRITTEN AT DENSITY 0 OR 1\n" +
           testsupport::status_line("RECPK2", -3)},
      {"pack: more values than lcm", label("ZONL", 10, 1, 0, 1), 100, 100, 9, true,
       "0ZONL         1  TEMP   500    10     1     0     1  RECPK2: 10 VALUES, ROOM FOR 9\n" +
           testsupport::status_line("RECPK2", -4)},
      {"pack: dimensions beyond any array", label("FOUR", INT64_MAX / 4, 2, 0, 2), 100, 100, 9,
       true,
       "0FOUR         1  TEMP   500******     2     0     2  RECPK2: 9223372036854775804 VALUES, "
       "ROOM FOR 9\n" +
           testsupport::status_line("RECPK2", -4)},
      {"unpack: more values than lcm", label("ZONL", 10, 1, 0, 1), 100, 0, 9, false,
       "0ZONL         1  TEMP   500    10     1     0     1  RECUP2: 10 VALUES, ROOM FOR 9\n" +
           testsupport::status_line("RECUP2", -1)},
      {"unpack: data beyond the buffer", label("ZONL", 10, 1, 0, 1), 9, 0, 10, false,
       "0ZONL         1  TEMP   500    10     1     0     1  RECUP2: 10 DATA WORDS, BUFFER HOLDS "
       "9\n" +
           testsupport::status_line("RECUP2", -2)},
      {"unpack: packed data beyond the buffer", label("SPEC", 10, 1, 0, 4), 7, 0, 20, false,
       "0SPEC         1  TEMP   500    10     1     0     4  RECUP2: 8 DATA WORDS, BUFFER HOLDS "
       "7\n" +
           testsupport::status_line("RECUP2", -2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_CHILD(134, c.out, [&c] {
      Words ibuf = buffer(c.label, c.ibuf_data);
      Reals lcm(c.lcm, 1.0);
      if (c.pack) {
        recpk2(ibuf, c.maxpk, lcm);
      } else {
        recup2(lcm, ibuf);
      }
    });
  }
}

}  // namespace
