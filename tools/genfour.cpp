// genfour: writes a record file of "FOUR" records made of analytic waves
// whose amplitudes are known, for the demo, the benchmark and the tests.
//
//   genfour OUT [-b|-l] [lm=N] [nlat=N] [nlev=N] [sets=N] [npack=N]
//               [order=native|big] [name=XXXX] [--force]
//
// (each NAME=VALUE also as --NAME=VALUE or --NAME VALUE). The file is written
// under a temporary name beside OUT and renamed to OUT only once it is
// whole (toolkit::Output): a refused or failed run leaves an earlier OUT as
// it was, and nothing beside it.
//
// Defaults: lm=8 nlat=16 nlev=3 sets=4 npack=1 order=native name=TEMP.
// Set s (from 0) holds one record per level l (from 1), at level
// 100 * (nlev - l + 1), step s. The coefficient of wave m (from 1) at
// latitude j (from 1) is c = (a/2) (cos t, sin t) with
//   a = m + 0.5 l + 0.25 s + j / (4 nlat),   t = 0.7 m + 0.3 j + 0.1 l,
// so that wavamp gives back a (twice the modulus) for every wave after the
// first, and the signed real part (a/2) cos t for the first.
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "recfile/field.h"
#include "recformat/label.h"
#include "toolkit.h"

namespace {

constexpr std::int64_t kMaxData = 12672;  // data words of one record
std::array<std::int64_t, kLabelWords + kMaxData> ibuf;
std::array<double, kMaxData> values;

constexpr unitio::ProgramHelp kHelp{
    "genfour",
    "usage: genfour OUT [-b|-l] [lm=N] [nlat=N] [nlev=N] [sets=N] [npack=N] "
    "[order=native|big] [name=XXXX] [--force]",
    "Writes to OUT a record file of \"FOUR\" records of analytic waves whose\n"
    "amplitudes are known: sets of nlev levels (100 * nlev down to 100), each\n"
    "record lm waves by nlat latitudes, step = the set (from 0).\n"
    "\n"
    "  lm=N       waves (default 8)\n"
    "  nlat=N     latitudes (16)\n"
    "  nlev=N     levels of a set (3)\n"
    "  sets=N     sets (4); 0 writes an empty file\n"
    "  npack=N    packing density, 0 to 32 (1); densities above 4 are written as 4\n"
    "  order=     native (the host's byte order, default) or big (big-endian)\n"
    "  -b, -l     big-endian or little-endian\n"
    "  name=XXXX  field name, 1 to 4 characters (TEMP)\n"
    "  --force    replace OUT even when it is not a record file\n"
    "Each NAME=VALUE may be written --NAME=VALUE or --NAME VALUE as well.\n"
    "\n"
    "The coefficient of wave m at latitude j, level l, set s is (a/2)(cos t, sin t)\n"
    "with a = m + l/2 + s/4 + j/(4 nlat) and t = 0.7 m + 0.3 j + 0.1 l, so that\n"
    "wavamp gives back a for every wave after the first. OUT is written under a\n"
    "temporary name beside it and takes its name only when whole. Exit status 0,\n"
    "2 for a wrong argument, an OUT that cannot be replaced, or a failed write\n"
    "(OUT is then as it was). See genfour(1).\n"};

enum { kLm = 1, kNlat, kNlev, kSets, kNpack, kOrder, kFieldName, kForce };
constexpr toolkit::Option kOptions[] = {
    toolkit::kByteOrderOptions[0],
    toolkit::kByteOrderOptions[1],
    {.id = kForce, .name = "force"},
    {.id = kLm, .name = "lm", .value = true, .bare = true},
    {.id = kNlat, .name = "nlat", .value = true, .bare = true},
    {.id = kNlev, .name = "nlev", .value = true, .bare = true},
    {.id = kSets, .name = "sets", .value = true, .bare = true},
    {.id = kNpack, .name = "npack", .value = true, .bare = true},
    {.id = kOrder, .name = "order", .value = true, .bare = true},
    {.id = kFieldName, .name = "name", .value = true, .bare = true},
};
constexpr toolkit::Tool kTool{kHelp, kOptions};

struct Settings {
  std::string out;
  std::int64_t lm = 8, nlat = 16, nlev = 3, sets = 4, npack = 1;
  char order = 0;  // 'b', 'l', 'n' (native) or 0: not given
  bool force = false;
  std::string name = "TEMP";
};

// A whole number in [lo, hi], or the refusal that says so.
void number(const toolkit::Arg& a, std::int64_t lo, std::int64_t hi, std::int64_t& v) {
  if (!toolkit::parse_integer(a.value, lo, hi, v)) {
    toolkit::usage_error(a.given() + ": a whole number from " + std::to_string(lo) + " to " +
                         std::to_string(hi));
  }
}

Settings parse(int argc, char** argv) {
  Settings s;
  constexpr std::int64_t kMany = INT64_MAX / 100;  // the levels 100 * nlev stay in 64 bits
  std::string order_given;                         // the argument that gave the order, for a clash
  for (const toolkit::Arg& a : toolkit::start(kTool, argc, argv)) {
    const std::string arg = a.given();
    if (a.id == toolkit::kBigEndian || a.id == toolkit::kLittleEndian || a.id == kOrder) {
      if (a.id == kOrder && a.value != "native" && a.value != "big") {
        toolkit::usage_error(arg + ": the order is native or big");
      }
      const char now = a.id == toolkit::kLittleEndian                    ? 'l'
                       : a.id == toolkit::kBigEndian || a.value == "big" ? 'b'
                                                                         : 'n';
      if (s.order != 0 && s.order != now) {
        toolkit::usage_error(order_given + " and " + arg + " exclude each other");
      }
      s.order = now;
      order_given = arg;
      continue;
    }
    switch (a.id) {
      case kLm:
        number(a, 0, kMaxData / 2, s.lm);
        break;
      case kNlat:
        number(a, 0, kMaxData / 2, s.nlat);
        break;
      case kNlev:
        number(a, 0, kMany, s.nlev);
        break;
      case kSets:
        number(a, 0, kMany, s.sets);
        break;
      case kNpack:
        number(a, 0, 32, s.npack);
        break;
      case kForce:
        s.force = true;
        break;
      case kFieldName: {
        bool printable = !a.value.empty() && a.value.size() <= 4;
        for (char c : a.value) printable = printable && c >= ' ' && c <= '~';
        if (!printable) {
          toolkit::usage_error(toolkit::shown(arg) + ": a name of 1 to 4 printable characters");
        }
        s.name = a.value;
        break;
      }
      default:  // the output file
        if (!s.out.empty()) {
          toolkit::usage_error("more than one output file (\"" + toolkit::shown(s.out) +
                               "\" and \"" + toolkit::shown(arg) + "\")");
        }
        if (a.value.empty()) toolkit::usage_error("an empty output file name");
        s.out = a.value;
    }
  }
  if (s.out.empty()) toolkit::usage_error("no output file");
  if (2 * s.lm * s.nlat > kMaxData) {
    toolkit::usage_error("lm=" + std::to_string(s.lm) + " by nlat=" + std::to_string(s.nlat) +
                         " is more than 12672 values a record");
  }
  return s;
}

void write_records(const Settings& s) {
  const std::int64_t kind = nc4to8("FOUR");
  const std::int64_t word = nc4to8(s.name);
  const std::int64_t lm = s.lm, nlat = s.nlat, nlev = s.nlev;
  for (std::int64_t set = 0; set < s.sets; ++set) {
    for (std::int64_t l = 1; l <= nlev; ++l) {
      for (std::int64_t j = 1; j <= nlat; ++j) {
        for (std::int64_t m = 1; m <= lm; ++m) {
          const double a = static_cast<double>(m) + 0.5 * static_cast<double>(l) +
                           0.25 * static_cast<double>(set) +
                           static_cast<double>(j) / (4.0 * static_cast<double>(nlat));
          const double t = 0.7 * static_cast<double>(m) + 0.3 * static_cast<double>(j) +
                           0.1 * static_cast<double>(l);
          const std::size_t at = static_cast<std::size_t>(2 * ((m - 1) + (j - 1) * lm));
          values[at] = 0.5 * a * std::cos(t);
          values[at + 1] = 0.5 * a * std::sin(t);
        }
      }
      setlab(ibuf, kind, set, word, 100 * (nlev - l + 1), lm, nlat, 0, s.npack);
      putfld2(1, values, ibuf, kMaxData);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Parse: nothing is opened before the command line is known to be whole.
  const Settings s = parse(argc, argv);
  if (s.order != 0) {  // else GFORTRAN_CONVERT_UNIT's, as for every program
    unitio::set_convert_setting(s.order == 'b'   ? "big_endian"
                                : s.order == 'l' ? "little_endian"
                                                 : "native");
  }

  // Open: OUT looked at (a swapped command line stops here), the records'
  // file made beside it (a pipe or a device written directly).
  toolkit::Output out;
  if (const std::string why = out.check(s.out, "", s.force, toolkit::kRecordFileKind);
      !why.empty()) {
    toolkit::fail(why);
  }
  if (const std::string why = out.create(true); !why.empty()) toolkit::fail(why);
  // A record write that fails ends inside the library (its report, then
  // "END RECPUT -2"): with status 2 and the temporary file gone.
  toolkit::end_aborts_with(toolkit::kFailure);
  unitio::open_unit(1, out.path(), unitio::Form::binary);

  // Write, then close (a failed close ends the run with status 2).
  write_records(s);
  if (!unitio::flush_all()) toolkit::finish(toolkit::kFailure);  // the write's report is out
  unitio::close_unit(1);

  // Whole: in OUT's place.
  if (const std::string why = out.commit(); !why.empty()) toolkit::fail(why);
  toolkit::finish(toolkit::kOk);
}
