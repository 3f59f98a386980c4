// recdump: the records of a record file, one line each, in either byte order:
// the label as prtlab prints it, then the minimum, maximum and mean of the
// record's values ("LABL" and "CHAR" records: their text); with -v every
// value too, with -h the labels alone. Selections pick records by kind, step,
// name and level and by their place in the file.
//
//   recdump [-v|-h] [-b|-l] [kind=XXXX] [step=N] [name=XXXX] [level=N]
//           [records=FIRST[-[LAST]]] FILE
//
// Byte order: -b big-endian, -l little-endian; without either, the setting
// of GFORTRAN_CONVERT_UNIT when it is set, otherwise the order in which the
// file's first length field makes sense (the host's when neither or both
// do). The first line of the output names the order taken and why.
//
// Exit status 0 when the file ends at a record boundary (or the range ends),
// 1 when a record could not be read (the unit I/O layer names it on the
// standard error stream: a damaged file, or one of the other byte order), 2
// for a wrong command line.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "jobenv/cli.h"
#include "jobenv/host.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "packing/recpack.h"
#include "recfile/reader.h"
#include "recformat/label.h"

namespace {

constexpr std::int64_t kMaxData = std::int64_t{1} << 18;  // data words
std::array<std::int64_t, kLabelWords + kMaxData> ibuf;
std::array<double, 32 * kMaxData> values;  // a record's values at any density

constexpr unitio::ProgramHelp kHelp{
    "recdump",
    "usage: recdump [-v|-h] [-b|-l] [kind=XXXX] [step=N] [name=XXXX] [level=N] "
    "[records=FIRST[-[LAST]]] FILE",
    "Prints the records of the record file FILE, one line each: the label (kind,\n"
    "step, name, level, dim1, dim2, extra, density), then the minimum, maximum\n"
    "and mean of the values (\"LABL\" and \"CHAR\" records: their text).\n"
    "\n"
    "  -v              every value too, each in the shortest form that reads\n"
    "                  back to the same double, after the record's line\n"
    "  -h              the labels only\n"
    "  -b, -l          read FILE as big-endian, as little-endian\n"
    "  kind=XXXX       only records of this kind (-1: any)\n"
    "  step=N          only records of this step (-1: any)\n"
    "  name=XXXX       only records of this name (-1: any)\n"
    "  level=N         only records of this level (-1: any)\n"
    "  records=A-B     only the A-th to B-th records of the file, from 1\n"
    "                  (records=A: that one; records=A-: from A to the end)\n"
    "\n"
    "Without -b or -l the byte order is GFORTRAN_CONVERT_UNIT's when that is\n"
    "set, otherwise found from the file's first length field; the first line\n"
    "says which was taken. Exit status 0; 1 when a record cannot be read (named\n"
    "on standard error); 2 for a wrong command line. See recdump(1).\n",
    false};  // -h means labels only

[[noreturn]] void usage(std::string_view why) {
  std::fprintf(stderr, "recdump: %.*s\n", static_cast<int>(why.size()), why.data());
  std::fprintf(stderr, "%.*s\n", static_cast<int>(kHelp.usage.size()), kHelp.usage.data());
  std::exit(2);
}

bool number(std::string_view text, std::int64_t& v) {
  const char* end = text.data() + text.size();
  auto [p, ec] = std::from_chars(text.data(), end, v);
  return !text.empty() && ec == std::errc() && p == end;
}

// A character word from 1 to 4 characters, or -1 for any.
std::int64_t word_or_any(std::string_view arg, std::string_view text) {
  if (text == "-1") return -1;
  if (text.empty() || text.size() > 4) usage(arg);
  return nc4to8(text);
}

// Selection of records: -1 for any label word; records first to last of the
// file, from 1 (last -1: to the end).
struct Selection {
  std::int64_t kind = -1, step = -1, name = -1, level = -1;
  std::int64_t first = 1, last = -1;

  bool matches(std::span<const std::int64_t> label) const {
    return (kind == -1 || label[kKind] == kind) && (step == -1 || label[kNstep] == step) &&
           (name == -1 || label[kName] == name) && (level == -1 || label[kLevel] == level);
  }
};

// records=A, records=A-, records=A-B with 1 <= A <= B.
void parse_range(std::string_view arg, std::string_view text, Selection& sel) {
  const auto dash = text.find('-');
  if (!number(text.substr(0, dash), sel.first) || sel.first < 1) usage(arg);
  if (dash == std::string_view::npos) {
    sel.last = sel.first;
  } else if (dash + 1 < text.size()) {
    if (!number(text.substr(dash + 1), sel.last) || sel.last < sel.first) usage(arg);
  }
}

// The first line: the file and the byte order taken, and why.
void order_line(std::string_view file, bool big, std::string_view why) {
  unitio::Line line;
  line.text("recdump ").text(file).text(": ").text(big ? "big-endian" : "little-endian");
  line.text(", ").text(why);
  unitio::write_line(unitio::kStdout, line.view());
}

// The text of n character words, 8 characters each (non-printing ones shown
// as blanks).
void append_text(unitio::Line& line, std::int64_t from, std::int64_t n) {
  for (std::int64_t w = from; w < from + n; ++w) {
    char c[8];
    std::memcpy(c, &ibuf[kLabelWords + static_cast<std::size_t>(w)], 8);
    for (char ch : c) {
      const char shown = ch >= 32 && ch < 127 ? ch : ' ';
      line.text(std::string_view(&shown, 1));
    }
  }
}

// Every value of the record, shortest round-trip form, lines of at most 80
// columns, each starting with four blanks.
void print_values(std::size_t n) {
  unitio::Line line;
  line.text("   ");
  for (std::size_t i = 0; i < n; ++i) {
    char num[32];
    const auto r = std::to_chars(num, num + sizeof num, values[i]);
    const std::string_view text(num, static_cast<std::size_t>(r.ptr - num));
    if (line.size() > 3 && line.size() + 1 + text.size() > 80) {
      unitio::write_line(unitio::kStdout, line.view());
      line = unitio::Line();
      line.text("   ");
    }
    line.text(" ").text(text);
  }
  if (line.size() > 3) unitio::write_line(unitio::kStdout, line.view());
}

// The rest of the text of a character record beyond the first 10 words, 8
// words a line.
void print_text(std::int64_t nwds) {
  for (std::int64_t w = 10; w < nwds; w += 8) {
    unitio::Line line;
    line.text("    '");
    append_text(line, w, std::min<std::int64_t>(8, nwds - w));
    line.text("'");
    unitio::write_line(unitio::kStdout, line.view());
  }
}

}  // namespace

int main(int argc, char** argv) {
  unitio::answer_help_or_version(argc, argv, kHelp);  // --help only: -h is labels only
  unitio::start_run(argc, argv);
  // A dump shows the values as they are: a record holding NaNs or
  // infinities is printed (its minimum, maximum and mean among them), not
  // ended by a floating-point trap as a run of the chain would be.
  unitio::disable_fp_traps();
  bool all_values = false, labels_only = false;
  char order = 0;  // 'b', 'l', or 0: not given
  Selection sel;
  const char* file = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const auto eq = arg.find('=');
    const std::string_view key = arg.substr(0, eq);
    const std::string_view val = eq == std::string_view::npos ? "" : arg.substr(eq + 1);
    if (arg == "-v" || arg == "-h") {
      (arg == "-v" ? all_values : labels_only) = true;
    } else if (arg == "-b" || arg == "-l") {
      if (order != 0 && order != arg[1]) usage("-b and -l exclude each other");
      order = arg[1];
    } else if (eq != std::string_view::npos && (key == "kind" || key == "name")) {
      (key == "kind" ? sel.kind : sel.name) = word_or_any(arg, val);
    } else if (eq != std::string_view::npos && (key == "step" || key == "level")) {
      if (!number(val, key == "step" ? sel.step : sel.level)) usage(arg);
    } else if (eq != std::string_view::npos && key == "records") {
      parse_range(arg, val, sel);
    } else if (arg.size() > 1 && arg[0] == '-') {
      usage(arg);
    } else if (file != nullptr) {
      usage("more than one file");
    } else {
      file = argv[i];
    }
  }
  if (file == nullptr) usage("no file");
  if (all_values && labels_only) usage("-v and -h exclude each other");

  // The byte order: the options, then the environment, then the file.
  const char* env = std::getenv("GFORTRAN_CONVERT_UNIT");
  const bool from_env = order == 0 && env != nullptr && env[0] != '\0';
  unitio::FileOrder found = unitio::FileOrder::unknown;
  if (order == 0 && !from_env) {
    found = unitio::detect_file_order(file);
    if (found == unitio::FileOrder::big) order = 'b';
    if (found == unitio::FileOrder::little) order = 'l';
  }
  if (order != 0) unitio::set_convert_setting(order == 'b' ? "big_endian" : "little_endian");
  unitio::open_unit(1, file, unitio::Form::binary, unitio::OpenStatus::must_exist);
  const bool big = unitio::is_swapped(1) == host::kLittleEndian;
  std::string_view why = "found from the first length field";
  if (from_env) {
    why = "from GFORTRAN_CONVERT_UNIT";
  } else if (found == unitio::FileOrder::unknown) {
    why = order == 'b'   ? "from -b"
          : order == 'l' ? "from -l"
                         : "the host's order (the first length field fits neither order)";
    struct stat st {};
    if (order == 0 && ::stat(file, &st) == 0 && st.st_size == 0)
      why = "the host's order (an empty file)";
  }
  order_line(file, big, why);

  const std::int64_t knext = nc4to8("NEXT");
  for (std::int64_t record = 1; sel.last == -1 || record <= sel.last; ++record) {
    bool ok = false;
    recget(1, -1, -1, knext, -1, ibuf, kMaxData, ok);
    if (!ok) break;
    if (record < sel.first || !sel.matches(ibuf)) continue;
    std::int64_t len = 0, nwds = 0, npack = 0;
    lblchk(len, nwds, npack, ibuf);
    unitio::Line line;
    prtline(line, ibuf);
    const bool text = recformat::is_char_kind(ibuf[kKind]);
    if (labels_only) {
      // the label alone
    } else if (text && npack <= 1) {
      // Character data: eight characters a word, in natural order.
      line.text("  '");
      append_text(line, 0, std::min<std::int64_t>(nwds, 10));
      line.text("'");
    } else if (nwds <= 0) {
      line.text("  NO VALUES");
    } else {
      recup2(values, ibuf);
      const std::size_t n = static_cast<std::size_t>(nwds);
      double lo = values[0], hi = values[0], sum = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
        sum += values[i];
      }
      char stats[96];
      std::snprintf(stats, sizeof stats, "  MIN %14.6E  MAX %14.6E  MEAN %14.6E", lo, hi,
                    sum / static_cast<double>(nwds));
      line.text(stats);
    }
    unitio::write_line(unitio::kStdout, line.view());
    if (all_values && text && npack <= 1) {
      print_text(nwds);
    } else if (all_values && nwds > 0) {
      print_values(static_cast<std::size_t>(nwds));
    }
  }
  if (!unitio::last_error(1).empty()) {
    unitio::flush_all();
    return 1;
  }
  unitio::stop_run();
}
