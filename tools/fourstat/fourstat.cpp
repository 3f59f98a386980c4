// fourstat: the stationary and transient waves of a record file of Fourier
// coefficients, and the co-spectra of two.
//
//   fourstat IN OUT [LISTING] [sets=A-B]
//   fourstat A B OUT [LISTING] --cospectrum [--quadrature] [sets=A-B]
//
// IN holds "FOUR" records as wavamp reads them: sets of the levels of one
// field, each record the complex coefficients F of lm waves (0 to lm - 1)
// at nlat latitudes, the field being F_0 + sum over m of 2 Re(F_m exp(i m
// lon)). Over the sets chosen (from 0 in file order; all by default) it
// keeps, for every level, wave and latitude, the running mean <F> and the
// running sum of |F - <F>|^2 (running.h: constant memory in the count of
// sets), and writes "ZONL" records, one per wave and level as wavamp does
// (step = the wave), of the fields
//   SAMP  the stationary amplitude 2 |<F>|; wave 0: the mean <F_0>
//   SPHA  the ridge longitude of the stationary wave, -arg(<F>) / m in
//         degrees east, in [0, 360 / m); wave 0: 0
//   TRMS  the transient rms sqrt(2 <|F - <F>|^2>); wave 0: the standard
//         deviation of the zonal mean, sqrt(<(F_0 - <F_0>)^2>)
// With --cospectrum, for two inputs of the same shape, levels and steps
// (say v and T):
//   COSP  the co-spectrum 2 Re(<A B*>), the wave's part of the zonal mean
//         of the product ([v*T*]_m); wave 0: <A_0 B_0>
//   QUAD  with --quadrature, the quadrature spectrum 2 Im(<A B*>); wave 0: 0
// Wave 0 takes the real part of its coefficient alone, as wavamp does.
// The "LABL" and "CHAR" records in front of (the first) input's first
// "FOUR" record (nc2four's grid record among them) come first in OUT.
//
// The listing: the command-line echo, the count of sets averaged, the
// count of records written, the status line. Ends (the codes of xit):
//   0    the normal end
//   -1   no data record, or more than 100 levels
//   -2   a field the storage cannot hold (more than 193 latitudes, more
//        than 12,672 values a record, more than 633,600 values a set)
//   -3   a record that does not belong to its set (another shape or level)
//   -4   the two inputs differ in shape, levels, steps or sets
//   -5   no whole set of the input in the sets chosen, or sets asked for
//        beyond the input's end
//   -6   a first data record that is not "FOUR"
//   -7   an OUT that holds "FOUR" records (an input in the output's place)
// (-1 to -6 abort, status 134); status 2 for a wrong command line and, as
// for every program of the family, after a failed read or write. OUT is
// written only once every set has been read: a run that ends otherwise
// leaves an existing OUT as it was.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "jobenv/cli.h"
#include "jobenv/jclpnt.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "packing/recpack.h"
#include "recfile/field.h"
#include "recformat/label.h"
#include "recio/reader.h"
#include "recio/writer.h"
#include "running.h"
#include "toolkit.h"

namespace {

using fourstat::Complex;
using fourstat::Running;

constexpr int kA = 1, kB = 3, kOut = 2;   // units
constexpr std::int64_t kMaxData = 12672;  // data words of an input record
constexpr std::int64_t kMaxLev = 100;     // levels of a set
constexpr std::int64_t kMaxLat = 193;     // values of an output record
constexpr std::int64_t kMaxF = 633600;    // complex values of a set

// The work storage, fixed for the whole run: one record buffer and the
// values of one set per input (a set is taken only when it is whole), the statistics of every
// coefficient of a set, the levels, one output record.
std::array<std::int64_t, recformat::kLabelWords + kMaxData> ibuf_a, ibuf_b;
std::array<double, 2 * kMaxF> va, vb;  // the values of a set, level after level
std::array<Running, kMaxF> cells;
std::array<std::int64_t, kMaxLev> lev_a, lev_b;
std::array<double, kMaxLat> g;
std::array<std::int64_t, recformat::kLabelWords + kMaxLat> obuf;

constexpr std::string_view kUsage =
    "usage: fourstat IN OUT [LISTING] [sets=A-B]\n"
    "       fourstat A B OUT [LISTING] --cospectrum [--quadrature] [sets=A-B]";
constexpr std::string_view kHelp =
    "Stationary and transient waves of the \"FOUR\" records of IN, over the sets\n"
    "A to B (from 0 in file order; all by default), written to OUT as \"ZONL\"\n"
    "records (step = the wave) of the fields SAMP (stationary amplitude 2|<F>|;\n"
    "wave 0: the mean), SPHA (its ridge longitude -arg(<F>)/m, degrees east in\n"
    "[0, 360/m); wave 0: 0) and TRMS (transient rms sqrt(2<|F-<F>|^2>); wave 0:\n"
    "the standard deviation of the zonal mean).\n"
    "\n"
    "  --cospectrum   two inputs A and B: the co-spectrum COSP, 2 Re(<A B*>)\n"
    "                 (wave 0: <A_0 B_0>)\n"
    "  --quadrature   with --cospectrum: also QUAD, 2 Im(<A B*>)\n"
    "  sets=A-B       the sets averaged: A, A-B or A- (to the end)\n"
    "\n"
    "The means and variances are running ones (Welford's method with compensated\n"
    "sums): memory does not grow with the sets. OUT is written once every set is\n"
    "read. Ends as the family's programs do: the status line, exit status 0;\n"
    "134 for input refused (the line before says why); 2 for a wrong command\n"
    "line or a failed read or write. See fourstat(1).\n";

enum { kCospectrum = 1, kQuadrature, kSets };
constexpr toolkit::Option kOptions[] = {
    {.id = kCospectrum, .name = "cospectrum"},
    {.id = kQuadrature, .name = "quadrature"},
    {.id = kSets, .name = "sets", .value = true, .bare = true},
};

struct Settings {
  bool cospectrum = false, quadrature = false;
  std::int64_t first = 0, last = INT64_MAX;
  bool last_given = false;  // sets=A or A-B: the input must reach B
};

// The command line, as jclpnt is to see it: the program's name and the
// operands, the options taken out.
std::vector<const char*> operands;

[[noreturn]] void usage_error(std::string_view why) {
  unitio::error_line(std::string("fourstat: ").append(why));
  unitio::fail_run(kUsage);
}

Settings parse(int argc, char** argv) {
  std::vector<toolkit::Arg> args;
  std::string why;
  if (!toolkit::parse(kOptions, argc, argv, args, why)) usage_error(why);
  Settings s;
  operands.push_back(argv[0]);
  bool sets_given = false;
  for (const toolkit::Arg& a : args) {
    switch (a.id) {
      case kCospectrum:
        s.cospectrum = true;
        break;
      case kQuadrature:
        s.quadrature = true;
        break;
      case kSets:
        if (sets_given) usage_error(a.given() + ": the sets are given once");
        sets_given = true;
        if (!toolkit::parse_range(a.value, 0, INT64_MAX - 1, s.first, s.last)) {
          usage_error(a.given() + ": the sets are A, A-B or A- (whole numbers from 0, A <= B)");
        }
        s.last_given = a.value.back() != '-';
        break;
      default:
        // jclpnt refuses what begins with "-" after "--" as it does any
        // other option.
        operands.push_back(a.arg.data());
    }
  }
  if (s.quadrature && !s.cospectrum) usage_error("--quadrature goes with --cospectrum");
  operands.push_back(nullptr);
  return s;
}

// One input: its unit, its first field's shape and levels, its record buffer
// and values.
struct Input {
  int unit = 0;
  std::span<std::int64_t> ibuf;
  std::span<double> values;
  std::span<std::int64_t> lev;
  std::int64_t nlev = 0, lm = 0, nlat = 0, name = 0;
  std::int64_t others = 0;  // records of other fields passed over
  std::string_view file() const { return unitio::arg_text(unit == kA ? 1 : 2); }
};

[[noreturn]] void refuse(const unitio::Line& cause, std::int64_t code) {
  unitio::error_line(cause.view());
  xit("FOURSTAT", code);
}

unitio::Line about(const Input& in) {
  unitio::Line line;
  line.text("FOURSTAT: \"").text(in.file()).text("\"");
  return line;
}

// The first field of an input: its levels (filev), its shape, checked
// against the storage.
void first_field(Input& in) {
  filev(in.lev, in.nlev, in.ibuf, in.unit);
  if (in.nlev < 1) refuse(about(in).text(" holds no data record"), -1);
  if (in.ibuf[recformat::kKind] != recformat::kFour) {
    refuse(
        about(in)
            .text(" holds \"")
            .text(toolkit::shown(toolkit::word_text(in.ibuf[recformat::kKind])))
            .text("\" records, not \"FOUR\"")
            .text(in.ibuf[recformat::kKind] == nc4to8("ZONL") ? " (fourstat reads wavamp's input)"
                                                              : ""),
        -6);
  }
  if (in.nlev > kMaxLev) {
    refuse(about(in)
               .text(": its first field has ")
               .num(in.nlev)
               .text(" levels, room for ")
               .num(kMaxLev),
           -1);
  }
  in.lm = in.ibuf[recformat::kDim1];
  in.nlat = in.ibuf[recformat::kDim2];
  in.name = in.ibuf[recformat::kName];
  if (in.lm < 1 || in.nlat < 1 || in.nlat > kMaxLat || in.lm > kMaxData / 2 / in.nlat ||
      in.lm * in.nlat > kMaxF / in.nlev) {
    unitio::Line tail;
    tail.text("  FOURSTAT: ")
        .num(in.nlev)
        .text(" LEVELS OF ")
        .num(in.lm)
        .text(" WAVES x ")
        .num(in.nlat)
        .text(" LATITUDES; ROOM FOR 1 TO ")
        .num(kMaxLat)
        .text(" LATITUDES, ")
        .num(kMaxData / 2)
        .text(" COEFFICIENTS A RECORD, ")
        .num(kMaxF)
        .text(" A SET");
    lblxit(in.ibuf, tail.view(), "FOURSTAT", -2);
  }
  unitio::rewind_unit(in.unit);
}

// The record of level l (from 0) of the next set into the input's values;
// false at the end of the input. Records of other names are passed over
// (and counted); one of the field's name that is not of its shape, or not
// at level l, ends the run.
bool read_level(Input& in, std::int64_t l) {
  bool ok = false;
  for (;;) {
    recget(in.unit, recformat::kFour, -1, -1, -1, in.ibuf, kMaxData, ok);
    if (!ok) return false;
    if (in.ibuf[recformat::kName] == in.name) break;
    ++in.others;
  }
  const std::int64_t level = in.lev[static_cast<std::size_t>(l)];
  if (in.ibuf[recformat::kDim1] != in.lm || in.ibuf[recformat::kDim2] != in.nlat ||
      in.ibuf[recformat::kLevel] != level) {
    unitio::Line tail;
    tail.text("  FOURSTAT: NOT LEVEL ")
        .num(level)
        .text(" OF ")
        .num(in.lm)
        .text(" x ")
        .num(in.nlat)
        .text(" OF THE SET");
    lblxit(in.ibuf, tail.view(), "FOURSTAT", -3);
  }
  const std::int64_t count = 2 * in.lm * in.nlat;
  recup2(in.values.subspan(static_cast<std::size_t>(l * count), static_cast<std::size_t>(count)),
         in.ibuf);
  return true;
}

// The set just read into the statistics, the n-th set taken.
void take(const Input& a, const Input* b, double n) {
  const std::int64_t count = a.nlev * a.lm * a.nlat;
  for (std::int64_t k = 0; k < count; ++k) {
    const bool wave0 = k % a.lm == 0;  // wave 0 takes its real part alone
    const auto at = static_cast<std::size_t>(2 * k);
    const Complex fa{a.values[at], wave0 ? 0.0 : a.values[at + 1]};
    Running& cell = cells[static_cast<std::size_t>(k)];
    if (b == nullptr) {
      cell.add(fa, n);
    } else {
      cell.add(fa, Complex{b->values[at], wave0 ? 0.0 : b->values[at + 1]}, n);
    }
  }
}

// What the reading of the sets found.
struct Sets {
  std::int64_t whole = 0;  // whole sets read (all of them when the input ended)
  std::int64_t taken = 0;  // of them, those taken into the statistics
  std::int64_t npack = 0;  // density of the output: the first set's, at most 2
  std::int64_t left = 0;   // records of a last set left out
};

// Reads the sets from the first up to the last one chosen, or the end of
// the input, taking those chosen. With two inputs the sets go in pairs, of
// the same steps.
Sets read_sets(const Settings& s, Input& a, Input* b) {
  Sets r;
  for (; r.whole <= s.last; ++r.whole) {
    for (std::int64_t l = 0; l < a.nlev; ++l) {
      const bool ok_a = read_level(a, l);
      const bool ok_b = b != nullptr && read_level(*b, l);
      if (!ok_a || (b != nullptr && !ok_b)) {
        if (b != nullptr && ok_a != ok_b && l == 0 && !s.last_given) {
          refuse(unitio::Line()
                     .text("FOURSTAT: \"")
                     .text((ok_a ? a : *b).file())
                     .text("\" holds more sets than \"")
                     .text((ok_a ? *b : a).file())
                     .text("\" (")
                     .num(r.whole)
                     .text("): sets=0-")
                     .num(r.whole - 1)
                     .text(" takes the sets of both"),
                 -4);
        }
        r.left = l;
        return r;
      }
      if (b != nullptr && a.ibuf[recformat::kNstep] != b->ibuf[recformat::kNstep]) {
        refuse(unitio::Line()
                   .text("FOURSTAT: set ")
                   .num(r.whole)
                   .text(" is step ")
                   .num(a.ibuf[recformat::kNstep])
                   .text(" in \"")
                   .text(a.file())
                   .text("\" but step ")
                   .num(b->ibuf[recformat::kNstep])
                   .text(" in \"")
                   .text(b->file())
                   .text("\""),
               -4);
      }
      if (r.whole == s.first)
        r.npack = std::min<std::int64_t>(std::abs(a.ibuf[recformat::kNpack]), 2);
    }
    if (r.whole >= s.first) take(a, b, static_cast<double>(++r.taken));
  }
  return r;
}

// The statistic written under a name: its value for wave m of a cell.
enum class Stat { samp, spha, trms, cosp, quad };

double statistic(Stat s, const Running& c, std::int64_t m, double n) {
  switch (s) {
    case Stat::samp:
      return m == 0 ? c.mean_a().re : 2.0 * std::hypot(c.mean_a().re, c.mean_a().im);
    case Stat::spha:
      return m == 0 ? 0.0 : fourstat::ridge_longitude(c.mean_a(), m);
    case Stat::trms:
      return std::sqrt((m == 0 ? 1.0 : 2.0) * c.variance(n));
    case Stat::cosp:
      return (m == 0 ? 1.0 : 2.0) * c.product(n).re;
    case Stat::quad:
      return m == 0 ? 0.0 : 2.0 * c.product(n).im;
  }
  return 0.0;
}

// The "LABL" and "CHAR" records in front of the first data record of unit
// kA, copied to OUT as they stand.
std::int64_t copy_texts() {
  std::int64_t n = 0;
  for (;;) {
    bool ok = false;
    recget(n == 0 ? -kA : kA, -1, -1, 0, -1, ibuf_a, kMaxData, ok);
    if (!ok || !recformat::is_char_kind(ibuf_a[recformat::kKind])) return n;
    recput(kOut, ibuf_a);
    ++n;
  }
}

// Whether the file `path` holds "FOUR" records: its first record that is
// not "LABL" or "CHAR", in either byte order, is one. Read apart from the
// units, nothing changed. An output holding them is an input given in the
// output's place (two inputs without --cospectrum, say), never to be
// replaced by statistics.
bool holds_four(std::string_view path) {
  char name[unitio::kMaxName + 1] = {};
  if (path.empty() || path.size() > unitio::kMaxName) return false;
  std::memcpy(name, path.data(), path.size());
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool four = false;
  off_t at = 0;
  for (int record = 0; record < 100; ++record) {
    unsigned char head[4 + 64];
    if (::pread(fd, head, sizeof head, at) != static_cast<ssize_t>(sizeof head)) break;
    const bool little = head[0] == 64 && head[1] == 0 && head[2] == 0 && head[3] == 0;
    const bool big = head[0] == 0 && head[1] == 0 && head[2] == 0 && head[3] == 64;
    if (!little && !big) break;
    char kind[4];
    for (int i = 0; i < 4; ++i) kind[i] = static_cast<char>(little ? head[4 + 7 - i] : head[4 + i]);
    const std::string_view k(kind, 4);
    if (k == "FOUR") four = true;
    if (k != "LABL" && k != "CHAR") break;
    // Past the label record (4 + 64 + 4 bytes) and the data record.
    unsigned char len[4];
    if (::pread(fd, len, 4, at + 72) != 4) break;
    std::uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n = n << 8 | len[little ? 3 - i : i];
    at += 72 + 4 + static_cast<off_t>(n) + 4;
  }
  ::close(fd);
  return four;
}

}  // namespace

int main(int argc, char** argv) {
  unitio::answer_help_or_version(argc, argv, {"fourstat", kUsage, kHelp, true});
  const Settings s = parse(argc, argv);
  unitio::start_run(static_cast<int>(operands.size() - 1), operands.data());
  unitio::set_usage(kUsage);
  std::int64_t nf = s.cospectrum ? 4 : 3;
  if (s.cospectrum) {
    jclpnt(nf, kA, kB, kOut, 6);
  } else {
    jclpnt(nf, kA, kOut, 6);
  }
  const std::int64_t out_arg = s.cospectrum ? 3 : 2;
  if (jclpntu.iust(kOut) == 1 && holds_four(unitio::arg_text(out_arg))) {
    refuse(unitio::Line()
               .text("FOURSTAT: \"")
               .text(unitio::arg_text(out_arg))
               .text("\" holds \"FOUR\" records, an input: it is not replaced")
               .text(!s.cospectrum && unitio::arg_count() >= 3 ? " (two inputs take --cospectrum)"
                                                               : ""),
           -7);
  }
  unitio::rewind_unit(kA);
  unitio::start_output(kOut);  // written only at the end, once every set is read

  Input a{kA, ibuf_a, va, lev_a};
  Input b{kB, ibuf_b, vb, lev_b};
  first_field(a);
  if (s.cospectrum) {
    unitio::rewind_unit(kB);
    first_field(b);
    if (b.lm != a.lm || b.nlat != a.nlat || b.nlev != a.nlev ||
        !std::equal(a.lev.begin(), a.lev.begin() + a.nlev, b.lev.begin())) {
      refuse(unitio::Line()
                 .text("FOURSTAT: \"")
                 .text(a.file())
                 .text("\" and \"")
                 .text(b.file())
                 .text("\" differ in their levels, waves or latitudes"),
             -4);
    }
  }

  const Sets r = read_sets(s, a, s.cospectrum ? &b : nullptr);
  if (unitio::read_failed()) unitio::end_after_read_failure();
  if (r.left > 0) {
    unitio::error_line(unitio::Line()
                           .text("FOURSTAT: \"")
                           .text(a.file())
                           .text("\" ends inside a set: its ")
                           .num(r.left)
                           .text(r.left == 1 ? " record" : " records")
                           .text(" of ")
                           .num(a.nlev)
                           .text(" levels left out")
                           .view());
  }
  if (r.taken == 0 || (s.last_given && r.whole <= s.last)) {
    unitio::Line line;
    line.text("FOURSTAT: \"").text(a.file()).text("\" holds ");
    if (r.whole == 0) {
      line.text("no whole set");
    } else {
      line.num(r.whole)
          .text(r.whole == 1 ? " whole set (0)" : " whole sets (0 to ")
          .num(r.whole - 1)
          .text(r.whole == 1 ? "" : ")");
    }
    if (r.taken == 0 && r.whole > 0) {
      line.text(": none from set ").num(s.first).text(" on");
    } else if (r.taken > 0) {
      line.text(": sets=").num(s.first).text("-").num(s.last).text(" asks for set ").num(s.last);
    }
    refuse(line, -5);
  }

  // OUT: the texts, then each statistic wave by wave, level by level.
  const std::int64_t texts = copy_texts();
  const Stat single[] = {Stat::samp, Stat::spha, Stat::trms};
  const Stat both[] = {Stat::cosp, Stat::quad};
  const std::span<const Stat> stats = s.cospectrum
                                          ? std::span<const Stat>(both).first(s.quadrature ? 2 : 1)
                                          : std::span<const Stat>(single);
  constexpr std::string_view kNames[] = {"SAMP", "SPHA", "TRMS", "COSP", "QUAD"};
  const double n = static_cast<double>(r.taken);
  std::int64_t written = 0;
  for (const Stat st : stats) {
    const std::int64_t name = nc4to8(kNames[static_cast<int>(st)]);
    for (std::int64_t m = 0; m < a.lm; ++m) {
      for (std::int64_t l = 0; l < a.nlev; ++l) {
        for (std::int64_t j = 0; j < a.nlat; ++j) {
          g[static_cast<std::size_t>(j)] =
              statistic(st, cells[static_cast<std::size_t>((l * a.nlat + j) * a.lm + m)], m, n);
        }
        setlab(obuf, nc4to8("ZONL"), m, name, a.lev[static_cast<std::size_t>(l)], a.nlat, 1, 0,
               r.npack);
        putfld2_const(kOut, std::span<const double>(g).first(static_cast<std::size_t>(a.nlat)),
                      obuf, kMaxLat);
        ++written;
      }
    }
  }

  unitio::Line line;
  line.text("0")
      .num(r.taken, 5)
      .text("  SET(S) AVERAGED: ")
      .num(s.first)
      .text(" TO ")
      .num(s.first + r.taken - 1);
  unitio::write_line(unitio::kStdout, line.view());
  if (a.others + b.others > 0) {
    unitio::Line others;
    others.text("0").num(a.others + b.others, 5).text("  RECORD(S) OF OTHER FIELDS PASSED OVER");
    unitio::write_line(unitio::kStdout, others.view());
  }
  unitio::Line line2;
  line2.text("0").num(written + texts, 5).text("  RECORD(S) WRITTEN");
  unitio::write_line(unitio::kStdout, line2.view());
  xit("FOURSTAT", 0);
}
