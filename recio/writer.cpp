// The record writer: a record as its label record and its data record.
#include "recio/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "jobenv/host.h"
#include "jobenv/line.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "layout.h"
#include "recformat/label.h"

namespace {

using namespace recfile_layout;

// Four blanks, the half after a character word in the 32-bit word model.
constexpr std::int64_t kBlanks = recformat::char_word("    ");

// The refusals, out of line so that the writer itself stays small.
[[noreturn]] void no_room(std::string_view text) {
  unitio::write_line(unitio::kStdout, text);
  xit("RECPUT", -3);
}
[[noreturn, gnu::cold, gnu::noinline]] void beyond_buffer(std::int64_t n, std::size_t size) {
  unitio::Line line;
  line.text("0 WRTBUF - RECORD LENGTH ")
      .num(n)
      .text(" IS BEYOND THE BUFFER SIZE ")
      .num(static_cast<std::int64_t>(size));
  unitio::write_line(unitio::kStdout, line.view());
  xit("WRTBUF", -1);
}
[[noreturn, gnu::cold, gnu::noinline]] void no_room_for_label(std::size_t size) {
  unitio::Line line;
  line.text("0 RECPUT - BUFFER OF ")
      .num(static_cast<std::int64_t>(size))
      .text(" WORDS HAS NO ROOM FOR THE LABEL");
  no_room(line.view());
}
[[noreturn, gnu::cold, gnu::noinline]] void no_room_for_data(std::span<const std::int64_t> ibuf,
                                                             std::int64_t ndata,
                                                             std::int64_t room) {
  unitio::Line tail;
  tail.text("  RECPUT - DATA SECTION OF ").num(ndata).text(" WORDS, BUFFER HOLDS ").num(room);
  lblxit(ibuf, tail.view(), "RECPUT", -3);
}

}  // namespace

void wrtbuf(std::int64_t nf, std::span<const std::int64_t> ibuf, std::int64_t length, bool& ok) {
  ok = false;
  const std::int64_t n = length > 0 ? length : 0;
  if (static_cast<std::uint64_t>(n) > ibuf.size()) beyond_buffer(n, ibuf.size());
  const int unit = nf >= 1 && nf <= unitio::kMaxUnit ? static_cast<int>(nf) : 0;
  ok = unitio::write_record(unit, ibuf.first(static_cast<std::size_t>(n))) == unitio::Io::ok;
}

void recput(std::int64_t nf, std::span<std::int64_t> ibuf) {
  if (ibuf.size() < recformat::kLabelWords) no_room_for_label(ibuf.size());
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  const Model m = model();
  const std::int64_t ndata = data_words(len, m.lhead);
  const std::int64_t room = static_cast<std::int64_t>(ibuf.size() - recformat::kLabelWords);
  if (ndata > room) no_room_for_data(ibuf, ndata, room);  // before anything is written
  // A label whose length is below the label's size has no data words.
  const std::span<std::int64_t> data =
      ibuf.subspan(recformat::kLabelWords, static_cast<std::size_t>(ndata > 0 ? ndata : 0));

  // The data in file form, in place: character data byte-reversed, the
  // halves of reals exchanged in the 32-bit word model; put back after the
  // write.
  constexpr bool little = host::kLittleEndian;
  const std::int64_t kind = ibuf[recformat::kKind];
  const bool text = recformat::is_char_kind(kind);
  const bool is_spec = kind == recformat::kSpec;
  if (little) convert_data(data, text, is_spec, npack, m);

  // The label record: in the 32-bit word model every word in a pair of
  // halves, 0 above a number and four blanks after a character word. Kind
  // and name are reversed there, not in ibuf, which keeps them as they are.
  std::array<std::int64_t, 2 * recformat::kLabelWords> jbuf;
  const std::size_t mach = static_cast<std::size_t>(m.machine);
  const std::size_t* pos = kLabelPos[mach - 1];
  if (mach == 1) {
    for (std::size_t i = 0; i < recformat::kLabelWords; ++i) jbuf[i] = ibuf[i];
  } else {
    for (std::size_t i = 0; i < recformat::kLabelWords; ++i) {
      jbuf[2 * i] = 0;
      jbuf[2 * i + 1] = kBlanks;
      jbuf[pos[i]] = ibuf[i];
    }
  }
  if (little) {
    jbuf[pos[recformat::kKind]] = reversed(jbuf[pos[recformat::kKind]], m);
    jbuf[pos[recformat::kName]] = reversed(jbuf[pos[recformat::kName]], m);
  }
  bool ok = false;
  wrtbuf(nf, jbuf, m.lhead, ok);
  if (!ok) {
    if (little) convert_data(data, text, is_spec, npack, m);
    xit("RECPUT", -1);
  }

  // The data record, straight from ibuf.
  wrtbuf(nf, data, ndata, ok);
  if (little) convert_data(data, text, is_spec, npack, m);
  if (!ok) xit("RECPUT", -2);
}
