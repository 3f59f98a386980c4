// recsel IN OUT [LISTING] [input=CARDS]: copies the records of IN that its
// input cards select to OUT, each record as it stands (label and packed
// data section, any density), in the order the cards give.
//
// The cards come from the standard input unit: from the file named by
// "input=NAME" in any place (at the third, the listing stays on the
// standard output) or by a fourth argument, or else from the
// next section of the job's card deck "Input_Cards" in the current
// directory (up to its first "*EOR" or "+W 00" separator card). Each card
// is one selection of 80 columns, laid out like the label line that prtlab
// and recdump print, so that the first 31 columns of such a line make a
// card:
//
//   column   1      blank
//   columns  2-5    kind   (blank or -1: any kind)
//   columns  6-15   step   (integer; blank or -1: any step)
//   columns 16-17   blank
//   columns 18-21   name   (blank or -1: any name; NEXT: the record is
//                           taken whatever its step, name and level)
//   columns 22-31   level  (integer; blank or -1: any level)
//   column  32      blank
//   columns 33-80   free (a comment, or the rest of a label line)
//
// Integers may stand anywhere in their columns, with a sign; kinds and
// names are the four characters of their columns as they stand ("TE" in
// columns 18-19 is the name "TE  "). Every card is read and checked before
// anything is copied. For each card in turn the input is searched from its
// start, and every record that matches is appended to OUT, whole and
// exactly as it stands; a record that two cards select is copied twice.
// A selected record that cannot be one is not copied, and a line names it
// and why: a label with a density word outside -32 to 32, a negative
// dimension or a value count beyond 64 bits, or a data record of other
// words than its label says (cut short, or longer).
//
// The listing: the command-line echo, each card as read (its column 1 in
// column 11 of the line), the count of records each card selected, the
// total copied, the count not copied (when there are any), and the status
// line. Ends:
//   xit("RECSEL", 0)    the normal end, whatever the count (status 0)
//   xit("RECSEL", -4)   a selected record not copied, after the counts
//   xit("RECSEL", -1)   a malformed card, after a line naming its columns
//   xit("RECSEL", -2)   no card
//   xit("RECSEL", -3)   more than 100 cards
//   xit("RECGET", -1)   a selected record of more than 2,097,152 data words
// (-1 to -3 abort: exit status 134).
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "jobenv/cli.h"
#include "jobenv/jclpnt.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "recformat/format.h"
#include "recformat/label.h"
#include "recio/reader.h"
#include "recio/writer.h"

namespace {

using recformat::kDim1, recformat::kDim2, recformat::kKind, recformat::kLabelWords,
    recformat::kLevel, recformat::kName, recformat::kNpack, recformat::kNstep;

constexpr std::int64_t kIn = 1;          // input record file
constexpr std::int64_t kOut = 2;         // output record file
constexpr std::int64_t maxpk = 2097152;  // data words of the largest record copied
constexpr std::int64_t kMaxCards = 100;
constexpr std::size_t kCols = 80;

using Card = std::array<char, kCols>;

// The label's word count as the signed count the record calls take.
constexpr std::int64_t kLabel = static_cast<std::int64_t>(kLabelWords);

struct Selection {
  std::int64_t kind, nstep, name, level;
};

std::array<std::int64_t, kLabelWords + maxpk> ibuf;  // record buffer
std::array<Card, kMaxCards> cards;
std::array<Selection, kMaxCards> sel;

// Columns first..last (from 1) of a card.
std::string_view columns(const Card& card, std::size_t first, std::size_t last) {
  return {card.data() + first - 1, last - first + 1};
}

std::string_view trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  return s.substr(b, s.find_last_not_of(' ') - b + 1);
}

bool blank(std::string_view s) { return trimmed(s).empty(); }

// An integer field: blanks around an optional sign and digits; blank is -1
// (any). False for anything else.
bool integer_field(std::string_view s, std::int64_t& v) {
  s = trimmed(s);
  if (s.empty()) {
    v = -1;
    return true;
  }
  const bool negative = s[0] == '-';
  if (s[0] == '-' || s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  std::int64_t n = 0;  // at most 10 digits: no overflow
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
    n = 10 * n + (c - '0');
  }
  v = negative ? -n : n;
  return true;
}

// A kind or name field: blank or -1 is any (-1), else its four characters.
std::int64_t word_field(std::string_view s) {
  const std::string_view t = trimmed(s);
  if (t.empty() || t == "-1") return -1;
  return nc4to8(s);
}

// Ends the run on card i: one line naming the card and what is wrong with it.
[[noreturn]] void refuse(std::int64_t i, std::string_view what) {
  unitio::Line line;
  line.text("0RECSEL: CARD").num(i, 4).text(": ").text(what);
  unitio::write_line(unitio::kStdout, line.view());
  xit("RECSEL", -1);
}

// Checks card i and turns it into a selection.
Selection parse(std::int64_t i, const Card& card) {
  if (blank(columns(card, 1, kCols))) {
    refuse(i, "BLANK CARD (-1 IN A FIELD SELECTS ANY RECORD)");
  }
  if (!blank(columns(card, 1, 1))) refuse(i, "COLUMN 1 IS NOT BLANK (KIND IN COLUMNS 2-5)");
  if (!blank(columns(card, 16, 17))) {
    refuse(i, "COLUMNS 16-17 ARE NOT BLANK (STEP IN 6-15, NAME IN 18-21)");
  }
  if (!blank(columns(card, 32, 32))) refuse(i, "COLUMN 32 IS NOT BLANK (LEVEL IN 22-31)");
  Selection s{};
  if (!integer_field(columns(card, 6, 15), s.nstep)) {
    refuse(i, "COLUMNS 6-15 (STEP) HOLD NO INTEGER");
  }
  if (!integer_field(columns(card, 22, 31), s.level)) {
    refuse(i, "COLUMNS 22-31 (LEVEL) HOLD NO INTEGER");
  }
  s.kind = word_field(columns(card, 2, 5));
  s.name = word_field(columns(card, 18, 21));
  return s;
}

// Ends the run on an empty deck, naming where the cards were looked for:
// the file an argument bound to the standard input ("input=NAME", stored
// so by the binding), else the job's card deck.
[[noreturn]] void no_card() {
  std::string_view file;
  for (std::int64_t j = 1; j <= jclpnta.arg.size(); ++j) {
    const std::string_view a(jclpnta.arg(j).data(), kJclArgLen);
    if (a.substr(0, 6) == "input=") file = trimmed(a.substr(6));
  }
  unitio::Line line;
  line.text("0RECSEL: NO CARD IN ");
  if (!file.empty()) {
    line.text("\"").text(file).text("\" (THE FILE NAMED BY input=)");
  } else {
    line.text("THE NEXT SECTION OF ./Input_Cards (input=CARDS NAMES A FILE OF CARDS INSTEAD)");
  }
  unitio::write_line(unitio::kStdout, line.view());
  xit("RECSEL", -2);
}

// Reads, echoes and checks every card; returns their number.
std::int64_t read_cards() {
  std::int64_t n = 0;
  Card card;
  while (unitio::read_line(unitio::kStdin, card) == unitio::Io::ok) {
    if (n == kMaxCards) {
      unitio::Line line;
      line.text("0RECSEL: MORE THAN").num(kMaxCards, 4).text(" CARDS");
      unitio::write_line(unitio::kStdout, line.view());
      xit("RECSEL", -3);
    }
    ++n;
    const std::string_view text = columns(card, 1, kCols);
    unitio::Line line;
    line.text(" CARD").num(n, 4).text(" |").text(text.substr(0, text.find_last_not_of(' ') + 1));
    unitio::write_line(unitio::kStdout, line.view());
    const auto k = static_cast<std::size_t>(n - 1);
    cards[k] = card;
    sel[k] = parse(n, card);
  }
  if (n == 0) no_card();
  return n;
}

// Whether the label in ibuf is one that s selects (the rule of recget: a
// name NEXT takes any step, name and level).
bool selects(const Selection& s) {
  if (s.kind != -1 && s.kind != ibuf[kKind]) return false;
  if (s.name == recformat::char_word("NEXT")) return true;
  return (s.name == -1 || s.name == ibuf[kName]) && (s.nstep == -1 || s.nstep == ibuf[kNstep]) &&
         (s.level == -1 || s.level == ibuf[kLevel]);
}

// The data words of the record whose label is in ibuf, or why the label
// cannot be true: each product checked, never wrapped.
std::string_view label_fault(std::int64_t& words) {
  const std::int64_t word8 = ibuf[kNpack];
  if (word8 < -32 || word8 > 32) return "ITS PACKING DENSITY IS OUTSIDE -32 TO 32";
  const std::int64_t kind = ibuf[kKind];
  if (kind != recformat::kLabl) {
    std::int64_t n = 0;
    if (ibuf[kDim1] < 0 || ibuf[kDim2] < 0) return "IT HAS A NEGATIVE DIMENSION";
    constexpr std::int64_t kMost = std::int64_t{1} << 61;  // room for the packed layout's words
    if (__builtin_mul_overflow(ibuf[kDim1], ibuf[kDim2], &n) || n > kMost / 2) {
      return "ITS VALUE COUNT IS BEYOND 64 BITS";
    }
  }
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  words = len - kLabel;
  return {};
}

struct Copied {
  std::int64_t selected = 0, refused = 0;
};

// Says in the listing why the selected record in ibuf is not copied.
void not_copied(std::string_view why) {
  unitio::Line line;
  line.text("0RECSEL: NOT COPIED: ");
  lblline(line, ibuf);
  line.text("  ").text(why);
  unitio::write_line(unitio::kStdout, line.view());
}

// Copies every record of the input that s selects, each whole and exactly:
// its label record, then its data record of the words the label says,
// which must take exactly those words' bytes in the file (a longer one
// would be copied cut short).
Copied copy(const Selection& s) {
  Copied c;
  unitio::rewind_unit(kIn);
  for (;;) {
    std::int64_t k = 0, len = 0;
    bool whole = false;
    fbuffin(-kIn, ibuf, -kLabel, k, len);  // the label; its data record stays unread
    if (k >= 0) return c;                  // the end, or a read error (reported)
    if (!selects(s)) {
      fbuffin_data(kIn, ibuf, 0, k, len, whole);  // passed over
      if (k == 2) return c;
      continue;
    }
    ++c.selected;
    std::int64_t words = 0;
    const std::string_view fault = label_fault(words);
    if (fault.empty() && words > maxpk) {
      unitio::Line tail;
      tail.blanks(5).text(" BUFFER IS TOO SMALL").num(maxpk, 6);
      lblxit(ibuf, tail.view(), "RECGET", -1);
    }
    const std::int64_t at = unitio::record_offset(kIn);
    fbuffin_data(kIn, ibuf, fault.empty() ? kLabel + words : 0, k, len, whole);
    if (k == 2) return c;
    const std::int64_t bytes = unitio::record_offset(kIn) - at;
    if (fault.empty() && whole && bytes == 8 * words + 8) {
      recput(kOut, ibuf);
      continue;
    }
    ++c.refused;
    unitio::Line why;
    if (!fault.empty()) {
      why.text(fault);
    } else if (!whole) {
      why.text("ITS DATA RECORD HOLDS FEWER THAN THE ").num(words).text(" WORDS ITS LABEL SAYS");
    } else {
      why.text("ITS DATA RECORD TAKES ").num(bytes).text(" BYTES, NOT THE ").num(8 * words + 8);
      why.text(" OF THE ").num(words).text(" WORDS ITS LABEL SAYS");
    }
    not_copied(why.view());
  }
}

constexpr std::string_view kHelp =
    "Copies the records of IN that the input cards select to OUT, in the\n"
    "order of the cards. The cards come from input=CARDS (in any place; a\n"
    "plain name at the third place names the listing) or from the next\n"
    "section of ./Input_Cards. One selection a card, in the columns of a\n"
    "label line: kind 2-5, step 6-15, name 18-21, level 22-31 (blank or -1:\n"
    "any; name NEXT: any step, name and level); columns 1, 16-17 and 32\n"
    "blank.\n";

}  // namespace

int main(int argc, char** argv) {
  unitio::answer_help_or_version(
      argc, argv, {"recsel", "usage: recsel IN OUT [LISTING] [input=CARDS]", kHelp, true});
  unitio::start_run(argc, argv);
  std::int64_t nf = 4;
  jclpnt(nf, kIn, kOut, 6, 5);
  const std::int64_t ncards = read_cards();

  unitio::start_output(kOut);  // the output holds this run's records only
  std::int64_t total = 0, refused = 0;
  for (std::int64_t i = 1; i <= ncards; ++i) {
    const Copied c = copy(sel[static_cast<std::size_t>(i - 1)]);
    unitio::Line line;
    line.text(i == 1 ? "0" : " ").text("CARD").num(i, 4).num(c.selected, 7);
    line.text("  RECORD(S) SELECTED");
    unitio::write_line(unitio::kStdout, line.view());
    total += c.selected - c.refused;
    refused += c.refused;
  }
  unitio::Line line;
  line.text("0").num(total, 7).text("  RECORD(S) COPIED");
  unitio::write_line(unitio::kStdout, line.view());
  if (refused > 0) {
    unitio::Line no;
    no.text("0").num(refused, 7).text("  RECORD(S) NOT COPIED (NAMED ABOVE)");
    unitio::write_line(unitio::kStdout, no.view());
    xit("RECSEL", -4);
  }
  xit("RECSEL", 0);
}
