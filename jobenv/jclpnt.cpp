// Command-line unit binding (jclpnt) and its shared records.
#include "jobenv/jclpnt.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "jobenv/cli.h"
#include "jobenv/dirtst.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"

Jclpntu jclpntu;
Jclpntc jclpntc;
Jclpntp jclpntp;
Jclpnta jclpnta;
Jclpntd jclpntd;
Jclpntr jclpntr;

namespace {

using std::int64_t;
using std::size_t;
using std::string_view;

constexpr int64_t kMaxUnit = unitio::kMaxUnit;
constexpr int kDeckUnit = 97;     // "Input_Cards"
constexpr int kScratchUnit = 98;  // "Scratch"
constexpr size_t kCard = 80;      // columns of a card

// Working storage, kept for the whole process: the unit list, and the
// rebuilt command line, which the card-deck step reuses as its card buffer.
int64_t iu[kJclMaxUnits];
char line[kJclLineLen];

// The files bound so far, by device and inode, so that a second name for one
// of them is refused (see check_name).
struct FileId {
  dev_t dev;
  ino_t ino;
  int64_t arg;  // the argument that bound it
};
FileId bound[kJclMaxUnits];
size_t nbound = 0;
int64_t stdin_arg = 0;  // the argument that bound the standard input

// Argument j whole, as given (the stored text is cut to 128 characters).
string_view given(int64_t j) { return unitio::arg_text(j); }

// "argument 3 ("name")", as a refusal names an argument.
unitio::Line& name_arg(unitio::Line& l, int64_t j) {
  return l.text("argument ").num(j).text(" (\"").file_name(given(j)).text("\")");
}

// The usage line on a line of its own after a refusal, when the program
// gave one.
unitio::Line& with_usage(unitio::Line& l) {
  if (!unitio::usage().empty()) l.text("\n").text(unitio::usage());
  return l;
}

// A refusal: one line on the standard error stream naming its cause in the
// user's terms, then the star status line of code n.
[[noreturn]] void fail(int64_t n, const unitio::Line& why) {
  unitio::Line l;
  l.text("JCLPNT: ").text(why.view());
  unitio::error_line(l.view());
  xit("JCLPNT", n);
}

size_t trimmed_length(string_view s) {
  size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

string_view arg_view(int64_t j) { return string_view(jclpnta.arg(j).data(), kJclArgLen); }

bool starts_with(string_view s, string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

// "_" followed only by blanks.
bool is_placeholder(string_view a) { return a[0] == '_' && trimmed_length(a) == 1; }

// Puts `prefix` in front of argument j, cut to its 128 characters.
void prefix_arg(int64_t j, string_view prefix) {
  auto& a = jclpnta.arg(j);
  std::memmove(a.data() + prefix.size(), a.data(), kJclArgLen - prefix.size());
  std::memcpy(a.data(), prefix.data(), prefix.size());
}

bool in_table(int64_t u) { return u >= 1 && u <= kMaxUnit; }

// abs(u) of a unit number; a number without a positive counterpart counts as
// outside every table.
int64_t unit_abs(int64_t u) {
  if (u == INT64_MIN) return 0;
  return u < 0 ? -u : u;
}

// Device and inode of the file `name` (trailing blanks ignored), if it
// exists and is a regular file or a directory. A device, a pipe or a
// terminal may stand for several arguments: `in /dev/null output=/dev/null`
// discards both the output and the listing (two equal argument texts are
// still refused as the same file).
bool file_id(string_view name, FileId& id) {
  char path[kJclArgLen + 1];
  const size_t n = trimmed_length(name.substr(0, kJclArgLen));
  std::memcpy(path, name.data(), n);
  path[n] = '\0';
  struct stat st;
  if (n == 0 || ::stat(path, &st) != 0) return false;
  if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return false;
  id = {st.st_dev, st.st_ino, 0};
  return true;
}

// The file an argument is about to be bound to must not be one that an
// earlier argument bound under another name ("in" and "./in", or a link):
// the output would overwrite the input while it is read, or the listing be
// appended into a record file. Comparing the argument texts does not see
// this, so an existing file is also compared by device and inode with every
// file already bound, and a match ends the run with code -4 as a repeated
// argument does, before anything is opened.
void check_name(int64_t j, string_view name) {
  FileId id;
  if (!file_id(name, id)) return;
  for (size_t i = 0; i < nbound; ++i) {
    if (bound[i].dev == id.dev && bound[i].ino == id.ino) {
      unitio::Line l;
      name_arg(l, j).text(" names the same file as ");
      name_arg(l, bound[i].arg).text(": a file can be bound only once");
      fail(-4, l);
    }
  }
}

// Records the file just bound under `name` by argument j.
void bind_name(int64_t j, string_view name) {
  FileId id;
  if (nbound < kJclMaxUnits && file_id(name, id)) {
    id.arg = j;
    bound[nbound++] = id;
  }
}

void file_name_warning(int64_t j) {
  unitio::write_line(6, "");
  unitio::write_line(6, "*** WARNING: FILE NAME ");
  unitio::Line l;
  l.blanks(4).text(arg_view(j));
  unitio::write_line(6, l.view());
  unitio::write_line(6, "*** TRUNCATED ON RECONSTRUCTED COMMAND LINE.");
}

// Code -7: argument j is too long to be a file name; its file (the text cut
// to 128 characters) is already opened.
[[noreturn]] void fail_too_long(int64_t j) {
  unitio::Line l;
  l.text("argument ")
      .num(j)
      .text(" is ")
      .num(static_cast<int64_t>(given(j).size()))
      .text(" characters long; a file name may have at most ")
      .num(static_cast<int64_t>(kJclArgLen) - 1)
      .text(" (its file was opened under its first ")
      .num(static_cast<int64_t>(kJclArgLen))
      .text(" characters)");
  fail(-7, l);
}

// An argument that begins with "-" is an option, and the programs of the
// family take none but --help, --version (and -h), answered before the
// binding: it is refused before any file is opened or created, so that a
// mistyped option never becomes a file, nor moves the file names after it.
// So is a name after "input=" or "output=" that begins with "-"
// ("output=-v"), which would become a file in the same way.
void refuse_options(int64_t nargs) {
  for (int64_t j = 1; j <= nargs; ++j) {
    const string_view a = given(j);
    string_view prefix;
    if (starts_with(a, "output=")) prefix = a.substr(0, 7);
    if (starts_with(a, "input=")) prefix = a.substr(0, 6);
    const string_view option = a.substr(prefix.size());
    if (option.empty() || option[0] != '-') continue;
    unitio::Line l;
    l.text(unitio::program_name()).text(": unknown option \"").file_name(option);
    l.text("\" (a file whose name begins with \"-\" is named ").text(prefix).text("./");
    l.file_name(option).text(")");
    unitio::fail_run(with_usage(l).view());
  }
}

// Edits (insertions, deletions, substitutions) that turn a into b, up to
// 3 (3 standing for more).
size_t edits(string_view a, string_view b) {
  constexpr size_t kMore = 3;
  if (a.size() > b.size() + kMore || b.size() > a.size() + kMore) return kMore;
  size_t row[16];
  if (b.size() + 1 > std::size(row)) return kMore;
  for (size_t k = 0; k <= b.size(); ++k) row[k] = k;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diag = row[0];
    row[0] = i;
    for (size_t k = 1; k <= b.size(); ++k) {
      const size_t up = row[k];
      row[k] = std::min({row[k] + 1, row[k - 1] + 1, diag + (a[i - 1] == b[k - 1] ? 0 : 1)});
      diag = up;
    }
  }
  return std::min(row[b.size()], kMore);
}

// An argument whose text before its first "=" is a likely slip of "output"
// or "input" (an edit or two away, "Output" among them, or the short forms
// out=, in= and log= of other programs) would become a file named
// "ouput=log": it is refused with the form meant, before any file is opened
// or created.
void refuse_slips(int64_t nargs) {
  for (int64_t j = 1; j <= nargs; ++j) {
    const string_view a = given(j);
    const size_t eq = a.find('=');
    if (eq == string_view::npos || eq == 0) continue;
    const string_view key = a.substr(0, eq);
    if (key == "output" || key == "input" || key.find('/') != string_view::npos) continue;
    const size_t to_output = key == "out" || key == "log" ? 0 : edits(key, "output");
    const size_t to_input = key == "in" ? 0 : edits(key, "input");
    if (std::min(to_output, to_input) > 2) continue;
    const string_view meant = to_output <= to_input ? "output=" : "input=";
    unitio::Line l;
    l.text(unitio::program_name()).text(": ");
    name_arg(l, j).text(": did you mean ").text(meant).file_name(a.substr(eq + 1));
    l.text("? (a file of that name is named ./").file_name(a).text(")");
    unitio::fail_run(with_usage(l).view());
  }
}

// The name an argument binds: its text after "input=" or "output=" when it
// binds a standard stream through the prefix, else the whole text.
string_view bound_name(string_view a) {
  if (starts_with(a, "output=")) return a.substr(7);
  if (starts_with(a, "input=")) return a.substr(6);
  return a;
}

// The same without its trailing blanks.
string_view bound_file(string_view a) {
  const string_view n = bound_name(a);
  return n.substr(0, trimmed_length(n));
}

// Whether argument j (its stored text a), at the position of unit u, binds
// the listing: "output=" anywhere, or unit 6 by position unless it is an
// "input=" argument. That one binds the standard input whatever its place:
// `recsel in out input=cards` means the cards, never a listing file named
// "input=cards".
bool binds_listing(string_view a, int64_t u) {
  if (is_placeholder(a) || starts_with(a, "input=")) return false;
  return u == 6 || starts_with(a, "output=");
}

// Whether argument j (its stored text a), at the position of unit u, binds
// the standard input: unit 5 by position, or "input=" anywhere.
bool binds_input(string_view a, int64_t u) { return u == 5 || starts_with(a, "input="); }

// A file that exists and is of another known kind (a netCDF file, a
// picture, an archive: unitio::foreign_kind) is no record file and no
// listing: `wavamp four.rec zonl.nc` would write records over the netCDF
// file, `wavamp four.rec x.rec zonl.nc` append the listing to it. Refused
// before any file is opened or created, whatever the argument binds.
void refuse_foreign(int64_t j, string_view a, int64_t u) {
  if (is_placeholder(a)) return;
  const string_view name = bound_file(a);
  const string_view kind = unitio::foreign_kind(name);
  if (kind.empty()) return;
  unitio::Line l;
  l.text(unitio::program_name()).text(": ");
  name_arg(l, j).text(" names ").text(kind).text(" (by its first bytes), where ");
  if (binds_listing(a, u)) {
    l.text("the listing needs a text file");
  } else if (binds_input(a, u) || u < 0) {
    l.text(unitio::program_name()).text(" takes a text file");
  } else {
    l.text(unitio::program_name()).text(" takes a record file");
  }
  l.text(": it is left as it is");
  unitio::fail_run(with_usage(l).view());
}

// The listing is appended to the file it names: that must not be a record
// file (an earlier output named in its place, `wavamp four.rec
// output=zonl.rec`), whose reads a text line after its records would fail
// for good; and a run has one listing (`wavamp four.rec output=x.log o.rec`
// binds two). Both are refused before any file is opened or created, as an
// option is.
void refuse_listings(int64_t nargs) {
  int64_t first = 0;
  for (int64_t j = 1; j <= nargs; ++j) {
    unitio::get_arg(j, jclpnta.arg(j));
    const string_view a = arg_view(j);
    const int64_t u = iu[j - 1];
    refuse_foreign(j, a, u);
    if (!binds_listing(a, u)) continue;
    unitio::Line l;
    if (first > 0) {
      l.text(unitio::program_name()).text(": ");
      name_arg(l, first).text(" and ");
      name_arg(l, j).text(" both bind the listing: a run has one listing");
      unitio::fail_run(with_usage(l).view());
    }
    first = j;
    const string_view name = bound_file(a);
    if (!unitio::file_holds_records(name)) continue;
    l.text(unitio::program_name()).text(": ");
    name_arg(l, j).text(" would append the listing to \"").file_name(name);
    l.text("\", which holds records (its first length field fits): the listing needs a text file");
    unitio::fail_run(with_usage(l).view());
  }
}

// Opens a file unit: by ofappnd in append mode (its status is not acted
// on), else at the start of the file, where a failed open ends the run with
// the unit I/O layer's report. True when the file is open.
bool open_file_unit(int64_t u, string_view name, bool text) {
  if (jclpntp.appndmd) {
    std::int64_t ios;
    ofappnd(u, name, text ? "FORMATTED" : "UNFORMATTED", ios);
    return ios == 0;
  }
  unitio::open_unit(static_cast<int>(u), name, text ? unitio::Form::text : unitio::Form::binary,
                    unitio::OpenStatus::open_or_create, unitio::Position::start);
  return true;
}

void open_text(int u, string_view name) {
  unitio::open_unit(u, name, unitio::Form::text, unitio::OpenStatus::open_or_create,
                    unitio::Position::start);
}

// Binds argument j to the unit u of its position (j = 1 ... nargs).
void bind_arg(int64_t j, int64_t u, int64_t& nf, bool& deck) {
  auto& a = jclpnta.arg(j);
  unitio::get_arg(j, a);
  if (is_placeholder(arg_view(j))) return;

  if (j == 1 && jclpntd.ldir) {
    dirtst(arg_view(1), jclpntd.ldir, jclpntd.lendir, jclpntd.dirnam);
  }
  for (int64_t k = 1; k < j; ++k) {
    if (jclpnta.arg(k) != a) continue;
    // Two long names that share their first 128 characters: the first is
    // already opened under them, and the cause is its length.
    if (trimmed_length(arg_view(k)) >= kJclArgLen) {
      file_name_warning(k);
      fail_too_long(k);
    }
    unitio::Line l;
    name_arg(l, j).text(" is the same as argument ").num(k).text(": a file can be bound only once");
    fail(-4, l);
  }
  const bool dir = j == 1 && jclpntd.ldir;
  if (!dir) check_name(j, bound_name(arg_view(j)));

  if (binds_listing(arg_view(j), u)) {
    // The listing goes to a file, appended.
    jclpntr.stdout = false;
    const bool prefixed = starts_with(arg_view(j), "output=");
    const string_view name = prefixed ? arg_view(j).substr(7) : arg_view(j);
    std::int64_t ios;
    ofappnd(6, name, "FORMATTED", ios);
    if (ios == 0) bind_name(j, name);
    if (!prefixed) prefix_arg(j, "output=");
    return;
  }

  if (binds_input(arg_view(j), u)) {
    if (!deck) {
      unitio::Line l;
      name_arg(l, j).text(" binds the standard input, which ");
      if (stdin_arg > 0) {
        l.text("argument ").num(stdin_arg).text(" already binds");
      } else {
        l.text(unitio::program_name()).text(" does not read");
      }
      fail(-5, l);
    }
    const bool prefixed = starts_with(arg_view(j), "input=");
    const string_view name = prefixed ? arg_view(j).substr(6) : arg_view(j);
    open_text(5, name);
    unitio::note_file_from_argument(5);
    bind_name(j, name);
    if (!prefixed) prefix_arg(j, "input=");
    deck = false;
    stdin_arg = j;
    return;
  }

  const int64_t au = unit_abs(u);
  if (!in_table(au)) {
    unitio::Line l;
    name_arg(l, j).text(" stands at a position of the program's unit ").num(u);
    l.text(u == 0 ? ", which takes no file" : ", outside the units 1 to 100");
    fail(-6, l);
  }
  if (!dir && open_file_unit(au, arg_view(j), u < 0)) {
    unitio::note_file_from_argument(static_cast<int>(au));
    bind_name(j, arg_view(j));
  }
  ++nf;
  jclpntu.iust(au) = u < 0 ? -1 : +1;
  jclpntu.iua(nf) = au;
}

// The rebuilt command line: `line` holds its first 512 characters; `n`
// counts every character put, also those past 512, which are dropped.
struct Rebuilt {
  size_t n = 0;
  void put(string_view s) {
    if (n < kJclLineLen) {
      const size_t k = std::min(s.size(), kJclLineLen - n);
      std::memcpy(line + n, s.data(), k);
    }
    n += s.size();
  }
  string_view text() const { return string_view(line, std::min(n, kJclLineLen)); }
};

void truncation_warning() {
  unitio::Line l;
  l.text("0** ").text(string_view(line, kJclLineLen));
  unitio::write_line(6, l.view());
  unitio::write_line(6, "");
  unitio::write_line(6,
                     "*** WARNING: RECONSTRUCTED COMMAND LINE TRUNCATED"
                     " TO 512 CHARACTERS.");
}

// Rebuilds the command line, program(arg1,arg2,...), and echoes it on unit 6.
void echo(int64_t nargs) {
  unitio::get_arg(0, std::span<char>(line, kJclLineLen));
  Rebuilt r;
  r.n = trimmed_length(string_view(line, kJclLineLen));
  if (nargs >= 1) r.put("(");
  for (int64_t j = 1; j <= nargs; ++j) {
    const size_t m = trimmed_length(arg_view(j));
    if (m >= kJclArgLen) {
      // The argument may have been cut when it was read.
      file_name_warning(j);
      fail_too_long(j);
    }
    if (r.n + m > kJclLineLen) {
      r.put(arg_view(j).substr(0, m));
      truncation_warning();
      return;
    }
    r.put(arg_view(j).substr(0, m));
    r.put(j == nargs ? ")" : ",");
  }
  if (!jclpntr.stdout) r.put(" **");
  unitio::Line l;
  l.text(jclpntr.stdout ? "0** " : " ** ");
  // The echo stands as given, byte for byte, where listings are kept; a
  // terminal is shown no control byte of a file name (a newline would
  // split the line, an escape sequence act on the terminal).
  if (unitio::is_terminal(6)) {
    l.shown(r.text());
  } else {
    l.text(r.text());
  }
  unitio::write_line(6, l.view());
}

bool is_separator(string_view card) {
  return starts_with(card, "+W 00") || starts_with(card, "*EOR");
}

// Gives unit 5 the next section of the card deck "Input_Cards", through
// "Ftn_Unit_5", and leaves the rest of the deck in "Input_Cards".
void card_deck() {
  // The work files are rewritten: never through a symbolic link that would
  // send the cards over the file it points to.
  unitio::open_unit(5, "Ftn_Unit_5", unitio::Form::text, unitio::OpenStatus::no_link);
  open_text(kDeckUnit, "Input_Cards");
  unitio::open_unit(kScratchUnit, "Scratch", unitio::Form::text, unitio::OpenStatus::no_link);
  unitio::rewind_unit(5);
  unitio::rewind_unit(kDeckUnit);
  unitio::rewind_unit(kScratchUnit);

  const std::span<char> card(line, kCard);
  const string_view text(line, kCard);
  bool separator = false;
  while (unitio::read_line(kDeckUnit, card) == unitio::Io::ok) {
    if (is_separator(text)) {
      separator = true;
      break;
    }
    unitio::write_line(5, text);
  }
  unitio::endfile_unit(5);
  unitio::rewind_unit(5);

  if (separator) {
    while (unitio::read_line(kDeckUnit, card) == unitio::Io::ok) {
      unitio::write_line(kScratchUnit, text);
    }
    // Nothing of an earlier run's "Scratch" may follow the rest: when the
    // rest is empty, nothing is written to cut it off, and it would come
    // back as the deck.
    unitio::endfile_unit(kScratchUnit);
    unitio::close_unit(kDeckUnit);
    unitio::close_unit(kScratchUnit);
    // The rest of the deck takes the deck's name in one step; a deck that
    // did not move would give the next program this program's cards again.
    if (std::rename("Scratch", "Input_Cards") != 0) {
      unitio::Line l;
      l.text("JCLPNT: the rest of the card deck cannot replace \"Input_Cards\": ");
      l.text(std::strerror(errno)).text(" (it is left in \"Scratch\")");
      unitio::fail_run(l.view());
    }
    return;
  }
  unitio::rewind_unit(kDeckUnit);
  unitio::endfile_unit(kDeckUnit);
  unitio::close_unit(kDeckUnit);
  unitio::close_unit(kScratchUnit);
}

}  // namespace

void jclpnt(std::int64_t& nf, std::span<const std::int64_t> units) {
  for (int64_t i = 1; i <= jclpntu.iua.size(); ++i) {
    jclpntu.iua(i) = 0;
    jclpntu.iust(i) = 0;
  }
  jclpntr.stdout = true;
  bool deck = false;
  nbound = 0;
  stdin_arg = 0;

  if (nf > kJclMaxUnits) {
    unitio::Line l;
    l.text("the program lists ").num(nf).text(" units; the binding takes at most ");
    fail(-1, l.num(kJclMaxUnits));
  }
  const int64_t count = std::max<int64_t>(nf, 0);
  for (int64_t k = 0; k < count; ++k) {
    iu[k] = static_cast<size_t>(k) < units.size() ? units[static_cast<std::size_t>(k)] : 0;
  }

  const int64_t nargs = unitio::arg_count();
  refuse_options(nargs);
  refuse_slips(nargs);
  if (nargs > nf) {
    unitio::Line l;
    if (nargs == nf + 1) {
      name_arg(l, nargs).text(" is one too many");
    } else {
      l.text("arguments ").num(nf + 1).text(" to ").num(nargs).text(" (\"").text(given(nf + 1));
      l.text("\" ...) are ").num(nargs - nf).text(" too many");
    }
    l.text(": ").text(unitio::program_name()).text(" takes at most ").num(nf).text(" arguments");
    fail(-2, with_usage(l));
  }
  refuse_listings(nargs);

  for (int64_t k = 0; k < count; ++k) {
    if (iu[k] == 5) deck = true;
  }
  for (int64_t k = 0; k < count; ++k) {
    const int64_t u = unit_abs(iu[k]);
    if (deck && (u == kDeckUnit || u == kScratchUnit)) {
      unitio::Line l;
      l.text("the program lists unit ").num(u).text(" along with unit 5; units 97 and 98 are the ");
      fail(-3, l.text("card deck's work units"));
    }
    if (!in_table(u)) continue;
    jclpntc.fd(u) = k + 3;
    unitio::expect_file_from_argument(static_cast<int>(u), k + 1);
  }

  std::int64_t idummy = 0;
  machtyp.machine = me32o64(idummy);
  machtyp.intsize = inteflt(idummy);

  nf = 0;
  for (int64_t k = 0; k < count; ++k) {
    if (iu[k] == 5 || iu[k] == 6) {
      ++nf;
      jclpntu.iua(nf) = iu[k];
      jclpntu.iust(iu[k]) = -1;
    }
  }

  for (int64_t j = 1; j <= nargs; ++j) bind_arg(j, iu[j - 1], nf, deck);

  echo(nargs);
  if (deck) card_deck();
}
