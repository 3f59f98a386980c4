// rec2nc against the library's own reader: genfour, wavamp and rec2nc run
// as a user runs them, the netCDF file read back through the netCDF C API
// and every value compared bit for bit with the record read by recget and
// recup2; a hand-made file for the other kinds, texts, refusals and holes;
// latitudes against their known values.
#include <gtest/gtest.h>
#include <netcdf.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "packing/recpack.h"
#include "recfile/field.h"
#include "recformat/label.h"
#include "recgrid.h"
#include "recio/reader.h"
#include "recio/writer.h"

namespace {

namespace fs = std::filesystem;
const std::string kBin = TOOLS_BIN;

struct Result {
  int status;
  std::string out;  // standard output and standard error
};

Result run(const std::string& cmd) {
  const std::string full = cmd + " > cmd.out 2>&1";
  const int s = std::system(full.c_str());
  std::ifstream f("cmd.out");
  std::stringstream ss;
  ss << f.rdbuf();
  return {WIFEXITED(s) ? WEXITSTATUS(s) : -1, ss.str()};
}

class Dir : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    for (char& c : name) {
      if (c == '/') c = '_';
    }
    dir_ = fs::temp_directory_path() / ("rec2nc_test_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    old_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    fs::current_path(old_);
    fs::remove_all(dir_);
  }
  fs::path dir_, old_;
};

struct Record {
  std::array<std::int64_t, 8> label;
  std::vector<double> values;
};

// Every record of the file as the library reads it.
std::vector<Record> library_records(const std::string& path, bool big) {
  static std::array<std::int64_t, 8 + 40000> ibuf;
  static std::array<double, 80000> values;
  unitio::set_convert_setting(big ? "big_endian" : "native");
  unitio::open_unit(3, path, unitio::Form::binary, unitio::OpenStatus::must_exist);
  std::vector<Record> out;
  for (;;) {
    bool ok = false;
    recget(3, -1, -1, nc4to8("NEXT"), -1, ibuf, 40000, ok);
    if (!ok) break;
    std::int64_t len = 0, nwds = 0, npack = 0;
    lblchk(len, nwds, npack, ibuf);
    recup2(values, ibuf);
    Record r;
    std::copy_n(ibuf.begin(), 8, r.label.begin());
    r.values.assign(values.begin(), values.begin() + nwds);
    out.push_back(r);
  }
  unitio::close_unit(3);
  unitio::set_convert_setting(nullptr);
  return out;
}

struct Nc {
  explicit Nc(const std::string& path) {
    EXPECT_EQ(nc_open(path.c_str(), NC_NOWRITE, &id), NC_NOERR);
  }
  ~Nc() { nc_close(id); }
  int var(const char* name) const {
    int v = -1;
    EXPECT_EQ(nc_inq_varid(id, name, &v), NC_NOERR) << name;
    return v;
  }
  std::vector<std::size_t> shape(const char* name) const {
    const int v = var(name);
    int nd = 0, dims[NC_MAX_VAR_DIMS];
    nc_inq_varndims(id, v, &nd);
    nc_inq_vardimid(id, v, dims);
    std::vector<std::size_t> s(nd);
    for (int i = 0; i < nd; ++i) nc_inq_dimlen(id, dims[i], &s[i]);
    return s;
  }
  std::vector<double> doubles(const char* name, std::vector<std::size_t> start,
                              std::vector<std::size_t> count) const {
    std::size_t n = 1;
    for (std::size_t c : count) n *= c;
    std::vector<double> d(n);
    EXPECT_EQ(nc_get_vara_double(id, var(name), start.data(), count.data(), d.data()), NC_NOERR);
    return d;
  }
  std::vector<long long> ints(const char* name) const {
    std::size_t n = 1;
    for (std::size_t c : shape(name)) n *= c;
    std::vector<long long> d(n);
    EXPECT_EQ(nc_get_var_longlong(id, var(name), d.data()), NC_NOERR);
    return d;
  }
  std::string text(int varid, const char* att) const {
    std::size_t n = 0;
    if (nc_inq_attlen(id, varid, att, &n) != NC_NOERR) return "(none)";
    std::string s(n, '\0');
    nc_get_att_text(id, varid, att, s.data());
    return s;
  }
  std::vector<long long> int_att(const char* var_name, const char* att) const {
    std::size_t n = 0;
    nc_inq_attlen(id, var(var_name), att, &n);
    std::vector<long long> v(n);
    nc_get_att_longlong(id, var(var_name), att, v.data());
    return v;
  }
  int id = -1;
};

bool same_bits(const std::vector<double>& a, const double* b, std::size_t n) {
  return a.size() == n && std::memcmp(a.data(), b, n * sizeof(double)) == 0;
}

struct ChainCase {
  bool big;
  int npack;
};

void PrintTo(const ChainCase& c, std::ostream* os) {
  *os << (c.big ? "big-endian" : "little-endian") << ", density " << c.npack;
}

class Chain : public Dir, public ::testing::WithParamInterface<ChainCase> {};

// genfour -> wavamp -> rec2nc of both files; every value of the netCDF file
// is the library's value bit for bit, the coordinates are the labels'.
TEST_P(Chain, EveryValueAsTheLibraryReadsIt) {
  const auto [big, npack] = GetParam();
  const int lm = 3, nlat = 5, nlev = 2, sets = 2;
  const std::string env = big ? "GFORTRAN_CONVERT_UNIT=big_endian " : "";
  ASSERT_EQ(run(kBin + "/genfour f.rec lm=3 nlat=5 nlev=2 sets=2 npack=" + std::to_string(npack) +
                (big ? " order=big" : ""))
                .status,
            0);
  ASSERT_EQ(run(env + kBin + "/wavamp f.rec z.rec").status, 0);
  // The byte order is found from the files.
  for (const char* f : {"f", "z"}) {
    const Result r = run(kBin + "/rec2nc " + f + ".rec " + f + ".nc");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find(big ? "(big-endian)" : "(little-endian)"), std::string::npos) << r.out;
  }

  const std::vector<Record> four = library_records("f.rec", big);
  ASSERT_EQ(four.size(), std::size_t(nlev * sets));
  {
    Nc nc("f.nc");
    EXPECT_EQ(nc.shape("TEMP_re"), (std::vector<std::size_t>{sets, nlev, nlat, lm}));
    for (std::size_t k = 0; k < four.size(); ++k) {
      const std::size_t t = k / nlev, l = k % nlev;
      const auto re = nc.doubles("TEMP_re", {t, l, 0, 0}, {1, 1, nlat, lm});
      const auto im = nc.doubles("TEMP_im", {t, l, 0, 0}, {1, 1, nlat, lm});
      std::vector<double> pairs;
      for (std::size_t i = 0; i < re.size(); ++i) {
        pairs.push_back(re[i]);
        pairs.push_back(im[i]);
      }
      EXPECT_TRUE(same_bits(four[k].values, pairs.data(), pairs.size())) << "record " << k;
    }
    EXPECT_EQ(nc.ints("lev"), (std::vector<long long>{200, 100}));
    EXPECT_EQ(nc.ints("wave"), (std::vector<long long>{0, 1, 2}));
    EXPECT_EQ(nc.ints("TEMP_step"), (std::vector<long long>{0, 0, 1, 1}));
    EXPECT_EQ(nc.int_att("TEMP_re", "packing_density"), std::vector<long long>{npack});
  }

  const std::vector<Record> zonl = library_records("z.rec", big);
  ASSERT_EQ(zonl.size(), std::size_t(lm * nlev * sets));
  Nc nc("z.nc");
  // Wave 0 in TEMP_zm (a one-point longitude last), the others in TEMP_amp.
  EXPECT_EQ(nc.shape("TEMP_zm"), (std::vector<std::size_t>{sets, nlev, nlat, 1}));
  EXPECT_EQ(nc.shape("TEMP_amp"), (std::vector<std::size_t>{sets, lm - 1, nlev, nlat}));
  for (std::size_t k = 0; k < zonl.size(); ++k) {
    const std::size_t t = k / (lm * nlev), w = (k / nlev) % lm, l = k % nlev;
    const auto v = w == 0 ? nc.doubles("TEMP_zm", {t, l, 0, 0}, {1, 1, nlat, 1})
                          : nc.doubles("TEMP_amp", {t, w - 1, l, 0}, {1, 1, 1, nlat});
    EXPECT_TRUE(same_bits(zonl[k].values, v.data(), v.size())) << "record " << k;
  }
  EXPECT_EQ(nc.ints("time"), (std::vector<long long>{0, 1}));
  EXPECT_EQ(nc.ints("wave"), (std::vector<long long>{1, 2}));
  EXPECT_EQ(nc.ints("lev"), (std::vector<long long>{200, 100}));
  for (const char* v : {"TEMP_zm", "TEMP_amp"}) {
    EXPECT_EQ(nc.int_att(v, "packing_density"), std::vector<long long>{std::min(npack, 2)});
  }
  EXPECT_EQ(nc.text(NC_GLOBAL, "Conventions"), "CF-1.8");
  EXPECT_EQ(nc.text(nc.var("lat"), "units"), "degrees_north");

  // The other byte order, forced, reads nothing and names the option.
  const std::string other = big ? "-l" : "-b";
  const Result wrong = run(kBin + "/rec2nc " + other + " z.rec w.nc");
  EXPECT_EQ(wrong.status, 1);
  EXPECT_NE(wrong.out.find(" as " + other + " says: drop " + other), std::string::npos)
      << wrong.out;
}

INSTANTIATE_TEST_SUITE_P(OrdersAndDensities, Chain,
                         ::testing::Values(ChainCase{false, 0}, ChainCase{false, 1},
                                           ChainCase{false, 2}, ChainCase{true, 0},
                                           ChainCase{true, 1}, ChainCase{true, 2}),
                         [](const ::testing::TestParamInfo<ChainCase>& p) {
                           return std::string(p.param.big ? "big" : "little") + "_npack" +
                                  std::to_string(p.param.npack);
                         });

// A hand-made file: a "LABL" and a "CHAR" text, a "ZONL" field with a set
// short of one record, a record of another length and one of a level not
// on its grid, a "GRID" field and a "SPEC" record, a record without values
// and one of a density the library refuses.
class HandMade : public Dir {
 protected:
  std::array<std::int64_t, 8 + 64> ibuf{};
  std::vector<double> g = std::vector<double>(64);

  void text(const char* kind, const char* name, std::int64_t dim1, const std::string& t) {
    const std::int64_t nwds = std::string_view(kind) == "LABL" ? 10 : dim1;
    std::string padded = t;
    padded.resize(8 * nwds, ' ');
    setlab(ibuf, nc4to8(kind), 0, nc4to8(name), 0, dim1, 1, 0, 1);
    std::memcpy(&ibuf[8], padded.data(), padded.size());
    recput(2, ibuf);
  }
  void field(const char* kind, const char* name, std::int64_t step, std::int64_t level,
             std::int64_t dim1, std::int64_t dim2, double base) {
    const std::int64_t n = dim1 * dim2 * (std::string_view(kind) == "SPEC" ? 2 : 1);
    for (std::int64_t i = 0; i < n; ++i) g[i] = base + 0.125 * i;
    setlab(ibuf, nc4to8(kind), step, nc4to8(name), level, dim1, dim2, 0, 1);
    putfld2(2, g, ibuf, 64);
  }
};

TEST_F(HandMade, OtherKindsTextsRefusalsAndHoles) {
  unitio::open_unit(2, "h.rec", unitio::Form::binary);
  const std::string labl = "A HAND-MADE FILE FOR REC2NC";
  text("LABL", "    ", 0, labl);  // record 1
  for (int s = 0; s < 2; ++s) {   // records 2 to 8
    for (int w = 0; w < 2; ++w) {
      for (int l : {1000, 500}) {
        if (s == 1 && w == 1 && l == 500) continue;  // set 1 lacks wave 1 level 500
        field("ZONL", "U", w, l, 4, 1, 100.0 * s + 10.0 * w + l / 100.0);
      }
    }
  }
  field("ZONL", "U", 0, 1000, 5, 1, 0.0);       // record 9: 5 latitudes
  field("ZONL", "U", 0, 250, 4, 1, 0.0);        // record 10: level 250
  text("CHAR", "INFO", 2, "sixteen chars ok");  // record 11
  field("GRID", "PS", 10, 1, 3, 2, -1.0);       // records 12, 13
  field("GRID", "PS", 20, 1, 3, 2, -2.0);
  field("SPEC", "VORT", 7, 500, 2, 1, 0.5);  // record 14
  field("GRID", "NONE", 0, 1, 0, 3, 0.0);    // record 15: no values
  {
    // Record 16: a density that the library refuses (lblchk would end the
    // run), written in file form by hand; then record 17, read on.
    std::array<std::int64_t, 8> label = {nc4to8("GRID"), 0, nc4to8("BAD"), 1, 2, 1, 0, 40};
    std::int64_t words[3] = {0, 0, 0};
    bool ok = false;
    reverse(label[0], 8);
    reverse(label[2], 8);
    wrtbuf(2, label, 8, ok);
    wrtbuf(2, words, 3, ok);
  }
  field("GRID", "PS", 30, 1, 3, 2, -3.0);  // record 17
  unitio::close_unit(2);

  const Result r = run(kBin + "/rec2nc h.rec h.nc");
  EXPECT_EQ(r.status, 1);
  const char* lines[] = {
      "rec2nc: record 9 (ZONL         0  U         1000       5       1       0       1): "
      "refused: 5 by 1 values where ZONL U has 4 by 1 (its first record is record 2)",
      "rec2nc: record 10 (ZONL         0  U          250       4       1       0       1): "
      "refused: wave 0 level 250 is not one of the waves and levels of the first set of ZONL U",
      "rec2nc: ZONL U set 1: no record for wave 1 level 500 (its values are missing)",
      "rec2nc: record 15 (GRID         0  NONE         1       0       3       0       1): "
      "left out: it holds no values",
      "rec2nc: record 16 (GRID         0  BAD          1       2       1       0      40): "
      "left out: density 40 is not one the library reads",
      "rec2nc: h.rec (little-endian): 13 of 17 records written to h.nc: U_zm U_amp GRID_PS "
      "SPEC_VORT_re SPEC_VORT_im"};
  for (const char* l : lines)
    EXPECT_NE(r.out.find(std::string(l) + "\n"), std::string::npos) << l << "\n" << r.out;

  // In file order, the holes after the records.
  EXPECT_LT(r.out.find("record 9 ("), r.out.find("record 15 ("));
  EXPECT_LT(r.out.find("record 16 ("), r.out.find("no record for"));

  Nc nc("h.nc");
  std::string expect_labl = labl;
  expect_labl.resize(80, ' ');
  EXPECT_EQ(nc.text(NC_GLOBAL, "LABL_1"), expect_labl);
  EXPECT_EQ(nc.text(NC_GLOBAL, "CHAR_INFO_1"), "sixteen chars ok");
  {
    // The classic model takes the texts too (they come after the values).
    const Result classic = run(kBin + "/rec2nc -f nc4c h.rec c.nc");
    EXPECT_EQ(classic.status, 1) << classic.out;
    Nc c("c.nc");
    EXPECT_EQ(c.text(NC_GLOBAL, "CHAR_INFO_1"), "sixteen chars ok");
  }
  EXPECT_EQ(nc.shape("U_zm"), (std::vector<std::size_t>{2, 2, 4, 1}));
  EXPECT_EQ(nc.shape("U_amp"), (std::vector<std::size_t>{2, 1, 2, 4}));
  const auto hole = nc.doubles("U_amp", {1, 0, 1, 0}, {1, 1, 1, 4});
  for (double v : hole) EXPECT_EQ(v, NC_FILL_DOUBLE);
  EXPECT_EQ(nc.doubles("U_amp", {1, 0, 0, 0}, {1, 1, 1, 4}),
            (std::vector<double>{120.0, 120.125, 120.25, 120.375}));
  EXPECT_EQ(nc.doubles("U_zm", {1, 1, 0, 0}, {1, 1, 4, 1}),
            (std::vector<double>{105.0, 105.125, 105.25, 105.375}));
  EXPECT_EQ(nc.shape("GRID_PS"), (std::vector<std::size_t>{3, 2, 3}));
  EXPECT_EQ(nc.doubles("GRID_PS", {1, 0, 0}, {1, 2, 3}),
            (std::vector<double>{-2.0, -1.875, -1.75, -1.625, -1.5, -1.375}));
  EXPECT_EQ(nc.ints("GRID_PS_step"), (std::vector<long long>{10, 20, 30}));
  EXPECT_EQ(nc.ints("SPEC_VORT_level"), std::vector<long long>{500});
  EXPECT_EQ(nc.doubles("SPEC_VORT_im", {0, 0, 0}, {1, 1, 2}), (std::vector<double>{0.625, 0.875}));
}

// rec2nc writes a file of "ZONL" and "FOUR" fields as it reads it, its
// variables defined from the first sets; files where the rest of the file
// contradicts those first sets are written from the whole scan instead.
// Either way every variable has the type, the attributes and the values
// that the whole file calls for, and the file is byte for byte the one that
// two passes write. Which way it took is known (WAVAMP_REC2NC_PASSES=1
// refuses a file that one pass cannot write), so that a one pass that
// always gives up fails here.
struct OnePassCase {
  const char* name;
  const char* options;
  int status;
  // The records: kind, name, step, level, density, first value (values
  // grow by 0.125, exact in 32 bits unless the first is not).
  struct Put {
    const char* kind;
    const char* name;
    std::int64_t step, level;
    int npack;
    double base;
  };
  std::vector<Put> records;
  const char* var;  // the variable checked
  nc_type type;
  std::vector<long long> densities;
  std::vector<double> times;
  bool two_times;  // a second time dimension
  bool one_pass;   // written as it is read
};

void PrintTo(const OnePassCase& c, std::ostream* os) { *os << c.name; }

class OnePass : public Dir, public ::testing::WithParamInterface<OnePassCase> {};

// The records of a "ZONL" field of sets x 2 waves x 2 levels at density 1,
// each record's first value from `first`, its set, wave and level.
std::vector<OnePassCase::Put> zonl_sets(const char* name, int sets, double first) {
  std::vector<OnePassCase::Put> r;
  for (int s = 0; s < sets; ++s) {
    for (int w = 0; w < 2; ++w) {
      for (int l : {1000, 500})
        r.push_back({"ZONL", name, w, l, 1, first + 8.0 * s + 2.0 * w + l / 1000.0});
    }
  }
  return r;
}

std::vector<OnePassCase::Put> joined(std::vector<OnePassCase::Put> a,
                                     const std::vector<OnePassCase::Put>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<OnePassCase> one_pass_cases() {
  std::vector<OnePassCase> c;
  c.push_back({"whole", "", 0, zonl_sets("U", 3, 0.0), "U", NC_FLOAT, {1}, {0, 1, 2}, false, true});
  {
    auto r = zonl_sets("U", 3, 0.0);
    r.back().base = 0.1;  // the last record is not of 32-bit reals
    c.push_back({"late_double", "", 0, r, "U", NC_DOUBLE, {1}, {0, 1, 2}, false, false});
  }
  {
    auto r = zonl_sets("U", 3, 0.0);
    for (std::size_t k = 8; k < r.size(); ++k) r[k].npack = 2;  // the last set quantized
    c.push_back({"late_density", "", 0, r, "U", NC_DOUBLE, {1, 2}, {0, 1, 2}, false, false});
  }
  c.push_back({"field_after",
               "",
               0,
               joined(zonl_sets("U", 3, 0.0), zonl_sets("V", 3, 0.5)),
               "V",
               NC_FLOAT,
               {1},
               {0, 1, 2},
               false,
               false});
  c.push_back({"field_after_fewer_sets",
               "",
               0,
               joined(zonl_sets("U", 3, 0.0), zonl_sets("V", 2, 0.5)),
               "V",
               NC_FLOAT,
               {1},
               {0, 1},
               true,
               false});
  {
    std::vector<OnePassCase::Put> r;
    const auto u = zonl_sets("U", 3, 0.0), v = zonl_sets("V", 3, 0.5);
    for (int s = 0; s < 3; ++s) {  // set by set, U then V
      r.insert(r.end(), u.begin() + 4 * s, u.begin() + 4 * s + 4);
      r.insert(r.end(), v.begin() + 4 * s, v.begin() + 4 * s + 4);
    }
    c.push_back({"interleaved", "", 0, r, "V", NC_FLOAT, {1}, {0, 1, 2}, false, true});
  }
  c.push_back({"one_set", "", 0, zonl_sets("U", 1, 0.0), "U", NC_FLOAT, {1}, {0}, false, true});
  {
    // The steps of the last set do not fit a whole time with the start.
    std::vector<OnePassCase::Put> r;
    for (std::int64_t step : {std::int64_t{0}, std::int64_t{6}, INT64_MAX - 10}) {
      for (int l : {1000, 500}) r.push_back({"FOUR", "T", step, l, 1, 1.0 + l / 1000.0});
    }
    c.push_back(
        {"late_time_type",
         "--time-start=4503599627370496",
         0,
         r,
         "T_re",
         NC_FLOAT,
         {1},
         {4503599627370496.0, 4503599627370502.0, 0x1p52 + static_cast<double>(INT64_MAX - 10)},
         false,
         false});
  }
  {
    // In the classic model the steps are 32-bit while they fit: a step of
    // a later set beyond 2^31 - 1 makes them 64-bit reals.
    std::vector<OnePassCase::Put> r;
    const std::int64_t wide = std::int64_t{1} << 31;
    for (std::int64_t step : {std::int64_t{0}, std::int64_t{6}, wide, wide + 6, wide + 12}) {
      for (int l : {1000, 500}) r.push_back({"FOUR", "T", step, l, 1, 1.0 + l / 1000.0});
    }
    c.push_back({"late_wide_step",
                 "-f nc4c",
                 0,
                 r,
                 "T_re",
                 NC_FLOAT,
                 {1},
                 {0, 6, 0x1p31, 0x1p31 + 6, 0x1p31 + 12},
                 false,
                 false});
  }
  {
    auto r = zonl_sets("U", 3, 0.0);
    r.pop_back();  // a hole in the last set
    c.push_back({"hole", "", 1, r, "U", NC_FLOAT, {1}, {0, 1, 2}, false, false});
  }
  return c;
}

TEST_P(OnePass, TypesAttributesAndValuesOfTheWholeFile) {
  const OnePassCase& c = GetParam();
  {
    std::array<std::int64_t, 8 + 64> ibuf{};
    std::vector<double> g(64);
    unitio::open_unit(2, "p.rec", unitio::Form::binary);
    for (const OnePassCase::Put& p : c.records) {
      const bool four = std::string_view(p.kind) == "FOUR";
      const std::int64_t dim1 = four ? 2 : 4, dim2 = four ? 3 : 1;
      for (std::int64_t i = 0; i < 2 * dim1 * dim2; ++i) g[i] = p.base + 0.125 * i;
      setlab(ibuf, nc4to8(p.kind), p.step, nc4to8(p.name), p.level, dim1, dim2, 0, p.npack);
      putfld2(2, g, ibuf, 64);
    }
    unitio::close_unit(2);
  }
  // The layout of earlier versions, one variable a "ZONL" field, so that
  // every wave's record is in c.var.
  const std::string args = std::string(" -z 0 --one-variable ") + c.options + " p.rec p.nc";
  const Result r = run("SOURCE_DATE_EPOCH=0 " + kBin + "/rec2nc" + args);
  ASSERT_EQ(r.status, c.status) << r.out;
  fs::create_directory("two");
  fs::copy_file("p.rec", "two/p.rec");
  const Result two =
      run("cd two && SOURCE_DATE_EPOCH=0 WAVAMP_REC2NC_PASSES=2 " + kBin + "/rec2nc" + args);
  EXPECT_EQ(two.status, c.status) << two.out;
  EXPECT_EQ(run("cmp p.nc two/p.nc").status, 0) << "one pass and two differ";
  const Result one = run("WAVAMP_REC2NC_PASSES=1 " + kBin + "/rec2nc" + args);
  if (c.one_pass) {
    EXPECT_EQ(one.status, c.status) << one.out;
  } else {
    EXPECT_EQ(one.status, 2) << one.out;
    EXPECT_NE(one.out.find("cannot be written in one pass: "), std::string::npos) << one.out;
  }

  Nc nc("p.nc");
  const int v = nc.var(c.var);
  nc_type type = NC_NAT;
  nc_inq_vartype(nc.id, v, &type);
  EXPECT_EQ(type, c.type);
  EXPECT_EQ(nc.int_att(c.var, "packing_density"), c.densities);
  int d = -1;
  EXPECT_EQ(nc_inq_dimid(nc.id, "time_2", &d) == NC_NOERR, c.two_times);
  const std::vector<std::size_t> shape = nc.shape(c.var);
  ASSERT_EQ(shape[0], c.times.size());
  int dims[4] = {-1, -1, -1, -1};
  nc_inq_vardimid(nc.id, v, dims);
  char tname[NC_MAX_NAME + 1];
  nc_inq_dimname(nc.id, dims[0], tname);
  const int tvar = nc.var(tname);
  std::vector<double> times(c.times.size());
  nc_get_var_double(nc.id, tvar, times.data());
  EXPECT_EQ(times, c.times);

  // Every record's values where the layout puts them, as the library reads
  // them: a set ends where a place of it comes again.
  const std::string name = c.var;
  int set = -1;
  std::vector<std::pair<std::int64_t, std::int64_t>> places;
  for (const Record& rec : library_records("p.rec", false)) {
    const bool four = rec.label[0] == nc4to8("FOUR");
    const std::string rname = four ? name.substr(0, name.size() - 3) : name;
    if (rec.label[2] != nc4to8(rname.c_str())) continue;
    const std::pair<std::int64_t, std::int64_t> key{four ? 0 : rec.label[1], rec.label[3]};
    if (set < 0 || std::find(places.begin(), places.end(), key) != places.end()) {
      ++set;
      places.clear();
    }
    places.push_back(key);
    const std::size_t t = static_cast<std::size_t>(set);
    const std::size_t l = rec.label[3] == 1000 ? 0 : 1;
    if (four) {
      const auto re = nc.doubles(c.var, {t, l, 0, 0}, {1, 1, 3, 2});
      for (std::size_t i = 0; i < re.size(); ++i) EXPECT_EQ(re[i], rec.values[2 * i]) << t;
    } else {
      const auto got =
          nc.doubles(c.var, {t, static_cast<std::size_t>(rec.label[1]), l, 0}, {1, 1, 1, 4});
      EXPECT_TRUE(same_bits(rec.values, got.data(), got.size())) << "set " << t;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Files, OnePass, ::testing::ValuesIn(one_pass_cases()),
                         [](const ::testing::TestParamInfo<OnePassCase>& p) {
                           return std::string(p.param.name);
                         });

// Files beyond what rec2nc writes, refused with the reason in the user's
// terms and nothing written: more fields than a file is written for, and a
// grid whose places are mostly without a record (its fill would cost memory
// and file out of proportion to the input); a small grid with holes is
// written.
TEST_F(Dir, LimitsInTheUsersTerms) {
  struct Case {
    const char* name;
    int fields;         // one-value "GRID" records of distinct names
    std::int64_t lats;  // a "ZONL" first set of 16 waves by 16 levels, one record a wave
    int status;
    const char* said;
  } cases[] = {
      {"fields_at_the_limit", 500, 0, 0, "500 of 500 records written"},
      {"fields_beyond", 501, 0, 2,
       "rec2nc: l.rec: holds 501 fields (kinds and names); a file is written for at most 500; "
       "nothing written\n"},
      {"sparse_grid", 0, 4100, 2,
       "rec2nc: l.rec: ZONL U: its 1 set of 16 waves by 16 levels have 256 places, of which 16 "
       "have a record; a file is written for grids of at least one record in 4 places (or of at "
       "most 1048576 values); nothing written\n"},
      {"sparse_small_grid", 0, 4, 1, "16 of 16 records written"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove("l.nc");
    {
      std::vector<std::int64_t> ibuf(8 + 4100);
      std::vector<double> g(4100, 0.5);
      unitio::open_unit(2, "l.rec", unitio::Form::binary);
      for (int k = 0; k < c.fields; ++k) {
        std::string name = std::to_string(1000 + k);  // N000, N001, ...
        name[0] = 'N';
        setlab(ibuf, nc4to8("GRID"), 0, nc4to8(name.c_str()), 1, 1, 1, 0, 1);
        putfld2(2, g, ibuf, 4100);
      }
      for (int w = 0; c.lats > 0 && w < 16; ++w) {
        setlab(ibuf, nc4to8("ZONL"), w, nc4to8("U"), 100 + w, c.lats, 1, 0, 0);
        putfld2(2, g, ibuf, 4100);
      }
      unitio::close_unit(2);
    }
    const Result r = run(kBin + "/rec2nc l.rec l.nc");
    EXPECT_EQ(r.status, c.status) << r.out;
    EXPECT_NE(r.out.find(c.said), std::string::npos) << r.out;
    EXPECT_EQ(fs::exists("l.nc"), c.status != 2);
  }
}

TEST(Latitudes, KnownValuesInEitherOrder) {
  using recgrid::Lat;
  const double g2 = 35.264389682754654;  // asin(1/sqrt(3)) in degrees
  const double g3 = 50.768479516407744;  // asin(sqrt(3/5))
  struct Case {
    std::int64_t n;
    Lat lat;
    std::vector<double> want;
  } cases[] = {
      {2, Lat::gauss, {-g2, g2}},          {3, Lat::gauss, {-g3, 0.0, g3}},
      {3, Lat::gauss_ns, {g3, 0.0, -g3}},  {4, Lat::regular, {-67.5, -22.5, 22.5, 67.5}},
      {2, Lat::regular_ns, {45.0, -45.0}}, {3, Lat::index, {1, 2, 3}},
  };
  for (const Case& c : cases) {
    const std::vector<double> got = recgrid::latitudes(c.n, c.lat);
    ASSERT_EQ(got.size(), c.want.size());
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], c.want[i], 1e-12);
  }
  // Gaussian latitudes of an even count are symmetric to the last bit.
  const std::vector<double> g96 = recgrid::latitudes(96, Lat::gauss);
  for (std::size_t i = 0; i < 48; ++i) EXPECT_EQ(g96[i], -g96[95 - i]);
  EXPECT_TRUE(std::is_sorted(g96.begin(), g96.end()));
}

}  // namespace
