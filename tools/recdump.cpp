// recdump: the records of a record file, one line each, in either byte order:
// the label as prtlab prints it, then the minimum, maximum and mean of the
// record's values ("LABL" and "CHAR" records: their text); with -v every
// value too, with -h the labels alone. Selections pick records by kind, step,
// name and level and by their place in the file.
//
//   recdump [-v|-h] [-b|-l] [kind=XXXX] [step=N] [name=XXXX] [level=N]
//           [records=FIRST[-[LAST]]] FILE
//
// (each NAME=VALUE also as --NAME=VALUE or --NAME VALUE). Byte order: -b
// big-endian, -l little-endian; without either, the setting of
// GFORTRAN_CONVERT_UNIT when it is set, otherwise the order in which the
// file's first length field makes sense (the host's when neither or both
// do), read through the one open of the file (a pipe works). The first line
// of the output names the order taken and why; with a selection, the last
// says how many records it matched.
//
// Every label is checked before its counts are used: a record whose label
// cannot be true is named on the standard error stream and left out, and
// no buffer is sized from a label beyond what the file can hold. Label text
// goes to the terminal escaped.
//
// Exit status 0 when the file ends at a record boundary, 1 when a record
// was left out or could not be read (named on the standard error stream: a
// damaged file, or one of the other byte order), 2 for a wrong command line.
#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "packing/recpack.h"
#include "recformat/label.h"
#include "recio/reader.h"
#include "toolkit.h"

namespace {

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
    "Each NAME=VALUE may be written --NAME=VALUE or --NAME VALUE as well; a file\n"
    "whose name begins with \"-\" or holds \"=\" is named ./NAME (or after --).\n"
    "\n"
    "Without -b or -l the byte order is GFORTRAN_CONVERT_UNIT's when that is\n"
    "set, otherwise found from the file's first length field; the first line\n"
    "says which was taken. With a selection the last line says how many records\n"
    "it matched. A record whose label cannot be true (a negative dimension,\n"
    "more values than the file holds) is named on standard error and left out.\n"
    "Exit status 0; 1 when a record was left out or cannot be read (named on\n"
    "standard error); 2 for a wrong command line. See recdump(1).\n",
    false};  // -h means labels only

// Option ids.
enum { kAllValues = 1, kLabelsOnly, kKind, kStep, kName, kLevel, kRecords };
constexpr toolkit::Option kOptions[] = {
    {.id = kAllValues, .letter = 'v'},
    {.id = kLabelsOnly, .letter = 'h'},
    {.id = kKind, .name = "kind", .value = true, .bare = true},
    {.id = kStep, .name = "step", .value = true, .bare = true},
    {.id = kName, .name = "name", .value = true, .bare = true},
    {.id = kLevel, .name = "level", .value = true, .bare = true},
    {.id = kRecords, .name = "records", .value = true, .bare = true},
    toolkit::kByteOrderOptions[0],
    toolkit::kByteOrderOptions[1],
};
constexpr toolkit::Tool kTool{kHelp, kOptions};

// A record's data read from a pipe are held in memory at most this many
// words (1 GiB); from a file, at most the file's size.
constexpr std::int64_t kPipeWords = std::int64_t{1} << 27;

// Selection of records: -1 for any label word; records first to last of the
// file, from 1.
struct Selection {
  bool given = false;
  std::int64_t kind = -1, step = -1, name = -1, level = -1;
  std::int64_t first = 1, last = INT64_MAX;

  bool matches(std::int64_t record, std::span<const std::int64_t> label) const {
    return record >= first && record <= last && (kind == -1 || label[recformat::kKind] == kind) &&
           (step == -1 || label[recformat::kNstep] == step) &&
           (name == -1 || label[recformat::kName] == name) &&
           (level == -1 || label[recformat::kLevel] == level);
  }
};

struct Settings {
  bool all_values = false, labels_only = false;
  char order = 0;  // 'b', 'l', or 0: not given
  Selection sel;
  std::string file;
};

// A character word from 1 to 4 characters, or -1 for any.
std::int64_t word_or_any(const toolkit::Arg& a) {
  if (a.value == "-1") return -1;
  if (a.value.empty() || a.value.size() > 4) {
    toolkit::usage_error(a.given() + ": a word of 1 to 4 characters, or -1 for any");
  }
  return nc4to8(a.value);
}

Settings parse(int argc, char** argv) {
  Settings s;
  for (const toolkit::Arg& a : toolkit::start(kTool, argc, argv)) {
    const std::string arg = a.given();
    switch (a.id) {
      case kAllValues:
        s.all_values = true;
        break;
      case kLabelsOnly:
        s.labels_only = true;
        break;
      case kKind:
        s.sel.kind = word_or_any(a);
        break;
      case kName:
        s.sel.name = word_or_any(a);
        break;
      case kStep:
      case kLevel:
        if (!toolkit::parse_integer(a.value, INT64_MIN, INT64_MAX,
                                    a.id == kStep ? s.sel.step : s.sel.level)) {
          toolkit::usage_error(arg + ": a whole number, or -1 for any");
        }
        break;
      case kRecords:
        if (!toolkit::parse_range(a.value, 1, INT64_MAX, s.sel.first, s.sel.last)) {
          toolkit::usage_error(arg + ": records A, A-B or A- with 1 <= A <= B");
        }
        break;
      case toolkit::kOperand:
        if (!s.file.empty()) toolkit::usage_error("more than one file");
        if (a.value.empty()) toolkit::usage_error("an empty file name");
        s.file = a.value;
        break;
      default:
        toolkit::note_byte_order(a, s.order);
    }
    s.sel.given = s.sel.given || (a.id >= kKind && a.id <= kRecords);
  }
  if (s.file.empty()) toolkit::usage_error("no file");
  if (s.all_values && s.labels_only) toolkit::usage_error("-v and -h exclude each other");
  return s;
}

// The text of n character words from data word `from`, 8 characters a word,
// escaped for the terminal.
std::string text_of(const std::vector<std::int64_t>& ibuf, std::int64_t from, std::int64_t n) {
  return toolkit::shown(toolkit::data_chars(ibuf, from, n));
}

// Every value of the record, shortest round-trip form, lines of at most 80
// columns, each starting with four blanks.
void print_values(std::span<const double> values) {
  std::string line = "   ";
  for (double v : values) {
    char num[32];
    const auto r = std::to_chars(num, num + sizeof num, v);
    const std::string_view text(num, static_cast<std::size_t>(r.ptr - num));
    if (line.size() > 3 && line.size() + 1 + text.size() > 80) {
      toolkit::say(line);
      line = "   ";
    }
    line.append(" ").append(text);
  }
  if (line.size() > 3) toolkit::say(line);
}

// The rest of the text of a character record beyond the first 10 words, 8
// words a line.
void print_text(const std::vector<std::int64_t>& ibuf, std::int64_t nwds) {
  for (std::int64_t w = 10; w < nwds; w += 8) {
    toolkit::say("    '" + text_of(ibuf, w, std::min<std::int64_t>(8, nwds - w)) + "'");
  }
}

// One record read in full (label and data in ibuf), shown as asked.
void show(const Settings& s, std::vector<std::int64_t>& ibuf, const toolkit::LabelSize& size,
          std::vector<double>& values) {
  unitio::Line label;
  prtline(label, ibuf);
  std::string line = toolkit::shown(label.view());
  const std::int64_t nwds = size.values;
  const bool text = recformat::is_char_kind(ibuf[recformat::kKind]) && size.density <= 1;
  std::span<const double> vals;
  if (!text && nwds > 0 && !s.labels_only) {
    values.resize(static_cast<std::size_t>(nwds));
    recup2(values, ibuf);
    vals = std::span<const double>(values.data(), values.size());
  }
  if (s.labels_only) {
    // the label alone
  } else if (text) {
    // Character data: eight characters a word, in natural order.
    line += "  '" + text_of(ibuf, 0, std::min<std::int64_t>(nwds, 10)) + "'";
  } else if (nwds <= 0) {
    line += "  NO VALUES";
  } else {
    double lo = vals[0], hi = vals[0], sum = 0.0;
    for (double v : vals) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
      sum += v;
    }
    char stats[96];
    std::snprintf(stats, sizeof stats, "  MIN %14.6E  MAX %14.6E  MEAN %14.6E", lo, hi,
                  sum / static_cast<double>(nwds));
    line += stats;
  }
  toolkit::say(line);
  if (s.all_values && text) {
    print_text(ibuf, nwds);
  } else if (s.all_values) {
    print_values(vals);
  }
}

// The data record after a label read alone, passed over. False (reported)
// when it cannot be.
bool skip_data() {
  const unitio::Io io = unitio::skip_record(1);
  if (io == unitio::Io::end) {
    unitio::report_missing_record(1, "the file ends before the data record of the label before it");
  }
  return io == unitio::Io::ok;
}

}  // namespace

int main(int argc, char** argv) {
  const Settings s = parse(argc, argv);

  const toolkit::InputOrder order = toolkit::open_record_input(1, s.file, s.order);
  toolkit::say("recdump " + toolkit::shown(s.file) + ": " + std::string(order.name()) + ", " +
               std::string(order.why));
  struct stat st {};
  const std::int64_t room = ::stat(s.file.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                                ? static_cast<std::int64_t>(st.st_size / 8)
                                : kPipeWords;

  int status = toolkit::kOk;
  std::int64_t records = 0, selected = 0;
  std::vector<std::int64_t> ibuf(recformat::kLabelWords);
  std::vector<double> values;
  for (;;) {
    // The label alone first: nothing is sized from it before it is checked.
    std::int64_t k = 0, len = 0;
    ibuf.resize(recformat::kLabelWords);
    fbuffin(-1, ibuf, -static_cast<std::int64_t>(recformat::kLabelWords), k, len);
    if (k == 0) break;
    if (k != -2) {
      status = toolkit::kIncomplete;  // the layer has named the record
      break;
    }
    const std::int64_t index = records++;
    if (!s.sel.matches(index + 1, ibuf)) {
      if (skip_data()) continue;
      status = toolkit::kIncomplete;
      break;
    }
    ++selected;
    toolkit::LabelSize size;
    const std::string fault = toolkit::label_fault(ibuf, room, size);
    if (!fault.empty()) {
      toolkit::warn(toolkit::record_name(index, ibuf) +
                    ": left out: its label cannot be true: " + fault);
      status = toolkit::kIncomplete;
      if (skip_data()) continue;
      break;
    }
    ibuf.resize(recformat::kLabelWords + static_cast<std::size_t>(size.data_words));
    fbuffin(-1, ibuf, static_cast<std::int64_t>(ibuf.size()), k, len);
    if (k != -2) {
      status = toolkit::kIncomplete;
      break;
    }
    show(s, ibuf, size, values);
  }

  if (s.sel.given) {
    toolkit::say("recdump " + toolkit::shown(s.file) + ": " + std::to_string(selected) + " of " +
                 std::to_string(records) + (records == 1 ? " record" : " records") + " selected");
  }
  toolkit::finish(status);
}
