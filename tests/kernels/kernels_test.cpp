// Every kernel set on the same inputs. One battery runs each kernel of the
// codec's table and of the program's amplitude table through the table in
// force; the test makes each set that this processor runs the one in force
// in turn (isa::choose) and requires the same bits from all of them: every
// output, every array a kernel changes in place, and the floating-point
// exceptions that would end a run. The inputs: lengths 0, 1, 7, 8, 9 and 33
// (none, one, less than, exactly and just over a vector group, several
// groups and a tail) and a T63 field of 64 waves by 96 latitudes; +0 and -0
// at several places; NaNs, infinities and subnormals where a kernel can
// meet them, and for the amplitudes values whose square overflows.
#include "packing/kernels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "jobenv/isa.h"
#include "jobenv/machtyp.h"
#include "main/amplitudes.h"
#include "packing/recpack.h"
#include "recformat/label.h"

namespace {

using Reals = std::vector<double>;
using Words = std::vector<std::int64_t>;

constexpr int kTraps = FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW;
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kQuietNan = std::numeric_limits<double>::quiet_NaN();
const double kSignallingNan = std::bit_cast<double>(std::uint64_t{0x7FF0000000000001});
constexpr double kSubnormal = 4.9e-324;
constexpr double kVlarge = 1.0e38;

std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// One result of the battery: what a kernel wrote, as bits, and the
// exceptions it raised.
struct Result {
  std::string what;
  std::vector<std::uint64_t> bits;
  int raised = 0;
};

class Battery {
 public:
  // `call` runs one kernel with the exceptions cleared; its arrays are
  // then appended to the result.
  template <typename Call>
  Result& run(const std::string& what, Call call) {
    std::feclearexcept(FE_ALL_EXCEPT);
    call();
    const int raised = std::fetestexcept(kTraps);
    results_.push_back({what, {}, raised});
    return results_.back();
  }
  const std::vector<Result>& results() const { return results_; }

 private:
  std::vector<Result> results_;
};

void append(Result& r, const Reals& v) {
  for (double x : v) r.bits.push_back(bits(x));
}
void append(Result& r, const Words& v) {
  for (std::int64_t w : v) r.bits.push_back(static_cast<std::uint64_t>(w));
}
void append(Result& r, double x) { r.bits.push_back(bits(x)); }

// Values of a codec field of n values, one of three kinds.
enum class Kind { finite, zeros, special };
const char* name(Kind k) {
  return k == Kind::finite ? "finite" : k == Kind::zeros ? "zeros" : "special";
}

Reals field(std::size_t n, Kind kind, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  const auto unit = [&] { return static_cast<double>(rng() >> 11) * 0x1p-53; };
  Reals x(n);
  for (std::size_t i = 0; i < n; ++i) {
    switch (kind) {
      case Kind::finite:  // the levels' range, -3 to 5, and a few on it
        x[i] = -3.0 + 8.0 * unit();
        break;
      case Kind::zeros:
        x[i] = (rng() & 1) != 0 ? -0.0 : 0.0;
        break;
      case Kind::special: {  // one value in three
        const double s[] = {kQuietNan,   kInf,    -kInf,     kSubnormal,
                            -kSubnormal, 1.0e300, -2.2e-310, kSignallingNan};
        x[i] = i % 3 == 0 ? s[(i / 3) % 8] : -3.0 + 8.0 * unit();
        break;
      }
    }
  }
  // Zeros of both signs at the start, the middle and the end.
  if (kind == Kind::finite && n > 0) {
    x[0] = -0.0;
    x[n / 2] = 0.0;
    x[n - 1] = n % 2 == 0 ? -0.0 : 0.0;
  }
  if (kind == Kind::finite && n >= 8) {
    x[3] = -3.0;  // the bounds of the levels, exactly
    x[n - 3] = 5.0;
  }
  return x;
}

// The bounds of the codec's battery: levels 0 to 2^31 - 1 over -3 to 5,
// and a range that overflows to an infinite step.
struct Scale {
  const char* what;
  double xmin, xmax, xscali, xscal, test;
};
Scale scale(const char* what, double xmin, double xmax) {
  const double biggest = 2147483647.0;
  const double range = xmax - xmin;
  return {what, xmin, xmax, biggest / range, range / biggest, range / biggest * 0.5};
}

const std::size_t kLengths[] = {0, 1, 7, 8, 9, 33, 2 * 64 * 96};

void codec_battery(Battery& b) {
  const packing::Kernels& k = packing::kernels();
  const Scale scales[] = {scale("levels of -3 to 5", -3.0, 5.0),
                          scale("an infinite step", -1.0e308, 1.0e308)};
  std::uint64_t seed = 1;
  for (std::size_t n : kLengths) {
    for (Kind kind : {Kind::finite, Kind::zeros, Kind::special}) {
      const std::string of = std::string(name(kind)) + " n=" + std::to_string(n);
      const Reals x = field(n, kind, seed++);

      double lo = kVlarge, hi = -kVlarge;
      Result& e = b.run("extremes " + of, [&] { k.extremes(x.data(), n, lo, hi); });
      append(e, lo);
      append(e, hi);

      for (const Scale& s : scales) {
        const std::string at = of + ", " + s.what;
        Words q(n, -1);
        append(b.run("quantize " + at,
                     [&] { k.quantize(x.data(), q.data(), q.size(), s.xmin, s.xscali); }),
               q);

        Reals packed = x;
        Words words((n + 1) / 2, -1);
        Result& p = b.run("pack32 " + at, [&] {
          k.pack32(packed.data(), words.data(), n, s.xmin, s.xmax, s.xscali, s.xscal, s.test);
        });
        append(p, packed);
        append(p, words);

        // The same levels without the decoded values; x untouched.
        Words levels_only((n + 1) / 2, -1);
        Reals kept = x;
        Result& pl = b.run("pack32_levels " + at, [&] {
          k.pack32_levels(kept.data(), levels_only.data(), n, s.xmin, s.xscali);
        });
        append(pl, levels_only);
        EXPECT_EQ(levels_only, words) << "pack32_levels " << at;
        for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(bits(kept[i]), bits(x[i])) << at;
      }
      Words w(n, -1);
      append(b.run("ieeepk " + of, [&] { k.ieeepk(x.data(), w.data(), n); }), w);
    }
  }

  // The way back, from levels and words of every bit pattern: the 31 value
  // bits of each half taken, the top ones masked off.
  for (std::size_t n : kLengths) {
    std::mt19937_64 rng(1000 + n);
    Words levels(n), words((n + 1) / 2);
    for (std::int64_t& q : levels) q = static_cast<std::int64_t>(rng() & 0x7FFFFFFF);
    for (std::int64_t& w : words) w = static_cast<std::int64_t>(rng());
    if (n > 0) {
      levels[0] = 0;
      levels[n - 1] = 0x7FFFFFFF;  // the top level, snapped to xmax
    }
    for (const Scale& s : scales) {
      const std::string at = "n=" + std::to_string(n) + ", " + s.what;
      Reals x(n, 7.0);
      append(b.run("decode " + at,
                   [&] { k.decode(levels.data(), x.data(), n, s.xmin, s.xmax, s.xscal, s.test); }),
             x);
      Reals y(n, 7.0);
      append(b.run("unpack32 " + at,
                   [&] { k.unpack32(y.data(), words.data(), n, s.xmin, s.xmax, s.xscal, s.test); }),
             y);
    }

    // ieeeup over words of any bits: negative zeros in every group of eight
    // of the first three, none after them.
    Words in(n);
    for (std::int64_t& w : in) w = static_cast<std::int64_t>(rng());
    for (std::size_t i = 0; i < n && i < 24; i += 5) in[i] = INT64_MIN;
    if (n > 20) in[9] = static_cast<std::int64_t>(bits(kSignallingNan));
    Reals out(n, 7.0);
    Words words_in = in;
    Result& up =
        b.run("ieeeup n=" + std::to_string(n), [&] { k.ieeeup(words_in.data(), out.data(), n); });
    append(up, out);
    append(up, words_in);
  }
}

// A field of lm waves by nlat latitudes of complex coefficients, with the
// values of a kind at some places: zeros of both signs, and (special)
// NaNs, infinities, subnormals and values whose square overflows.
Reals coefficients(std::size_t lm, std::size_t nlat, bool special, std::uint64_t seed) {
  std::mt19937_64 rng(seed);
  Reals f(2 * lm * nlat);
  for (double& v : f) v = -100.0 + 200.0 * static_cast<double>(rng() >> 11) * 0x1p-53;
  const double s[] = {0.0,        -0.0,    kQuietNan, kInf,           -kInf,
                      kSubnormal, 1.0e200, -3.0e155,  kSignallingNan, -0.0};
  for (std::size_t i = 0; i < f.size(); i += special ? 3 : 11) {
    f[i] = s[(i / 3) % (special ? 10 : 2)];
  }
  // Both parts NaNs of different payloads: the payload of the amplitude is
  // the one of whichever operand comes first in each operation.
  for (std::size_t c : {std::size_t{1}, std::size_t{5}}) {
    if (special && 2 * c + 1 < f.size()) {
      f[2 * c] = std::bit_cast<double>(std::uint64_t{0x7FF8000000000123});
      f[2 * c + 1] = std::bit_cast<double>(std::uint64_t{0xFFF8000000000456});
    }
  }
  return f;
}

// The view of a density-2 "FOUR" record of `words` (lm coefficients a
// row) between xmin and xmax, as density2_view gives it.
packing::Density2View fields32(const Words& words, double xmin, double xmax, std::int64_t lm) {
  packing::Density2View w;
  w.row = lm;
  w.words = words.data();
  w.count = static_cast<std::int64_t>(2 * words.size());
  w.xmin = xmin;
  w.xmax = xmax;
  w.xscal = (xmax - xmin) / 2147483647.0;
  w.test = w.xscal * 0.5;
  return w;
}

void amplitude_battery(Battery& b) {
  const AmplitudeKernels& k = amplitude_kernels();
  constexpr double kGap = 12345.0;  // the word between rows
  std::uint64_t seed = 7;
  struct Shape {
    std::size_t lm, nlat, nlev;
  };
  std::vector<Shape> shapes = {{64, 96, 2}};
  for (std::size_t lm : kLengths) {
    for (std::size_t nlat : kLengths) {
      if (lm <= 33 && nlat <= 33) shapes.push_back({lm, nlat, 3});
    }
  }
  for (const Shape& sh : shapes) {
    for (bool special : {false, true}) {
      const std::string of = "lm=" + std::to_string(sh.lm) + " nlat=" + std::to_string(sh.nlat) +
                             (special ? " special" : "");
      const Reals f = coefficients(sh.lm, sh.nlat, special, seed++);
      Reals out(sh.lm * sh.nlev * (sh.nlat + 1), kGap), first(sh.nlat, 7.0);
      for (std::size_t l = 0; l < sh.nlev; ++l) {
        // Level l's field is f for every level here; the rows differ.
        Result& r = b.run("waves " + of + " l=" + std::to_string(l), [&] {
          k.waves(f.data(), sh.lm, sh.nlat, 0, sh.lm, sh.nlev, l, out.data(), first.data());
        });
        append(r, out);
        append(r, first);
        // The same field as the words of a density-1 record: the same bits.
        Words fw(f.size());
        for (std::size_t i = 0; i < f.size(); ++i) fw[i] = std::bit_cast<std::int64_t>(f[i]);
        Reals out_w(out.size(), kGap), first_w(sh.nlat, 7.0);
        append(b.run("waves_words " + of + " l=" + std::to_string(l),
                     [&] {
                       k.waves_words(fw.data(), sh.lm, sh.nlat, 0, sh.lm, sh.nlev, l, out_w.data(),
                                     first_w.data());
                     }),
               out_w);
      }
      for (std::size_t j = 0; j < sh.nlat && sh.lm > 0; ++j) {
        ASSERT_EQ(bits(first[j]), bits(f[2 * j * sh.lm])) << "waves " << of << ": first, " << j;
      }
      for (std::size_t i = sh.nlat; i < out.size(); i += sh.nlat + 1) {
        ASSERT_EQ(out[i], kGap) << "waves " << of << ": the word between rows, at " << i;
      }
      // Some of the waves, from the second: their rows from the first row.
      if (sh.lm > 1) {
        const std::size_t count = std::min<std::size_t>(sh.lm - 1, 6);
        Reals part(count * sh.nlev * (sh.nlat + 1), kGap);
        Reals untouched(sh.nlat, 7.0);
        append(b.run("waves from 1 " + of,
                     [&] {
                       k.waves(f.data(), sh.lm, sh.nlat, 1, count, sh.nlev, 1, part.data(),
                               untouched.data());
                     }),
               part);
        ASSERT_EQ(untouched, Reals(sh.nlat, 7.0)) << "waves from 1 " << of << ": first written";
      }

      // From the words of a density-2 record, of any bits (the top bit of
      // each field masked off), at two scales.
      std::mt19937_64 rng(seed);
      Words words(sh.lm * sh.nlat);
      for (std::int64_t& w : words) w = static_cast<std::int64_t>(rng());
      // Levels 0 over 0 to the largest real, but for one wave-0 imaginary
      // part at the top level, whose decoding overflows alone: cleared
      // afterwards, it must raise all the same.
      Words zeros(words.size(), 0);
      if (!zeros.empty()) zeros[sh.lm * (sh.nlat / 2)] = 0x7FFFFFFF;
      const std::int64_t sh_lm = static_cast<std::int64_t>(sh.lm);
      const struct {
        const char* what;
        packing::Density2View w;
      } scales[] = {{"levels of -3 to 5", fields32(words, -3.0, 5.0, sh_lm)},
                    {"an infinite step", fields32(words, -1.0e308, 1.0e308, sh_lm)},
                    {"one overflowing field",
                     fields32(zeros, 0.0, std::numeric_limits<double>::max(), sh_lm)}};
      for (const auto& [what, w] : scales) {
        const std::string at = of + ", " + what;
        Reals rows(sh.lm * sh.nlev * (sh.nlat + 1), kGap), first32(sh.nlat, 7.0);
        Result& r = b.run("waves32 " + at, [&] {
          k.waves32(w, sh.lm, sh.nlat, 0, sh.lm, sh.nlev, sh.nlev - 1, rows.data(), first32.data());
        });
        append(r, rows);
        append(r, first32);
      }
      // Wave 1's row of latitudes, as the exact way makes a record.
      if (sh.lm > 1) {
        Reals g(sh.nlat, 7.0);
        append(b.run("row " + of, [&] { k.row(f.data() + 2, 2 * sh.lm, sh.nlat, g.data()); }), g);
      }
    }
  }
}

std::vector<Result> battery() {
  Battery b;
  codec_battery(b);
  amplitude_battery(b);
  return b.results();
}

class Kernels : public testing::Test {
 protected:
  void TearDown() override { isa::choose(saved_); }

  std::vector<isa::Set> sets_here() const {
    std::vector<isa::Set> sets;
    for (int s = 0; s < isa::kSets; ++s) {
      if (isa::runs_here(static_cast<isa::Set>(s))) sets.push_back(static_cast<isa::Set>(s));
    }
    return sets;
  }

 private:
  isa::Set saved_ = isa::active();
};

TEST_F(Kernels, EverySetGivesTheSameBits) {
  const std::vector<isa::Set> sets = sets_here();
  if (sets.size() < 2) GTEST_SKIP() << "this processor runs the baseline kernels only";
  ASSERT_TRUE(isa::choose(sets[0]));
  const std::vector<Result> want = battery();
  for (std::size_t s = 1; s < sets.size(); ++s) {
    SCOPED_TRACE(std::string(isa::name(sets[s])) + " against " + std::string(isa::name(sets[0])));
    ASSERT_TRUE(isa::choose(sets[s]));
    // The tables really differ: otherwise the comparison proves nothing.
    ASSERT_NE(&packing::kernels(), &packing::kernels_of(sets[0]));
    ASSERT_NE(&amplitude_kernels(), &amplitude_kernels_of(sets[0]));
    const std::vector<Result> got = battery();
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      const Result& a = want[i];
      const Result& r = got[i];
      ASSERT_EQ(r.what, a.what);
      EXPECT_EQ(r.raised, a.raised) << r.what << ": exceptions raised";
      ASSERT_EQ(r.bits.size(), a.bits.size()) << r.what;
      for (std::size_t j = 0; j < r.bits.size(); ++j) {
        if (r.bits[j] != a.bits[j]) {
          ADD_FAILURE() << r.what << ": word " << j << " is 0x" << std::hex << r.bits[j] << ", 0x"
                        << a.bits[j] << " in the other set";
          break;
        }
      }
    }
  }
}

// The contracts every set keeps on its own, so that a processor with one
// set checks them too: the extremes' choice among zeros and NaNs, ieeeup's
// negative zero, and the exceptions of the amplitudes that end a run.
TEST_F(Kernels, KnownAnswersInEverySet) {
  for (isa::Set set : sets_here()) {
    SCOPED_TRACE(isa::name(set));
    ASSERT_TRUE(isa::choose(set));
    const packing::Kernels& k = packing::kernels();

    // Of zeros of both signs the first one in x, wherever the lanes put it
    // (40 values: whole groups of lanes, then a tail); a NaN never taken.
    const auto ones_with = [](std::size_t i, double a, std::size_t j, double b) {
      Reals x(40, 1.0);
      x[i] = a;
      x[j] = b;
      return x;
    };
    struct Extremes {
      const char* what;
      Reals x;
      double xmin, xmax;
      bool invalid;
    };
    const Extremes cases[] = {
        {"+0 first", {0.0, -0.0, 0.0}, 0.0, 0.0, false},
        {"-0 first", {3.0, -0.0, 1.0, 0.0}, -0.0, 3.0, false},
        {"-0 then +0 in two lanes", ones_with(2, -0.0, 5, 0.0), -0.0, 1.0, false},
        {"+0 then -0 in two lanes", ones_with(2, 0.0, 5, -0.0), 0.0, 1.0, false},
        {"-0 in the tail after +0", ones_with(1, 0.0, 37, -0.0), 0.0, 1.0, false},
        {"-0 first, in the tail", ones_with(35, -0.0, 38, 0.0), -0.0, 1.0, false},
        {"a NaN is never taken", {kQuietNan, 2.0, 1.0, kQuietNan}, 1.0, 2.0, true},
        {"none", {}, kVlarge, -kVlarge, false},
    };
    for (const Extremes& c : cases) {
      double lo = kVlarge, hi = -kVlarge;
      std::feclearexcept(FE_ALL_EXCEPT);
      k.extremes(c.x.data(), static_cast<std::int64_t>(c.x.size()), lo, hi);
      EXPECT_EQ(std::fetestexcept(FE_INVALID) != 0, c.invalid) << c.what;
      EXPECT_EQ(bits(lo), bits(c.xmin)) << c.what;
      EXPECT_EQ(bits(hi), bits(c.xmax)) << c.what;
    }

    Words words = {INT64_MIN, 1, INT64_MIN, -1, 0, 0, 0, 0, INT64_MIN};
    Reals out(words.size());
    k.ieeeup(words.data(), out.data(), static_cast<std::int64_t>(words.size()));
    EXPECT_EQ(words, (Words{0, 1, 0, -1, 0, 0, 0, 0, 0}));
    EXPECT_EQ(bits(out[0]), 0u);
    EXPECT_EQ(bits(out[3]), ~std::uint64_t{0});

    // Twice the modulus of 3 + 4i is 10; a square that overflows raises the
    // overflow, a signalling NaN the invalid operation, and neither a
    // quiet NaN nor an infinity raises anything; of two NaNs the
    // imaginary part's is kept.
    struct Amplitude {
      const char* what;
      double re, im;
      std::uint64_t want;
      int raised;
    };
    const Amplitude amps[] = {
        {"3 + 4i", 3.0, 4.0, bits(10.0), 0},
        {"-0 - 0i", -0.0, -0.0, 0, 0},
        {"a square that overflows", 1.0e200, 1.0, bits(kInf), FE_OVERFLOW},
        {"a signalling NaN", 1.0, kSignallingNan, 0x7FF8000000000001, FE_INVALID},
        {"a quiet NaN", kQuietNan, 1.0, bits(kQuietNan), 0},
        {"an infinity", -kInf, 1.0, bits(kInf), 0},
        {"two NaNs", std::bit_cast<double>(std::uint64_t{0x7FF8000000000123}),
         std::bit_cast<double>(std::uint64_t{0xFFF8000000000456}), 0xFFF8000000000456, 0},
    };
    for (const Amplitude& a : amps) {
      // A latitude of its own, and one lane of a tile of four by four.
      for (std::size_t lm : {1, 4}) {
        Reals f(2 * lm * 4, 1.0);
        f[2 * (lm - 1)] = a.re;
        f[2 * (lm - 1) + 1] = a.im;
        Reals amp(lm * 5, 0.0);
        std::feclearexcept(FE_ALL_EXCEPT);
        Reals first(4);
        amplitude_kernels().waves(f.data(), lm, 4, 0, lm, 1, 0, amp.data(), first.data());
        EXPECT_EQ(bits(amp[(lm - 1) * 5]), a.want) << a.what << ", lm=" << lm;
        EXPECT_EQ(std::fetestexcept(kTraps), a.raised) << a.what << ", lm=" << lm;
      }
    }

    // From a density-2 record's words: each field decoded as
    // xmin + level * xscal, or xmax within half a step of it; wave 0's
    // amplitude that of its real part alone, which goes to `first`. Five
    // waves by six latitudes: a tile of four by four and what is left.
    const std::int64_t lm = 5, nlat = 6;
    Words record(lm * nlat);
    std::mt19937_64 rng(99);
    for (std::int64_t& w : record) w = static_cast<std::int64_t>(rng());
    record[0] = std::int64_t{0x7FFFFFFF} << 32 | 0x7FFFFFFE;  // levels at the top: xmax
    const packing::Density2View w = fields32(record, -2.0, 3.0, lm);
    const auto value = [&w](std::uint64_t level) {
      const double v = -2.0 + static_cast<double>(level & 0x7FFFFFFF) * w.xscal;
      return std::fabs(v - 3.0) < w.test ? 3.0 : v;
    };
    Reals rows(lm * (nlat + 1), kVlarge), first(nlat, kVlarge);
    std::feclearexcept(FE_ALL_EXCEPT);
    amplitude_kernels().waves32(w, lm, nlat, 0, lm, 1, 0, rows.data(), first.data());
    EXPECT_EQ(std::fetestexcept(kTraps), 0);
    EXPECT_EQ(first[0], 3.0);
    EXPECT_EQ(rows[0], 6.0);
    for (std::int64_t j = 0; j < nlat; ++j) {
      for (std::int64_t m = 0; m < lm; ++m) {
        const std::uint64_t word = static_cast<std::uint64_t>(record[j * lm + m]);
        const double re = value(word >> 32), im = m == 0 ? 0.0 : value(word);
        const double s = std::sqrt(re * re + im * im);
        EXPECT_EQ(bits(rows[m * (nlat + 1) + j]), bits(s + s)) << "wave " << m << " latitude " << j;
        if (m == 0) {
          EXPECT_EQ(bits(first[j]), bits(re)) << "latitude " << j;
        }
      }
    }
  }
}

// The amplitudes a run makes from a density-2 record's words through the
// codec's view of it (density2_view, then waves32) equal those made from
// the values recup2 decodes from the same record (recup2, then waves),
// bits and floating-point exceptions alike, in every set: the view, the
// decoding and the wave-0 rule cannot part. Shapes of whole tiles, of
// waves and latitudes left over, and T63; scales of every kind: an
// ordinary range, one just wider than a constant field, one of negative values, one whose step is
// infinite, and one whose top level overflows as it is decoded.
TEST_F(Kernels, AmplitudesFromTheRecordViewAreThoseOfRecup2) {
  machtyp.machine = 1;
  machtyp.intsize = 1;
  realtyp.bits = 64;
  realtyp.root2 = 0x3FF6A09E667F3BCDu;
  struct Shape {
    std::int64_t lm, nlat;
  };
  const Shape shapes[] = {{1, 1}, {2, 3}, {4, 4}, {5, 7}, {13, 9}, {33, 1}, {1, 33}, {64, 96}};
  struct Bounds {
    const char* what;
    double xmin, xmax;
  };
  const Bounds scales[] = {
      {"-3 to 5", -3.0, 5.0},
      {"a range just wider than a constant field", 1.0e-38, 3.5e-38},
      {"negative values", -0.5, -0.25},
      {"an infinite step", -1.0e308, 1.0e308},
      {"the top level overflows", 0.0, std::numeric_limits<double>::max()},
  };
  const std::int64_t kFour = nc4to8("FOUR");
  for (isa::Set set : sets_here()) {
    ASSERT_TRUE(isa::choose(set));
    const AmplitudeKernels& k = amplitude_kernels();
    std::uint64_t seed = 11;
    for (const Shape& sh : shapes) {
      for (const Bounds& sc : scales) {
        SCOPED_TRACE(std::string(isa::name(set)) + ", lm=" + std::to_string(sh.lm) +
                     " nlat=" + std::to_string(sh.nlat) + ", " + sc.what);
        const std::int64_t n = sh.lm * sh.nlat;  // coefficients, one word each
        Words rec(recformat::kLabelWords + 2 + static_cast<std::size_t>(n));
        setlab(rec, kFour, 0, nc4to8("TEMP"), 5, sh.lm, sh.nlat, 0, 2);
        rec[recformat::kLabelWords] = std::bit_cast<std::int64_t>(sc.xmin);
        rec[recformat::kLabelWords + 1] = std::bit_cast<std::int64_t>(sc.xmax);
        std::mt19937_64 rng(seed++);
        for (std::int64_t i = 0; i < n; ++i) {
          // Any bits, the fields' top bits among them; some at the top level.
          std::uint64_t w = rng();
          if (i % 7 == 3) w |= 0x7FFFFFFF7FFFFFFFu;
          rec[recformat::kLabelWords + 2 + static_cast<std::size_t>(i)] =
              static_cast<std::int64_t>(w);
        }
        const std::size_t rows = static_cast<std::size_t>(sh.lm * (sh.nlat + 1));

        Words a = rec;
        Reals out_a(rows, 7.0), first_a(static_cast<std::size_t>(sh.nlat), 7.0);
        std::feclearexcept(FE_ALL_EXCEPT);
        packing::Density2View view;
        ASSERT_TRUE(density2_view(a, static_cast<std::size_t>(2 * n), view));
        k.waves32(view, sh.lm, sh.nlat, 0, sh.lm, 1, 0, out_a.data(), first_a.data());
        const int raised_a = std::fetestexcept(kTraps);

        Words b = rec;
        Reals values(static_cast<std::size_t>(2 * n));
        Reals out_b(rows, 7.0), first_b(static_cast<std::size_t>(sh.nlat), 7.0);
        std::feclearexcept(FE_ALL_EXCEPT);
        recup2(values, b);
        k.waves(values.data(), sh.lm, sh.nlat, 0, sh.lm, 1, 0, out_b.data(), first_b.data());
        const int raised_b = std::fetestexcept(kTraps);

        EXPECT_EQ(raised_a, raised_b);
        for (std::size_t i = 0; i < rows; ++i) {
          ASSERT_EQ(bits(out_a[i]), bits(out_b[i])) << "amplitude " << i;
        }
        for (std::size_t j = 0; j < first_a.size(); ++j) {
          ASSERT_EQ(bits(first_a[j]), bits(first_b[j])) << "first wave, latitude " << j;
        }
        EXPECT_EQ(a, b) << "the record's words afterwards";
      }
    }
  }
  std::feclearexcept(FE_ALL_EXCEPT);
}

}  // namespace
