// genfour: writes a record file of "FOUR" records made of analytic waves
// whose amplitudes are known, for the demo, the benchmark and the tests.
//
//   genfour OUT [-b|-l] [spectrum=rising|red] [lm=N] [nlat=N] [nlev=N]
//               [levels=L1,L2,...] [sets=N] [step0=N] [dstep=N] [npack=N]
//               [order=native|big] [name=XXXX] [--force]
//
// (each NAME=VALUE also as --NAME=VALUE or --NAME VALUE). The file is written
// under a temporary name beside OUT and renamed to OUT only once it is
// whole (toolkit::Output): a refused or failed run leaves an earlier OUT as
// it was, and nothing beside it. An OUT that exists and is not empty is
// replaced only with --force.
//
// Defaults: spectrum=rising lm=8 nlat=16 nlev=3 sets=4 step0=0 dstep=1
// npack=1 order=native name=TEMP. Set s (from 0) holds one record per level
// l (from 1), at level 100 * (nlev - l + 1) or the l-th of levels=, step
// step0 + s * dstep. The coefficient of wave m (from 1) at latitude j (from
// 1) is, for spectrum=rising, c = (a/2) (cos t, sin t) with
//   a = m + 0.5 l + 0.25 s + j / (4 nlat),   t = 0.7 m + 0.3 j + 0.1 l,
// so that wavamp gives back a (twice the modulus) for every wave after the
// first, and the signed real part (a/2) cos t for the first. For
// spectrum=red, with k = m - 1 the wave number and mu = (2j - 1 - nlat) / nlat
// (near row j's latitude over 90 degrees, row 1 southernmost), the zonal mean
// (k = 0) is c = (z, 0) and every other wave c = (a/2) (cos t, sin t) with,
// for n = step / dstep (the set's number in the run, so that a piece made
// with step0 goes on from the piece before it),
//   z = 250 - 15 (3 mu^2 - 1) - (l - 1) + n / 100,
//   a = (64 mu^2 (1 - mu^2) + 0.5 l + n / 100) / k^2,
//   t = 0.7 k + 0.3 j + 0.1 l + 0.1 n:
// a temperature-like field, warm at the equator, with eddies strongest in
// the middle latitudes whose amplitudes fall off as the wave number squared.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "recfile/field.h"
#include "recformat/label.h"
#include "toolkit.h"

namespace {

constexpr std::int64_t kMaxData = 12672;  // data words of one record
std::array<std::int64_t, recformat::kLabelWords + kMaxData> ibuf;
std::array<double, kMaxData> values;

constexpr unitio::ProgramHelp kHelp{
    "genfour",
    "usage: genfour OUT [-b|-l] [spectrum=rising|red] [lm=N] [nlat=N] [nlev=N] "
    "[levels=L1,L2,...] [sets=N] [step0=N] [dstep=N] [npack=N] [order=native|big] "
    "[name=XXXX] [--force]",
    "Writes to OUT a record file of \"FOUR\" records of analytic waves whose\n"
    "amplitudes are known: sets of nlev levels (100 * nlev down to 100), each\n"
    "record lm waves by nlat latitudes, the sets at steps step0, step0 + dstep, ...\n"
    "\n"
    "  spectrum=  rising (default): amplitudes that grow with the wave, a test\n"
    "             pattern; red: a zonal mean near 250 and eddies falling off as\n"
    "             the wave number squared, like a model's temperature\n"
    "  lm=N       waves, the zonal mean first (default 8)\n"
    "  nlat=N     latitudes (16)\n"
    "  nlev=N     levels of a set (3)\n"
    "  levels=L1,L2,...  the levels of a set in file order, in place of nlev's\n"
    "  sets=N     sets (4); 0 writes an empty file\n"
    "  step0=N    the step of the first set (0)\n"
    "  dstep=N    steps from one set to the next, 1 or more (1)\n"
    "  npack=N    packing density, 0 to 32 (1); densities above 4 are written as 4\n"
    "  order=     native (the host's byte order, default) or big (big-endian)\n"
    "  -b, -l     big-endian or little-endian\n"
    "  name=XXXX  field name, 1 to 4 characters (TEMP)\n"
    "  --force    replace OUT when it exists and is not empty\n"
    "Each NAME=VALUE may be written --NAME=VALUE or --NAME VALUE as well.\n"
    "\n"
    "spectrum=rising: the coefficient of wave m (from 1) at latitude j, level l,\n"
    "set s is (a/2)(cos t, sin t) with a = m + l/2 + s/4 + j/(4 nlat) and\n"
    "t = 0.7 m + 0.3 j + 0.1 l, so that wavamp gives back a for every wave after\n"
    "the first. spectrum=red: wave number k = m - 1, mu = (2j - 1 - nlat)/nlat;\n"
    "n = step/dstep; the zonal mean is 250 - 15 (3 mu^2 - 1) - (l - 1) + n/100,\n"
    "wave k > 0 has the amplitude (64 mu^2 (1 - mu^2) + l/2 + n/100) / k^2. OUT is\n"
    "written under a temporary name beside it and takes its name only when whole.\n"
    "Exit status 0, 2 for a wrong argument, an OUT that cannot be replaced, or a\n"
    "failed write (OUT is then as it was). See genfour(1).\n"};

enum {
  kLm = 1,
  kNlat,
  kNlev,
  kLevels,
  kSets,
  kStep0,
  kDstep,
  kNpack,
  kOrder,
  kFieldName,
  kSpectrum,
  kForce
};
constexpr toolkit::Option kOptions[] = {
    toolkit::kByteOrderOptions[0],
    toolkit::kByteOrderOptions[1],
    {.id = kForce, .name = "force"},
    {.id = kLm, .name = "lm", .value = true, .bare = true},
    {.id = kNlat, .name = "nlat", .value = true, .bare = true},
    {.id = kNlev, .name = "nlev", .value = true, .bare = true},
    {.id = kLevels, .name = "levels", .value = true, .bare = true},
    {.id = kSets, .name = "sets", .value = true, .bare = true},
    {.id = kStep0, .name = "step0", .value = true, .bare = true},
    {.id = kDstep, .name = "dstep", .value = true, .bare = true},
    {.id = kSpectrum, .name = "spectrum", .value = true, .bare = true},
    {.id = kNpack, .name = "npack", .value = true, .bare = true},
    {.id = kOrder, .name = "order", .value = true, .bare = true},
    {.id = kFieldName, .name = "name", .value = true, .bare = true},
};
constexpr toolkit::Tool kTool{kHelp, kOptions};

// genfour makes samples: an existing file that holds anything, a record
// file (an earlier output) among them, is replaced only with --force.
constexpr toolkit::OutputKind kEmpty{"empty",
                                     "genfour writes a sample over no file's contents unasked",
                                     [](int, std::int64_t) { return false; }};

struct Settings {
  std::string out;
  std::int64_t lm = 8, nlat = 16, nlev = 3, sets = 4, npack = 1;
  std::int64_t step0 = 0, dstep = 1;
  std::vector<std::int64_t> levels;  // levels=, in file order (empty: nlev's)
  bool red = false;                  // spectrum=red
  char order = 0;                    // 'b', 'l', 'n' (native) or 0: not given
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

// levels=L1,L2,...: whole numbers, none twice (a level met again begins a
// new set for every reader of the file).
std::vector<std::int64_t> level_list(const toolkit::Arg& a) {
  std::vector<std::int64_t> v;
  std::string_view rest = a.value;
  while (true) {
    const std::size_t comma = rest.find(',');
    std::int64_t level = 0;
    if (!toolkit::parse_integer(rest.substr(0, comma), INT64_MIN, INT64_MAX, level)) {
      toolkit::usage_error(toolkit::shown(a.given()) + ": whole numbers separated by commas");
    }
    if (std::find(v.begin(), v.end(), level) != v.end()) {
      toolkit::usage_error(toolkit::shown(a.given()) + ": level " + std::to_string(level) +
                           " given twice");
    }
    v.push_back(level);
    if (comma == std::string_view::npos) return v;
    rest.remove_prefix(comma + 1);
  }
}

Settings parse(int argc, char** argv) {
  Settings s;
  constexpr std::int64_t kMany = INT64_MAX / 100;  // the levels 100 * nlev stay in 64 bits
  std::string order_given;                         // the argument that gave the order, for a clash
  std::string nlev_given, levels_given;            // for a clash of the two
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
        nlev_given = arg;
        break;
      case kLevels:
        s.levels = level_list(a);
        levels_given = arg;
        break;
      case kSets:
        number(a, 0, kMany, s.sets);
        break;
      case kStep0:
        number(a, INT64_MIN, INT64_MAX, s.step0);
        break;
      case kDstep:
        number(a, 1, INT64_MAX, s.dstep);
        break;
      case kSpectrum:
        if (a.value != "rising" && a.value != "red") {
          toolkit::usage_error(toolkit::shown(arg) + ": the spectrum is rising or red");
        }
        s.red = a.value == "red";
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
  if (!levels_given.empty() && !nlev_given.empty() &&
      static_cast<std::int64_t>(s.levels.size()) != s.nlev) {
    toolkit::usage_error(toolkit::shown(levels_given) + " (" + std::to_string(s.levels.size()) +
                         " levels) and " + nlev_given + " disagree");
  }
  if (!levels_given.empty()) s.nlev = static_cast<std::int64_t>(s.levels.size());
  // The last set's step stays in 64 bits.
  std::int64_t span = 0, last = 0;
  if (s.sets > 0 && (__builtin_mul_overflow(s.sets - 1, s.dstep, &span) ||
                     __builtin_add_overflow(s.step0, span, &last))) {
    toolkit::usage_error(
        "step0=" + std::to_string(s.step0) + " with dstep=" + std::to_string(s.dstep) +
        " and sets=" + std::to_string(s.sets) + ": the last step does not fit 64 bits");
  }
  if (2 * s.lm * s.nlat > kMaxData) {
    toolkit::usage_error("lm=" + std::to_string(s.lm) + " by nlat=" + std::to_string(s.nlat) +
                         " is more than 12672 values a record");
  }
  return s;
}

// spectrum=rising: wave m's amplitude grows with m (a test pattern whose
// every value differs).
void rising_record(std::int64_t lm, std::int64_t nlat, std::int64_t l, std::int64_t set) {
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
}

// spectrum=red: a zonal mean near 250 (warmest at the equator, cooling
// with the level's place in the set) and eddies whose amplitude falls off
// as k^-2, largest near mu^2 = 1/2 (about 63 degrees north and south).
void red_record(std::int64_t lm, std::int64_t nlat, std::int64_t l, double n) {
  const double dl = static_cast<double>(l), ds = n;
  for (std::int64_t j = 1; j <= nlat; ++j) {
    const double mu = static_cast<double>(2 * j - 1 - nlat) / static_cast<double>(nlat);
    const double zonal_mean = 250.0 - 15.0 * (3.0 * mu * mu - 1.0) - (dl - 1.0) + ds / 100.0;
    const double eddy = 64.0 * mu * mu * (1.0 - mu * mu) + 0.5 * dl + ds / 100.0;
    for (std::int64_t k = 0; k < lm; ++k) {
      const std::size_t at = static_cast<std::size_t>(2 * (k + (j - 1) * lm));
      if (k == 0) {
        values[at] = zonal_mean;
        values[at + 1] = 0.0;
        continue;
      }
      const double dk = static_cast<double>(k);
      const double a = eddy / (dk * dk);
      const double t = 0.7 * dk + 0.3 * static_cast<double>(j) + 0.1 * dl + 0.1 * ds;
      values[at] = 0.5 * a * std::cos(t);
      values[at + 1] = 0.5 * a * std::sin(t);
    }
  }
}

void write_records(const Settings& s) {
  const std::int64_t kind = nc4to8("FOUR");
  const std::int64_t word = nc4to8(s.name);
  for (std::int64_t set = 0; set < s.sets; ++set) {
    for (std::int64_t l = 1; l <= s.nlev; ++l) {
      if (s.red) {
        red_record(s.lm, s.nlat, l,
                   static_cast<double>(s.step0 + set * s.dstep) / static_cast<double>(s.dstep));
      } else {
        rising_record(s.lm, s.nlat, l, set);
      }
      const std::int64_t level =
          s.levels.empty() ? 100 * (s.nlev - l + 1) : s.levels[static_cast<std::size_t>(l - 1)];
      setlab(ibuf, kind, s.step0 + set * s.dstep, word, level, s.lm, s.nlat, 0, s.npack);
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
  if (const std::string why = out.check(s.out, "", s.force, kEmpty); !why.empty()) {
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
