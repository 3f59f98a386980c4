// recgrid's two passes over hand-made files whose labels cannot be true,
// its latitudes and their cells against known values, and the pairing of
// cross-sections with the "FOUR" sets they were made from.
#include "recgrid.h"

#include <gsl/gsl_integration.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "child.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "recformat/label.h"

namespace {

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t k2to62 = std::int64_t{1} << 62;

// A record file as bytes, little-endian or big-endian, in the order a
// reader meets them (the hosts of the tests are little-endian).
struct Bytes {
  std::string b;
  bool big = false;

  std::string word(std::int64_t w) const {
    char c[8];
    std::memcpy(c, &w, 8);
    std::string s(c, 8);
    return big ? std::string(s.rbegin(), s.rend()) : s;
  }
  // A character word as the file holds it: its eight characters in order
  // in a big-endian file, reversed in a little-endian one.
  std::string chars(std::string four) const {
    four.resize(8, ' ');
    return big ? four : std::string(four.rbegin(), four.rend());
  }
  Bytes& physical(const std::string& data) {
    const std::uint32_t n = static_cast<std::uint32_t>(data.size());
    char c[4];
    std::memcpy(c, &n, 4);
    const std::string len = big ? std::string{c[3], c[2], c[1], c[0]} : std::string(c, 4);
    b += len + data + len;
    return *this;
  }
  Bytes& label(const char* kind, std::int64_t nstep, const char* name, std::int64_t level,
               std::int64_t dim1, std::int64_t dim2, std::int64_t npack) {
    return physical(chars(kind) + word(nstep) + chars(name) + word(level) + word(dim1) +
                    word(dim2) + word(0) + word(npack));
  }
  Bytes& data(const std::vector<double>& values) {
    std::string d;
    for (double v : values) {
      std::int64_t w = 0;
      std::memcpy(&w, &v, 8);
      d += word(w);
    }
    return physical(d);
  }
  Bytes& zero_words(std::size_t n) { return physical(std::string(8 * n, '\0')); }
  // A record the scan must keep: "GRID OK", 2 by 1 values at density 1.
  Bytes& good() { return label("GRID", 0, "OK", 1, 2, 1, 1).data({1.5, 2.5}); }
};

// The scan and the reading of the values of a file, every value handed on
// checked against the place the scan gave its record.
struct Outcome {
  recgrid::Scan scan;
  std::vector<std::vector<double>> taken;  // values of each record read, by record
  bool read = false;
};

Outcome scan_bytes(const std::string& bytes) {
  testsupport::TempDir dir;
  const std::string path = dir.file("in.rec");
  testsupport::write_file(path, bytes);
  unitio::open_unit(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist);
  Outcome o;
  o.scan = recgrid::scan(1, static_cast<std::int64_t>(bytes.size() / 8));
  o.taken.resize(static_cast<std::size_t>(o.scan.records));
  o.read = recgrid::read_values(1, o.scan, [&](const recgrid::Record& rec) {
    const std::int64_t r = rec.index;
    const std::span<const double> values = rec.values;
    const recgrid::Place& p = rec.place;
    const recgrid::Field& f = o.scan.fields[static_cast<std::size_t>(p.field)];
    EXPECT_LT(p.index, f.count);
    std::int64_t want = f.dim1 * f.dim2;
    switch (f.layout) {
      case recgrid::Layout::zonl:
        want = f.nlat;
        EXPECT_LT(p.wave, static_cast<std::int64_t>(f.waves.size()));
        EXPECT_LT(p.level, static_cast<std::int64_t>(f.levels.size()));
        break;
      case recgrid::Layout::four:
        want = 2 * static_cast<std::int64_t>(f.waves.size()) * f.nlat;
        EXPECT_LT(p.level, static_cast<std::int64_t>(f.levels.size()));
        break;
      case recgrid::Layout::complex:
        want *= 2;
        break;
      case recgrid::Layout::text:
        want = 0;
        break;
      case recgrid::Layout::generic:
        break;
    }
    EXPECT_EQ(static_cast<std::int64_t>(values.size()), want) << "record " << r + 1;
    o.taken[static_cast<std::size_t>(r)].assign(values.begin(), values.end());
    return true;
  });
  unitio::close_unit(1);
  return o;
}

struct LabelCase {
  const char* what;
  Bytes file;
  std::vector<std::string> problems;  // every line the scan gives, in order
  bool good_last = true;              // the file ends with Bytes::good(), read as it is
};

std::vector<LabelCase> label_cases() {
  std::vector<LabelCase> c;
  const std::string g = "GRID         0  ";
  c.push_back({"a CHAR record whose len - 8 overflows",
               Bytes().label("CHAR", 0, "TXT", 1, kMax - 3, 1, 0).zero_words(2).good(),
               {"record 1 (CHAR         0  TXT          1********       1       0       0): left "
                "out: 9223372036854775804 values, more than the file can hold (24 words)"}});
  c.push_back({"a density whose negation overflows",
               Bytes().label("GRID", 0, "D", 1, 1, 1, kMin).zero_words(1).good(),
               {"record 1 (" + g +
                "D            1       1       1       0********): left out: density "
                "-9223372036854775808 is not one the library reads"}});
  c.push_back({"a FOUR label of 4 waves by 2^62 + 1 latitudes, its product wrapping to 8",
               Bytes().label("FOUR", 0, "T", 1, 4, k2to62 + 1, 1).zero_words(8).good(),
               {"record 1 (FOUR         0  T            1       4********       0       1): left "
                "out: 4 by 4611686018427387905 values do not fit in 64 bits"}});
  c.push_back({"a FOUR label of 2^62 + 1 waves in a 144-byte file",
               Bytes().label("FOUR", 0, "T", 1, k2to62 + 1, 4, 1).zero_words(8),
               {"record 1 (FOUR         0  T            1********       4       0       1): left "
                "out: 4611686018427387905 by 4 values do not fit in 64 bits"},
               false});
  c.push_back({"a FOUR label of 2^40 waves, no overflow, far beyond the file",
               Bytes().label("FOUR", 0, "T", 1, std::int64_t{1} << 40, 1, 1).zero_words(2).good(),
               {"record 1 (FOUR         0  T            1********       1       0       1): left "
                "out: 2199023255552 values, more than the file can hold (24 words)"}});
  c.push_back({"a LABL record at density 2 labelled 100 x 100 holding 10 values",
               Bytes().label("LABL", 0, "L", 1, 100, 100, 2).zero_words(7).good(),
               {"record 1 (LABL         0  L            1     100     100       0       2): left "
                "out: its dimensions 100 by 100 are not the 10 values a \"LABL\" record at "
                "density 2 holds"}});
  c.push_back({"a negative dimension",
               Bytes().label("GRID", 0, "N", 1, -3, 2, 1).zero_words(0).good(),
               {"record 1 (" + g +
                "N            1      -3       2       0       1): left out: a negative dimension "
                "(-3 by 2)"}});
  c.push_back({"a data section longer than the file",
               Bytes().label("GRID", 0, "BIG", 1, 100, 1, 1).zero_words(2).good(),
               {"record 1 (" + g +
                "BIG          1     100       1       0       1): left out: 100 values, more than "
                "the file can hold (24 words)"}});
  {
    // 500 ZONL records of one value, each its own wave and level: a first
    // set of 500 x 500 places, more values than the file of 13 words a
    // record can hold.
    Bytes b;
    for (int i = 0; i < 500; ++i) b.label("ZONL", i, "Z", i, 1, 1, 1).data({1.0});
    c.push_back({"a ZONL first set whose grid outgrows the file",
                 b.good(),
                 {"ZONL Z: left out: its first set spans 500 waves by 500 levels of 1 values a "
                  "record, more values than the file holds"}});
  }
  {
    // 30 waves by 30 levels, one record each on the diagonal: the first 20
    // holes are named, the rest counted.
    Bytes b;
    for (int i = 0; i < 30; ++i) b.label("ZONL", i, "Z", i, 1, 1, 1).data({1.0});
    LabelCase holes{"holes named up to 20, the rest counted", b.good(), {}};
    for (int l = 1; l <= 20; ++l) {
      holes.problems.push_back("ZONL Z set 0: no record for wave 0 level " + std::to_string(l) +
                               " (its values are missing)");
    }
    holes.problems.push_back(
        "ZONL Z: 850 more places of its sets have no record (their values are missing)");
    c.push_back(holes);
  }
  {
    // The same 30 x 30 grid, then one record per set: sets of 900 values
    // that the file cannot hold beyond the 90th.
    Bytes b;
    for (int i = 0; i < 30; ++i) b.label("ZONL", i, "Z", i, 1, 1, 1).data({1.0});
    for (int i = 0; i < 200; ++i) b.label("ZONL", 0, "Z", 0, 1, 1, 1).data({2.0});
    c.push_back({"ZONL sets whose holes outgrow the file", b.good(), {}});
  }
  return c;
}

TEST(RecgridLabels, EveryImpossibleLabelNamedAndLeftOutTheRestRead) {
  machtyp.machine = 1;
  machtyp.intsize = 1;
  for (const LabelCase& c : label_cases()) {
    SCOPED_TRACE(c.what);
    const Outcome o = scan_bytes(c.file.b);
    EXPECT_TRUE(o.scan.complete);
    EXPECT_TRUE(o.read);
    if (std::string(c.what) == "ZONL sets whose holes outgrow the file") {
      // Checked by its parts: the refusal of the record that would start
      // the set too many: 90 sets of 900 values are 81,000, 91 more than 32
      // a word of the file's 2,542 words.
      ASSERT_FALSE(o.scan.problems.empty());
      EXPECT_EQ(o.scan.problems.front(),
                "record 120 (ZONL         0  Z            0       1       1       0       1): "
                "left out with every record of ZONL Z after it: its sets of 900 values make "
                "more values than the file holds");
      EXPECT_EQ(o.scan.fields.front().count, 90);
    } else if (std::string(c.what).starts_with("holes")) {
      EXPECT_EQ(o.scan.problems.size(), c.problems.size());
      for (std::size_t i = 0; i < c.problems.size() && i < o.scan.problems.size(); ++i) {
        EXPECT_EQ(o.scan.problems[i], c.problems[i]);
      }
    } else {
      EXPECT_EQ(o.scan.problems, c.problems);
    }
    const std::size_t n = static_cast<std::size_t>(o.scan.records);
    if (c.good_last) {
      ASSERT_GE(n, 1u);
      EXPECT_EQ(o.taken[n - 1], (std::vector<double>{1.5, 2.5}));
    } else {
      EXPECT_TRUE(o.scan.fields.empty());
    }
  }
}

// open_input's refusals end the run through toolkit::fail: the reason on
// standard error after the tool's name, status 2, nothing on the listing. A
// pipe is refused before it is opened (an open would wait for a writer,
// and the second pass could not read it again).
TEST(RecgridOpen, RefusalsEndTheRunWithTheirReason) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("pipe"), rec = dir.file("in.rec"), text = dir.file("text");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  Bytes one;
  testsupport::write_file(rec, one.good().b);
  testsupport::write_file(text, "no record file at all\n");
  struct Case {
    std::string in, out, err;
  };
  const Case cases[] = {
      {dir.file("none"), dir.file("out"),
       "tool: " + dir.file("none") + ": No such file or directory\n"},
      {fifo, dir.file("out"),
       "tool: " + fifo +
           ": is not a regular file; its records are read twice (write it to a "
           "file first)\n"},
      {rec, rec, "tool: " + rec + ": is the input file; the output must be another file\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_CHILD_ERR(2, "", c.err, [&] {
      (void)recgrid::open_input(c.in, c.out, 0, "the output must be another file");
    });
  }
  // The reader's warning and the layer's report of the failed first record,
  // then the refusal.
  EXPECT_CHILD_ERR(2, "WARNING: ERROR OCCURRED DURING READ\n",
                   testing::EndsWith("tool: " + text +
                                     ": cannot be read as a record file (its first record fails: "
                                     "reported above)\n"),
                   [&] { (void)recgrid::open_input(text, dir.file("out"), 0, ""); });
}

// The former form ends through the caller's `refuse` in place of
// toolkit::fail; a big-endian file is read in its order, found through the
// one open.
[[noreturn]] void refuse(const std::string& why) { throw std::runtime_error(why); }

TEST(RecgridOpen, PipeRefusedBigEndianFileFoundThroughItsOneOpen) {
  testsupport::TempDir dir;
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  try {
    recgrid::open_input(fifo, dir.file("out.nc"), 0, "", refuse);
    ADD_FAILURE() << "a pipe was opened";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), fifo +
                                         ": is not a regular file; its records are read twice "
                                         "(write it to a file first)");
  }

  Bytes big;
  big.big = true;
  big.good();
  const std::string path = dir.file("big.rec");
  testsupport::write_file(path, big.b);
  recgrid::Input in = recgrid::open_input(path, dir.file("out.nc"), 0, "");
  EXPECT_EQ(in.order, "big-endian");
  ASSERT_EQ(in.scan.fields.size(), 1u);
  EXPECT_EQ(in.scan.fields[0].name, "OK");
  EXPECT_TRUE(in.scan.problems.empty());
  std::vector<double> got;
  EXPECT_TRUE(recgrid::read_values(1, in.scan, [&](const recgrid::Record& r) {
    got.assign(r.values.begin(), r.values.end());
    return true;
  }));
  EXPECT_EQ(got, (std::vector<double>{1.5, 2.5}));
  unitio::close_unit(1);
  unitio::set_convert_setting(nullptr);
}

// The second pass: a take that returns false ends it there (rec2nc's float
// check reads no further than it must); a file cut between the passes
// ends it with one line, however often it is run (recplot reads a batch of
// sets a pass).
TEST(RecgridValues, StopsWhereTakeSaysAndNamesAFailedReadOnce) {
  testsupport::TempDir dir;
  const std::string path = dir.file("in.rec");
  Bytes three;
  three.good().good().good();
  testsupport::write_file(path, three.b);
  unitio::open_unit(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist);
  recgrid::Scan scan = recgrid::scan(1, static_cast<std::int64_t>(three.b.size() / 8));
  ASSERT_EQ(scan.placed, 3);
  std::vector<std::int64_t> seen;
  EXPECT_TRUE(recgrid::read_values(1, scan, [&](const recgrid::Record& r) {
    seen.push_back(r.index);
    return r.index < 1;
  }));
  EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1}));
  EXPECT_TRUE(scan.problems.empty());

  testsupport::write_file(path, three.b.substr(0, three.b.size() * 2 / 3));
  for (int pass = 0; pass < 2; ++pass) {
    seen.clear();
    EXPECT_FALSE(recgrid::read_values(1, scan, [&](const recgrid::Record& r) {
      seen.push_back(r.index);
      return true;
    }));
    EXPECT_EQ(seen, (std::vector<std::int64_t>{0, 1}));
  }
  EXPECT_EQ(scan.problems,
            (std::vector<std::string>{
                "record 3 (records 5-6 of the file: label and data) could not be read: it and "
                "every record after it are left out"}));
  EXPECT_FALSE(scan.complete);
  unitio::close_unit(1);
}

// Gaussian latitudes: the zeros of P_n in closed form for n = 2 to 5, GSL's
// nodes for moderate n, Tricomi's expansion where it is exact to double
// precision (large n, away from the poles), and the shape of the rest.
double ulps(double a, double b) {
  const double m = std::max(std::fabs(a), std::fabs(b));
  return std::fabs(a - b) / (m > 0 ? std::ldexp(1.0, std::ilogb(m) - 52) : 1e-300);
}

TEST(RecgridLatitudes, GaussianSinesAgainstKnownZeros) {
  struct Known {
    std::int64_t n;
    std::vector<double> north;  // the non-negative zeros, increasing
  };
  const Known known[] = {
      {1, {0.0}},
      {2, {1.0 / std::sqrt(3.0)}},
      {3, {0.0, std::sqrt(3.0 / 5.0)}},
      {4,
       {std::sqrt(3.0 / 7.0 - 2.0 / 7.0 * std::sqrt(6.0 / 5.0)),
        std::sqrt(3.0 / 7.0 + 2.0 / 7.0 * std::sqrt(6.0 / 5.0))}},
      {5,
       {0.0, std::sqrt(5.0 - 2.0 * std::sqrt(10.0 / 7.0)) / 3.0,
        std::sqrt(5.0 + 2.0 * std::sqrt(10.0 / 7.0)) / 3.0}},
  };
  for (const Known& k : known) {
    const std::vector<double> x = recgrid::gauss_sines(k.n);
    ASSERT_EQ(x.size(), static_cast<std::size_t>(k.n));
    const std::size_t half = x.size() / 2;
    for (std::size_t i = 0; i < k.north.size(); ++i) {
      // Within 2 ulps: the closed forms round too.
      EXPECT_LE(ulps(x[half + i], k.north[i]), 2.0) << "n " << k.n << " zero " << i;
    }
  }

  // GSL's Gauss-Legendre nodes: both within a few ulps of the zeros (GSL's
  // own error grows with n to 6 ulps at 4097).
  for (std::int64_t n : {16, 17, 96, 193, 320, 1000, 4097}) {
    const std::vector<double> x = recgrid::gauss_sines(n);
    gsl_integration_glfixed_table* t =
        gsl_integration_glfixed_table_alloc(static_cast<std::size_t>(n));
    std::vector<double> g(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < g.size(); ++i) {
      double w = 0.0;
      gsl_integration_glfixed_point(-1.0, 1.0, i, &g[i], &w, t);
    }
    gsl_integration_glfixed_table_free(t);
    std::sort(g.begin(), g.end());
    double worst = 0.0;
    for (std::size_t i = g.size() / 2; i < g.size(); ++i) {
      worst = std::max(worst, std::fabs(x[i] - g[i]) / std::ldexp(1.0, -52));
    }
    EXPECT_LE(worst, 8.0) << "n " << n << ": ulps of 1";
  }

  // n = 100,000: Tricomi's expansion to n^-4, whose error is O(n^-5), far
  // below an ulp, for the zeros within 60 degrees of the equator: within an
  // ulp.
  const std::int64_t n = 100000;
  const std::vector<double> x = recgrid::gauss_sines(n);
  ASSERT_EQ(x.size(), static_cast<std::size_t>(n));
  EXPECT_TRUE(std::is_sorted(x.begin(), x.end()));
  EXPECT_GT(x.front(), -1.0);
  for (std::size_t i = 0; i < x.size() / 2; ++i) ASSERT_EQ(x[i], -x[x.size() - 1 - i]);
  double worst = 0.0;
  const long double ln = n, pi = 3.141592653589793238462643383279502884L;
  for (std::int64_t k = 1; k <= n / 2; ++k) {
    const long double phi = (4.0L * k - 1.0L) * pi / (4.0L * ln + 2.0L);
    const long double s = std::sin(phi);
    const long double t = (1.0L - 1.0L / (8.0L * ln * ln) + 1.0L / (8.0L * ln * ln * ln) -
                           (39.0L - 28.0L / (s * s)) / (384.0L * ln * ln * ln * ln)) *
                          std::cos(phi);
    if (t > 0.866L) continue;
    // Near the equator in ulps of 0.01: the reference's angle, rounded in
    // long double, is worth no more there.
    const double got = x[static_cast<std::size_t>(n - k)];
    worst = std::max(worst, std::fabs(got - static_cast<double>(t)) /
                                std::ldexp(1.0, std::ilogb(std::max(got, 0.01)) - 52));
  }
  EXPECT_LE(worst, 1.0);
}

TEST(RecgridLatitudes, DegreesSymmetricInEitherOrder) {
  const std::vector<double> g = recgrid::latitudes(5, recgrid::Lat::gauss);
  const std::vector<double> ns = recgrid::latitudes(5, recgrid::Lat::gauss_ns);
  ASSERT_EQ(g.size(), 5u);
  EXPECT_EQ(g[2], 0.0);
  EXPECT_FALSE(std::signbit(g[2]));
  EXPECT_NEAR(g[4], std::asin(std::sqrt(5.0 + 2.0 * std::sqrt(10.0 / 7.0)) / 3.0) * 180.0 / M_PI,
              1e-13);
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(g[i], -g[4 - i]);
    EXPECT_EQ(ns[i], g[4 - i]);
  }
  EXPECT_TRUE(recgrid::latitudes(0, recgrid::Lat::gauss).empty());
  EXPECT_TRUE(recgrid::latitudes(-3, recgrid::Lat::gauss).empty());
}

TEST(RecgridLatitudes, CellsWhoseSineDifferencesAreTheWeights) {
  using recgrid::Lat;
  const double deg = 180.0 / M_PI;
  // Closed forms: two rows split the sphere at the equator; three have the
  // weights 5/9, 8/9, 5/9, so their cells' bounds have the sines -1, -4/9,
  // 4/9, 1.
  EXPECT_EQ(recgrid::gauss_weights(2), (std::vector<double>{1.0, 1.0}));
  EXPECT_EQ(recgrid::lat_bounds(2, Lat::gauss), (std::vector<double>{-90.0, 0.0, 90.0}));
  const std::vector<double> w3 = recgrid::gauss_weights(3);
  const std::vector<double> b3 = recgrid::lat_bounds(3, Lat::gauss);
  ASSERT_EQ(w3.size(), 3u);
  ASSERT_EQ(b3.size(), 4u);
  EXPECT_LE(ulps(w3[0], 5.0 / 9.0), 2.0);
  EXPECT_LE(ulps(w3[1], 8.0 / 9.0), 2.0);
  EXPECT_NEAR(b3[1], std::asin(-4.0 / 9.0) * deg, 1e-13);
  EXPECT_EQ(b3[2], -b3[1]);

  // GSL's Gauss-Legendre weights, tabulated to the last bit up to 100
  // nodes (beyond that GSL's own are off by up to 1e-9 of themselves).
  for (std::int64_t n : {16, 17, 64, 96}) {
    const std::vector<double> w = recgrid::gauss_weights(n);
    gsl_integration_glfixed_table* t =
        gsl_integration_glfixed_table_alloc(static_cast<std::size_t>(n));
    std::vector<std::pair<double, double>> g(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < g.size(); ++i) {
      gsl_integration_glfixed_point(-1.0, 1.0, i, &g[i].first, &g[i].second, t);
    }
    gsl_integration_glfixed_table_free(t);
    std::sort(g.begin(), g.end());
    for (std::size_t i = 0; i < g.size(); ++i) {
      EXPECT_LE(ulps(w[i], g[i].second), 2.0) << "n " << n << " row " << i;
    }
  }
  // Beyond: the quadrature is exact for x^2 and x^40, whose integrals over
  // [-1, 1] are 2/3 and 2/41, the weights near the poles counting most in
  // the second.
  for (std::int64_t n : {193, 1000, 4097}) {
    const std::vector<double> x = recgrid::gauss_sines(n);
    const std::vector<double> w = recgrid::gauss_weights(n);
    long double x2 = 0.0L, x40 = 0.0L;
    for (std::size_t i = 0; i < x.size(); ++i) {
      x2 += static_cast<long double>(w[i]) * x[i] * x[i];
      x40 += static_cast<long double>(w[i]) * std::pow(static_cast<long double>(x[i]), 40);
    }
    EXPECT_NEAR(static_cast<double>(x2), 2.0 / 3.0, 1e-15) << "n " << n;
    EXPECT_NEAR(static_cast<double>(x40), 2.0 / 41.0, 1e-15) << "n " << n;
  }

  // Every form: nlat + 1 bounds from pole to pole in row order, each row
  // inside its cell, exactly symmetric, and the weights the sine
  // differences of the bounds, summing to 2.
  for (Lat lat : {Lat::gauss, Lat::gauss_ns, Lat::regular, Lat::regular_ns, Lat::regular_poles,
                  Lat::regular_poles_ns}) {
    const bool ns = lat == Lat::gauss_ns || lat == Lat::regular_ns || lat == Lat::regular_poles_ns;
    for (std::int64_t n : {1, 2, 5, 96, 181}) {
      const std::string what =
          std::string(recgrid::lat_description(lat)) + ", " + std::to_string(n) + " rows";
      const std::vector<double> row = recgrid::latitudes(n, lat);
      const std::vector<double> b = recgrid::lat_bounds(n, lat);
      const std::vector<double> w = recgrid::lat_weights(n, lat);
      ASSERT_EQ(b.size(), static_cast<std::size_t>(n + 1)) << what;
      ASSERT_EQ(w.size(), static_cast<std::size_t>(n)) << what;
      EXPECT_EQ(b.front(), ns ? 90.0 : -90.0) << what;
      EXPECT_EQ(b.back(), ns ? -90.0 : 90.0) << what;
      double sum = 0.0;
      for (std::size_t i = 0; i < w.size(); ++i) {
        EXPECT_EQ(b[i], -b[b.size() - 1 - i]) << what;
        EXPECT_LE(std::min(b[i], b[i + 1]), row[i]) << what << " row " << i;
        EXPECT_GE(std::max(b[i], b[i + 1]), row[i]) << what << " row " << i;
        const double area = std::fabs(std::sin(b[i + 1] / deg) - std::sin(b[i] / deg));
        EXPECT_NEAR(w[i], area, 1e-14) << what << " row " << i;
        sum += w[i];
      }
      EXPECT_NEAR(sum, 2.0, 1e-13) << what;
    }
  }
  EXPECT_TRUE(recgrid::lat_bounds(4, Lat::index).empty());
  EXPECT_TRUE(recgrid::lat_weights(4, Lat::index).empty());

  // Rows from pole to pole: a 1-degree grid of 181 rows has the whole
  // degrees, the poles' cells half a degree wide.
  const std::vector<double> one = recgrid::latitudes(181, Lat::regular_poles);
  const std::vector<double> edges = recgrid::lat_bounds(181, Lat::regular_poles);
  for (std::size_t i = 0; i < one.size(); ++i) {
    EXPECT_EQ(one[i], -90.0 + static_cast<double>(i)) << "row " << i;
  }
  EXPECT_EQ(edges[1], -89.5);
  EXPECT_EQ(edges[91], 0.5);
  EXPECT_EQ(recgrid::latitudes(181, Lat::regular_poles_ns).front(), 90.0);
  EXPECT_EQ(recgrid::latitudes(1, Lat::regular_poles), (std::vector<double>{0.0}));
  Lat parsed = Lat::gauss;
  EXPECT_TRUE(recgrid::parse_lat("regular-poles-ns", parsed));
  EXPECT_EQ(parsed, Lat::regular_poles_ns);
}

// "ZONL" records of 2 waves at levels 500 and 200, one latitude, `sets`
// sets; "FOUR" records of the same field, one set per step given.
Bytes zonl_file(int sets, const char* name = "T") {
  Bytes b;
  for (int s = 0; s < sets; ++s) {
    for (int m = 0; m < 2; ++m) {
      for (int level : {500, 200}) b.label("ZONL", m, name, level, 1, 1, 1).data({1.0});
    }
  }
  return b;
}
Bytes four_file(const std::vector<std::int64_t>& steps, std::vector<int> levels = {500, 200},
                int lm = 2, int nlat = 1) {
  Bytes b;
  for (std::int64_t step : steps) {
    for (int level : levels) {
      b.label("FOUR", step, "T", level, lm, nlat, 1)
          .data(std::vector<double>(static_cast<std::size_t>(2 * lm * nlat), 0.0));
    }
  }
  return b;
}

TEST(RecgridSteps, CrossSectionsTakeTheStepsOfTheirFourSets) {
  struct Case {
    const char* what;
    Bytes zonl, four;
    std::vector<std::int64_t> steps;  // empty: refused with `why`
    std::string why;
  };
  Bytes cut = four_file({6, 12, 18});  // and the first level of a fourth set
  cut.label("FOUR", 24, "T", 500, 2, 1, 1).data({0, 0, 0, 0});
  const Case cases[] = {
      {"three sets", zonl_file(3), four_file({6, 12, 18}), {6, 12, 18}, ""},
      {"a last set cut short, which wavamp drops", zonl_file(3), cut, {6, 12, 18}, ""},
      {"another field",
       zonl_file(3, "U"),
       four_file({6, 12, 18}),
       {},
       "four.rec holds no \"FOUR\" field U"},
      {"a level fewer", zonl_file(1), four_file({6}, {500}), {}, "T has 2 levels, four.rec's T 1"},
      {"another level",
       zonl_file(1),
       four_file({6}, {500, 300}),
       {},
       "T's level 2 is 200, four.rec's T 300"},
      {"more latitudes",
       zonl_file(1),
       four_file({6}, {500, 200}, 2, 3),
       {},
       "T has 1 latitude, four.rec's T 3"},
      {"more waves",
       zonl_file(1),
       four_file({6}, {500, 200}, 3),
       {},
       "T has 2 waves, four.rec's T 3"},
      {"a set more",
       zonl_file(4),
       four_file({6, 12, 18}),
       {},
       "T has 4 sets, four.rec's T 3 complete"},
  };
  for (const Case& c : cases) {
    const Outcome z = scan_bytes(c.zonl.b), f = scan_bytes(c.four.b);
    ASSERT_EQ(z.scan.fields.size(), 1u) << c.what;
    std::vector<std::int64_t> steps{99};
    const std::string why = recgrid::zonl_steps(z.scan.fields[0], f.scan, "four.rec", steps);
    EXPECT_EQ(why, c.why) << c.what;
    EXPECT_EQ(steps, c.steps) << c.what;
  }
}

}  // namespace

// The grid record's text: a hand-written one read (keys unknown passed
// over, blanks of the last word), what grid_text writes read back the same
// to the last bit, and the faults named by line.
TEST(RecgridGridText, ReadWrittenAndFaultsNamed) {
  recgrid::GridText g;
  std::string why;
  ASSERT_TRUE(
      recgrid::parse_grid_text("grid: 1\nlat_kind: gaussian\nlat_order: north-south\n"
                               "lat: 45.5 -45.5\nfuture: 7\nlevel: 0.1 hPa\n"
                               "step: 6 hours since 2000-01-01\n      ",
                               g, why))
      << why;
  EXPECT_EQ(g.lat_kind, "gaussian");
  EXPECT_TRUE(g.north_south);
  EXPECT_EQ(g.lat, (std::vector<double>{45.5, -45.5}));
  EXPECT_EQ(g.level_factor, 0.1);
  EXPECT_EQ(g.level_units, "hPa");
  EXPECT_EQ(g.step_factor, 6.0);
  EXPECT_EQ(g.step_units, "hours since 2000-01-01");

  recgrid::GridText w;
  w.lat_kind = "other";
  w.lat = {0.1, -89.99999999999999, 1.0 / 3};
  w.lon = "first 0 step 1.875 count 192";
  w.level_factor = 0.01;
  w.level_units = "m";
  const std::string text = recgrid::grid_text(w);
  EXPECT_EQ(text.size() % 8, 0u);
  ASSERT_TRUE(recgrid::parse_grid_text(text, g, why)) << why;
  EXPECT_EQ(g.lat, w.lat);
  EXPECT_FALSE(g.north_south);
  EXPECT_EQ(g.lon, w.lon);
  EXPECT_EQ(g.level_factor, 0.01);
  EXPECT_TRUE(g.step_units.empty());

  const struct {
    const char* text;
    const char* why;
  } faults[] = {
      {"grid: 2\nlat: 0\n", "line 1: a grid record of version 2, not 1"},
      {"lat: 0 91\n", "line 1: \"91\" is no latitude"},
      {"lat: 0\nlat_order: up\n", "line 2: lat_order is north-south or south-north"},
      {"lat: 0\nlevel: hPa\n", "line 2: level is a factor above 0 and the units"},
      {"lat: 0\nno colon\n", "line 2: no \"key: value\""},
      {"grid: 1\n", "no latitude (a line \"lat: ...\")"},
  };
  for (const auto& f : faults) {
    EXPECT_FALSE(recgrid::parse_grid_text(f.text, g, why)) << f.text;
    EXPECT_EQ(why, f.why) << f.text;
  }
}

// read_grid_record on record buffers as the reader leaves them: nc2four's
// record read, any other record passed by, a damaged text named.
TEST(RecgridGridText, GridRecordsFoundByKindAndName) {
  recgrid::GridText w;
  w.lat_kind = "gaussian";
  w.north_south = true;
  w.lat = {60, 0, -60};
  const std::string text = recgrid::grid_text(w);
  std::vector<std::int64_t> ibuf(recformat::kLabelWords + text.size() / 8);
  setlab(ibuf, recformat::kChar, 0, nc4to8("GRID"), 0, static_cast<std::int64_t>(text.size() / 8),
         1, 0, 1);
  std::memcpy(ibuf.data() + recformat::kLabelWords, text.data(), text.size());
  recgrid::GridText g;
  std::string why;
  ASSERT_TRUE(recgrid::read_grid_record(ibuf, g, why)) << why;
  EXPECT_EQ(g.lat, w.lat);
  EXPECT_TRUE(g.north_south);

  ibuf[recformat::kName] = nc4to8("NOTE");  // another text
  EXPECT_FALSE(recgrid::read_grid_record(ibuf, g, why));
  EXPECT_EQ(why, "");
  ibuf[recformat::kName] = nc4to8("GRID");
  ibuf[recformat::kDim1] += 1;  // more words than the buffer holds
  EXPECT_FALSE(recgrid::read_grid_record(ibuf, g, why));
  EXPECT_EQ(why, "the grid record holds more words than were read");
  ibuf[recformat::kDim1] -= 1;
  std::memcpy(ibuf.data() + recformat::kLabelWords, "grid: 9\n", 8);
  EXPECT_FALSE(recgrid::read_grid_record(ibuf, g, why));
  EXPECT_EQ(why, "line 1: a grid record of version 9, not 1");
}
