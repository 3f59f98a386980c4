// The record reader: physical records, the search for a matching record,
// the next record or its label, and the level scan of a file.
#include "recio/reader.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "jobenv/host.h"
#include "jobenv/line.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "layout.h"
#include "recformat/label.h"

using unitio::Io;

namespace {

using namespace recfile_layout;

// The names of recget that select any record: "NEXT" any step, name and
// level; "  -1" the wildcard of the name.
constexpr std::int64_t kNext = recformat::char_word("NEXT");
constexpr std::int64_t kMinus1 = recformat::char_word("  -1");

// A level written by the 32-bit word model arrives as its 32-bit pattern:
// one above 2**31 - 1 is a negative level.
constexpr std::int64_t kMaxInt32 = 2147483647;
constexpr std::int64_t kTwoTo32 = 4294967296;

// The unit of a unit argument; 0 (no unit, which the I/O layer refuses)
// when it is not one of the units.
int unit_of(std::int64_t n) { return n >= 1 && n <= unitio::kMaxUnit ? static_cast<int>(n) : 0; }
// The unit of a signed unit argument, whose sign is an option.
int abs_unit(std::int64_t n) { return unit_of(n < 0 && n >= -unitio::kMaxUnit ? -n : n); }

// rdbuf and rdskip with the outcome kept apart: end of file or read error.
Io read_words(int nf, std::span<std::int64_t> ibuf, std::int64_t length) {
  const std::int64_t n = length > 0 ? length : 0;
  if (static_cast<std::uint64_t>(n) > ibuf.size()) {
    unitio::Line line;
    line.text("0 RDBUF - RECORD LENGTH ")
        .num(n)
        .text(" IS BEYOND THE BUFFER SIZE ")
        .num(static_cast<std::int64_t>(ibuf.size()));
    unitio::write_line(unitio::kStdout, line.view());
    xit("RDBUF", -1);
  }
  return unitio::read_record(nf, ibuf.first(static_cast<std::size_t>(n)));
}

void warn(std::string_view text) { unitio::write_line(unitio::kStdout, text); }

// The file ends between a label record and its data record. The search
// ends silently, as at the end of the file; the layer's line on the
// standard error stream says that the file was cut short, as it does for a
// record cut inside.
void missing_data(int nf) {
  unitio::report_missing_record(nf, "the file ends before the data record of the label before it");
}

constexpr std::string_view kWarnEnd = "WARNING: UNEXPECTED END OF FILE";
constexpr std::string_view kWarnError = "WARNING: ERROR OCCURRED DURING READ";

// A data record that could not be passed over (outcome r of the read):
// k = 2 and the warning.
void pass_failed(int ju, Io r, std::int64_t& k, std::int64_t& len) {
  k = 2;
  if (r == Io::end) {
    missing_data(ju);
    warn(kWarnEnd);
  } else {
    warn(kWarnError);
    len = 0;
  }
}

// The data record after a label, passed over unread; k is left as it is
// when that works.
void pass_data(int ju, std::int64_t& k, std::int64_t& len) {
  const Io s = unitio::skip_record(ju);
  if (s != Io::ok) pass_failed(ju, s, k, len);
}

// How much of the data record of the label in ibuf goes into ibuf, which
// holds |imax| elements (label included; a size beyond ibuf's is taken as
// ibuf's: no more than that can be stored): the words to read. k: -2 the
// buffer filled exactly, -1 shorter, 1 longer than the buffer (warning);
// len: the record's size in ibuf elements.
std::int64_t data_plan(std::span<const std::int64_t> ibuf, std::int64_t imax, std::int64_t lhead,
                       std::int64_t& k, std::int64_t& len, std::int64_t& npack) {
  const std::uint64_t mag =
      imax < 0 ? 0 - static_cast<std::uint64_t>(imax) : static_cast<std::uint64_t>(imax);
  const std::int64_t jmax =
      static_cast<std::int64_t>(mag < ibuf.size() ? mag : static_cast<std::uint64_t>(ibuf.size()));
  std::int64_t nwds = 0;
  lblchk(len, nwds, npack, ibuf);
  const std::int64_t cap = jmax + lhead - 8;
  if (len < cap) {
    k = -1;
  } else if (len == cap) {
    k = -2;
  } else {
    warn("WARNING: SPECIFIED SIZE OF BUFFER ARRAY TOO SMALL");
    unitio::Line line;
    line.blanks(9).text("SIZE SPECIFIED:").num(cap, 10).text(", SIZE REQUIRED:").num(len, 10);
    unitio::write_line(unitio::kStdout, line.view());
    k = 1;
    len = cap;
  }
  const std::int64_t length = data_words(len, lhead);
  len = length + 8;
  return length;
}

// A buffer too small for the label words ends the run: nothing of the
// label could be stored.
void need_label(std::span<const std::int64_t> ibuf, std::string_view name) {
  if (ibuf.size() >= recformat::kLabelWords) return;
  unitio::Line line;
  line.text("0 ")
      .text(name)
      .text(" - BUFFER OF ")
      .num(static_cast<std::int64_t>(ibuf.size()))
      .text(" WORDS HAS NO ROOM FOR THE LABEL");
  unitio::write_line(unitio::kStdout, line.view());
  xit(name, -1);
}

[[noreturn, gnu::cold, gnu::noinline]] void buffer_too_small(std::span<const std::int64_t> ibuf,
                                                             std::int64_t maxpk) {
  unitio::Line tail;
  tail.blanks(5).text(" BUFFER IS TOO SMALL").num(maxpk, 6);
  lblxit(ibuf, tail.view(), "RECGET", -1);
}

}  // namespace

// `rec` may be ibuf itself: gathering in ascending order never overwrites
// an element still needed.
void label_intake(std::span<std::int64_t> ibuf, std::span<const std::int64_t> rec) {
  const Model m = model();
  const std::size_t* pos = kLabelPos[m.machine == 2 ? 1 : 0];
  for (std::size_t i = 0; i < recformat::kLabelWords; ++i) ibuf[i] = rec[pos[i]];
  if (host::kLittleEndian) {
    ibuf[recformat::kKind] = reversed(ibuf[recformat::kKind], m);
    ibuf[recformat::kName] = reversed(ibuf[recformat::kName], m);
  }
  if (ibuf[recformat::kLevel] > kMaxInt32) ibuf[recformat::kLevel] -= kTwoTo32;
}

void data_intake(std::span<std::int64_t> ibuf, std::int64_t npack, std::int64_t nread) {
  if (!host::kLittleEndian || nread <= 0) return;
  const std::int64_t kind = ibuf[recformat::kKind];
  convert_data(ibuf.subspan(recformat::kLabelWords, static_cast<std::size_t>(nread)),
               recformat::is_char_kind(kind), kind == recformat::kSpec, npack, model());
}

void rdbuf(std::int64_t nf, std::span<std::int64_t> ibuf, std::int64_t& length, bool& ok) {
  const Io r = read_words(unit_of(nf), ibuf, length);
  ok = r == Io::ok;
  if (r == Io::end) length = 0;
}

void rdskip(std::int64_t nf, std::int64_t& length, bool& ok) {
  const Io r = unitio::skip_record(unit_of(nf));
  ok = r == Io::ok;
  if (r == Io::end) length = 0;
}

void recget(std::int64_t nfl, std::int64_t kind, std::int64_t nstep, std::int64_t name,
            std::int64_t level, std::span<std::int64_t> ibuf, std::int64_t maxpk, bool& ok) {
  const int nf = abs_unit(nfl);
  if (nfl < 0) unitio::rewind_unit(nf);
  const std::int64_t lhead = model().lhead;

  while (true) {
    // The label record goes straight into ibuf.
    std::int64_t length = lhead;
    rdbuf(nf, ibuf, length, ok);
    if (!ok) return;
    ok = false;
    label_intake(ibuf, ibuf);

    bool match = kind == -1 || kind == ibuf[recformat::kKind];
    if (match && name != 0 && name != kNext) {
      match = (name == -1 || name == kMinus1 || name == ibuf[recformat::kName]) &&
              (nstep == -1 || nstep == ibuf[recformat::kNstep]) &&
              (level == -1 || level == ibuf[recformat::kLevel]);
    }
    if (match) break;

    // Passed over: its data record is skipped, never transferred.
    const Io s = unitio::skip_record(nf);
    ok = s == Io::ok;
    if (!ok) {
      if (s == Io::end) missing_data(nf);
      return;
    }
  }

  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  std::int64_t length = data_words(len, lhead);
  // The data go from element 9 on, so no more than ibuf.size() - 8 of them
  // fit, whatever maxpk says.
  const std::int64_t room = static_cast<std::int64_t>(ibuf.size()) - 8;
  if (length > (maxpk < room ? maxpk : room)) buffer_too_small(ibuf, maxpk);
  const Io r = read_words(nf, ibuf.subspan(recformat::kLabelWords), length);
  ok = r == Io::ok;
  if (r == Io::end) missing_data(nf);
  if (ok) data_intake(ibuf, npack, length);
}

void fbuffin(std::int64_t iu, std::span<std::int64_t> ibuf, std::int64_t imax, std::int64_t& k,
             std::int64_t& len) {
  if (iu == 0) xit("FBUFFIN", -1);
  need_label(ibuf, "FBUFFIN");
  const int ju = abs_unit(iu);
  const std::int64_t lhead = model().lhead;

  if (!(iu < 0 && imax > 0)) {
    // The label passes through a staging array: in the 32-bit word model
    // its record is twice the label words.
    std::array<std::int64_t, 2 * recformat::kLabelWords> jbuf;
    const Io r = read_words(ju, jbuf, lhead);
    if (r != Io::ok) {
      k = r == Io::end ? 0 : 2;
      len = 0;
      if (r == Io::error) warn(kWarnError);
      return;
    }
    label_intake(ibuf, jbuf);

    if (imax < 0) {
      // Only the label. With iu < 0 the data record stays unread for a
      // following call with iu < 0 and imax > 0.
      k = -2;
      if (iu > 0) pass_data(ju, k, len);
      return;
    }
  }

  std::int64_t npack = 0;
  const std::int64_t length = data_plan(ibuf, imax, lhead, k, len, npack);
  // Straight into ibuf; a longer data record is read in part.
  const Io r = read_words(ju, ibuf.subspan(recformat::kLabelWords), length);
  if (r != Io::ok) {
    k = 2;
    if (r == Io::end) missing_data(ju);
    warn(r == Io::end ? kWarnEnd : kWarnError);
    return;
  }
  data_intake(ibuf, npack, length);
}

void fbuffin_data(std::int64_t iu, std::span<std::int64_t> ibuf, std::int64_t imax, std::int64_t& k,
                  std::int64_t& len, bool& whole) {
  if (iu == 0) xit("FBUFFIN", -1);
  need_label(ibuf, "FBUFFIN");
  const int ju = abs_unit(iu);
  whole = false;
  if (imax <= 0) {
    k = -2;
    pass_data(ju, k, len);
    return;
  }
  std::int64_t npack = 0;
  const std::int64_t length = data_plan(ibuf, imax, model().lhead, k, len, npack);
  const std::size_t n = static_cast<std::size_t>(length > 0 ? length : 0);
  if (n > ibuf.size() - recformat::kLabelWords) {
    read_words(ju, ibuf.subspan(recformat::kLabelWords), length);  // the buffer line and the end
  }
  std::size_t words = 0;
  const Io r = unitio::read_record_upto(ju, ibuf.subspan(recformat::kLabelWords, n), words);
  if (r != Io::ok) {
    pass_failed(ju, r, k, len);
    return;
  }
  whole = words == n;
  if (whole) {
    data_intake(ibuf, npack, length);
  } else {
    k = -2;  // passed over, as a record without its values
  }
}

void filev(std::span<std::int64_t> levels, std::int64_t& nlev, std::span<std::int64_t> ibuf,
           std::int64_t nfl) {
  const int nf = abs_unit(nfl);
  if (nfl > 0) unitio::rewind_unit(nf);
  nlev = 0;

  std::int64_t k = 0, len = 0;
  fbuffin(nf, ibuf, -8, k, len);
  while (k < 0 && recformat::is_char_kind(ibuf[recformat::kKind])) fbuffin(nf, ibuf, -8, k, len);

  if (k < 0) {
    // The first field: its levels up to the first one met again.
    std::array<std::int64_t, recformat::kLabelWords> kbuf;
    for (std::size_t i = 0; i < recformat::kLabelWords; ++i) kbuf[i] = ibuf[i];
    const std::int64_t initl = ibuf[recformat::kLevel];
    do {
      if (static_cast<std::uint64_t>(nlev) < levels.size())
        levels[static_cast<std::size_t>(nlev)] = ibuf[recformat::kLevel];
      ++nlev;
      fbuffin(nf, ibuf, -8, k, len);
    } while (k < 0 && !recformat::is_char_kind(ibuf[recformat::kKind]) &&
             ibuf[recformat::kLevel] != initl);
    for (std::size_t i = 0; i < recformat::kLabelWords; ++i) ibuf[i] = kbuf[i];
  }
  // A scan cut short by a damaged record (not the clean end of the file)
  // leaves the levels unknown: the run ends here, before it writes
  // anything, with the layer's report of the record and a failure status.
  if (k == 2) unitio::end_after_read_failure();

  unitio::rewind_unit(nf);
}
