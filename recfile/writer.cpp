// The record writer: a record as its label record and its data record.
#include "recfile/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "layout.h"
#include "recfile/label.h"

namespace {

using namespace recfile_layout;

// The character words the writer needs. Made once; making them also sets up
// the machine model.
struct Words {
  std::int64_t klabl, kchar, kspec, jblank;
};
const Words& words() {
  static const Words w{nc4to8("LABL"), nc4to8("CHAR"), nc4to8("SPEC"), nc4to8("    ")};
  return w;
}

[[noreturn]] void no_room(std::string_view text) {
  unitio::write_line(unitio::kStdout, text);
  xit("RECPUT", -3);
}

}  // namespace

void wrtbuf(std::int64_t nf, std::span<const std::int64_t> ibuf, std::int64_t length, bool& ok) {
  ok = false;
  const std::int64_t n = length > 0 ? length : 0;
  if (static_cast<std::uint64_t>(n) > ibuf.size()) {
    unitio::Line line;
    line.text("0 WRTBUF - RECORD LENGTH ")
        .num(n)
        .text(" IS BEYOND THE BUFFER SIZE ")
        .num(static_cast<std::int64_t>(ibuf.size()));
    unitio::write_line(unitio::kStdout, line.view());
    xit("WRTBUF", -1);
  }
  const int unit = nf >= 1 && nf <= unitio::kMaxUnit ? static_cast<int>(nf) : 0;
  ok = unitio::write_record(unit, ibuf.first(static_cast<std::size_t>(n))) == unitio::Io::ok;
}

void recput(std::int64_t nf, std::span<std::int64_t> ibuf) {
  const Words& w = words();
  if (ibuf.size() < kLabelWords) {
    unitio::Line line;
    line.text("0 RECPUT - BUFFER OF ")
        .num(static_cast<std::int64_t>(ibuf.size()))
        .text(" WORDS HAS NO ROOM FOR THE LABEL");
    no_room(line.view());
  }
  std::int64_t len = 0, nwds = 0, npack = 0;
  lblchk(len, nwds, npack, ibuf);
  const Model m = model();
  const std::int64_t ndata = data_words(len, m.lhead);
  const std::int64_t room = static_cast<std::int64_t>(ibuf.size() - kLabelWords);
  if (ndata > room) {
    // Checked before anything is written or converted.
    unitio::Line line;
    line.text("0");
    lblline(line, ibuf);
    line.text("  RECPUT - DATA SECTION OF ").num(ndata).text(" WORDS, BUFFER HOLDS ").num(room);
    no_room(line.view());
  }
  // A label whose length is below the label's size has no data words.
  const std::span<std::int64_t> data =
      ibuf.subspan(kLabelWords, static_cast<std::size_t>(ndata > 0 ? ndata : 0));

  // File form, in place: character words and character data byte-reversed,
  // the halves of reals exchanged in the 32-bit word model. Kind and name
  // are kept to be put back as they were.
  const bool little = little_endian();
  const std::int64_t kind = ibuf[kKind];
  const std::int64_t name = ibuf[kName];
  const bool text = kind == w.klabl || kind == w.kchar;
  const bool is_spec = kind == w.kspec;
  if (little) {
    convert_data(data, text, is_spec, npack, m);
    reverse(ibuf[kKind], m.nbytes);
    reverse(ibuf[kName], m.nbytes);
  }

  // The label record: in the 32-bit word model every word in a pair of
  // halves, 0 above a number and four blanks after a character word.
  std::array<std::int64_t, 2 * kLabelWords> jbuf;
  const std::size_t mach = static_cast<std::size_t>(m.machine);
  if (mach == 1) {
    for (std::size_t i = 0; i < kLabelWords; ++i) jbuf[i] = ibuf[i];
  } else {
    const std::size_t* pos = kLabelPos[1];
    for (std::size_t i = 0; i < kLabelWords; ++i) {
      jbuf[2 * i] = 0;
      jbuf[2 * i + 1] = w.jblank;
      jbuf[pos[i]] = ibuf[i];
    }
  }
  bool ok = false;
  wrtbuf(nf, jbuf, m.lhead, ok);
  ibuf[kKind] = kind;
  ibuf[kName] = name;
  if (!ok) {
    if (little) convert_data(data, text, is_spec, npack, m);
    xit("RECPUT", -1);
  }

  // The data record, straight from ibuf.
  wrtbuf(nf, data, ndata, ok);
  if (little) convert_data(data, text, is_spec, npack, m);
  if (!ok) xit("RECPUT", -2);
}
