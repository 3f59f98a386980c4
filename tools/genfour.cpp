// genfour: writes a record file of "FOUR" records made of analytic waves
// whose amplitudes are known, for the demo, the benchmark and the tests.
//
//   genfour OUT [lm=N] [nlat=N] [nlev=N] [sets=N] [npack=N] [order=native|big]
//               [name=XXXX]
//
// Defaults: lm=8 nlat=16 nlev=3 sets=4 npack=1 order=native name=TEMP.
// Set s (from 0) holds one record per level l (from 1), at level
// 100 * (nlev - l + 1), step s. The coefficient of wave m (from 1) at
// latitude j (from 1) is c = (a/2) (cos t, sin t) with
//   a = m + 0.5 l + 0.25 s + j / (4 nlat),   t = 0.7 m + 0.3 j + 0.1 l,
// so that wavamp gives back a (twice the modulus) for every wave after the
// first, and the signed real part (a/2) cos t for the first.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "jobenv/cli.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "recfile/field.h"
#include "recformat/label.h"

namespace {

constexpr std::int64_t kMaxData = 12672;  // data words of one record
std::array<std::int64_t, kLabelWords + kMaxData> ibuf;
std::array<double, kMaxData> values;

constexpr unitio::ProgramHelp kHelp{
    "genfour",
    "usage: genfour OUT [lm=N] [nlat=N] [nlev=N] [sets=N] [npack=N] [order=native|big] "
    "[name=XXXX]",
    "Writes to OUT a record file of \"FOUR\" records of analytic waves whose\n"
    "amplitudes are known: sets of nlev levels (100 * nlev down to 100), each\n"
    "record lm waves by nlat latitudes, step = the set (from 0).\n"
    "\n"
    "  lm=N       waves (default 8)\n"
    "  nlat=N     latitudes (16)\n"
    "  nlev=N     levels of a set (3)\n"
    "  sets=N     sets (4)\n"
    "  npack=N    packing density, 0 to 32 (1); densities above 4 are written as 4\n"
    "  order=     native (the host's byte order, default) or big (big-endian)\n"
    "  name=XXXX  field name, 1 to 4 characters (TEMP)\n"
    "\n"
    "The coefficient of wave m at latitude j, level l, set s is (a/2)(cos t, sin t)\n"
    "with a = m + l/2 + s/4 + j/(4 nlat) and t = 0.7 m + 0.3 j + 0.1 l, so that\n"
    "wavamp gives back a for every wave after the first. Exit status 0, or 2 for\n"
    "a wrong argument. See genfour(1).\n"};

[[noreturn]] void usage(std::string_view why) {
  std::fprintf(stderr, "genfour: %.*s\n", static_cast<int>(why.size()), why.data());
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kHelp.usage.size()), kHelp.usage.data());
  std::exit(2);
}

bool number(std::string_view text, std::int64_t& v) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  return ec == std::errc() && p == end;
}

}  // namespace

int main(int argc, char** argv) {
  unitio::answer_help_or_version(argc, argv, kHelp);  // before OUT is created
  unitio::start_run(argc, argv);
  if (argc < 2) usage("no output file");
  std::int64_t lm = 8, nlat = 16, nlev = 3, sets = 4, npack = 1;
  std::string_view name = "TEMP";
  for (int i = 2; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string_view::npos) usage(arg);
    const std::string_view key = arg.substr(0, eq), val = arg.substr(eq + 1);
    std::int64_t* target = key == "lm"      ? &lm
                           : key == "nlat"  ? &nlat
                           : key == "nlev"  ? &nlev
                           : key == "sets"  ? &sets
                           : key == "npack" ? &npack
                                            : nullptr;
    if (target != nullptr) {
      if (!number(val, *target) || *target < 0) usage(arg);
    } else if (key == "order" && (val == "native" || val == "big")) {
      if (val == "big") unitio::set_convert_setting("big_endian");
    } else if (key == "name" && !val.empty() && val.size() <= 4) {
      name = val;
    } else {
      usage(arg);
    }
  }
  if (npack > 32) usage("npack above 32");
  if (lm > kMaxData || (lm > 0 && 2 * lm * nlat > kMaxData)) {
    usage("more than 12672 values a record");
  }

  unitio::open_unit(1, argv[1], unitio::Form::binary);
  const std::int64_t kind = nc4to8("FOUR");
  const std::int64_t word = nc4to8(name);
  for (std::int64_t s = 0; s < sets; ++s) {
    for (std::int64_t l = 1; l <= nlev; ++l) {
      for (std::int64_t j = 1; j <= nlat; ++j) {
        for (std::int64_t m = 1; m <= lm; ++m) {
          const double a = static_cast<double>(m) + 0.5 * static_cast<double>(l) +
                           0.25 * static_cast<double>(s) +
                           static_cast<double>(j) / (4.0 * static_cast<double>(nlat));
          const double t = 0.7 * static_cast<double>(m) + 0.3 * static_cast<double>(j) +
                           0.1 * static_cast<double>(l);
          const std::size_t at = static_cast<std::size_t>(2 * ((m - 1) + (j - 1) * lm));
          values[at] = 0.5 * a * std::cos(t);
          values[at + 1] = 0.5 * a * std::sin(t);
        }
      }
      setlab(ibuf, kind, s, word, 100 * (nlev - l + 1), lm, nlat, 0, npack);
      putfld2(1, values, ibuf, kMaxData);
    }
  }
  unitio::stop_run();
}
