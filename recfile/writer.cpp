// The record writer: a record as its label record and its data record.
#include "recfile/writer.h"

#include <array>
#include <cstddef>
#include <cstdint>

#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "recfile/label.h"

namespace {

// The character words the writer needs. Made once; making them also sets up
// the machine model.
struct Words {
  std::int64_t klabl, kchar, kspec, jblank;
};
const Words& words() {
  static const Words w{nc4to8("LABL"), nc4to8("CHAR"), nc4to8("SPEC"), nc4to8("    ")};
  return w;
}

bool little_endian() {
  static const bool le = lendian();
  return le;
}

// The word model of the run, as the layout of a record depends on it.
struct Model {
  std::int64_t machine;  // integer words per file word: 1, or 2 in the 32-bit model
  std::int64_t intsize;  // integer words per real
  std::int64_t lhead;    // integer words of a label record
  std::int64_t nbytes;   // width of a character word's byte reversal
};
Model model() {
  const std::int64_t m = machtyp.machine == 2 ? 2 : 1;
  return {m, machtyp.intsize, 8 * m, m == 2 ? 4 : 8};
}

// Data elements between host form and file form on a little-endian host;
// the conversion is its own inverse, so the same call makes the file form
// and restores the buffer. Character data ("LABL", "CHAR") are byte-reversed
// like character words. With two integer words a real, the halves of each
// unpacked real are exchanged, or for packed data only those of the header
// reals (two, three for "SPEC"); the bit fields stay. In the 32-bit word
// model an element carries one 32-bit word in its low half, and only that
// half is reversed (the high half comes back 0, as reverse() leaves it).
void convert_data(std::span<std::int64_t> d, bool text, bool spec, std::int64_t npack,
                  const Model& m) {
  if (text) {
    if (m.nbytes == 8) {
      for (std::int64_t& w : d) {
        w = static_cast<std::int64_t>(__builtin_bswap64(static_cast<std::uint64_t>(w)));
      }
    } else {
      for (std::int64_t& w : d) {
        w = static_cast<std::int64_t>(__builtin_bswap32(static_cast<std::uint32_t>(w)));
      }
    }
  } else if (m.intsize == 2) {
    std::size_t pairs = d.size() / 2;
    const std::size_t header = spec ? 3 : 2;
    if (npack >= 2 && pairs > header) pairs = header;
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::int64_t t = d[2 * i];
      d[2 * i] = d[2 * i + 1];
      d[2 * i + 1] = t;
    }
  }
}

// Element of the label record (0-based) that receives label word i, for the
// 64-bit word model (row 0) and the 32-bit one (row 1): there the label
// record is sixteen halves, each word in the second half of its pair
// except kind and name, which come first with four blanks after them.
constexpr std::size_t kLabelPos[2][kLabelWords] = {
    {0, 1, 2, 3, 4, 5, 6, 7},
    {0, 3, 4, 7, 9, 11, 13, 15},
};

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
  const std::int64_t ndata = len - m.lhead;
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
  const bool spec = kind == w.kspec;
  if (little) {
    convert_data(data, text, spec, npack, m);
    reverse(ibuf[kKind], m.nbytes);
    reverse(ibuf[kName], m.nbytes);
  }

  // The label record: in the 32-bit word model every word in a pair of
  // halves, 0 above a number and four blanks after a character word.
  std::array<std::int64_t, 2 * kLabelWords> jbuf;
  const std::size_t mach = static_cast<std::size_t>(m.machine);
  const std::size_t* pos = kLabelPos[mach - 1];
  for (std::size_t i = 0; i < kLabelWords; ++i) {
    jbuf[i * mach] = 0;
    jbuf[(i + 1) * mach - 1] = w.jblank;
    jbuf[pos[i]] = ibuf[i];
  }
  bool ok = false;
  wrtbuf(nf, jbuf, m.lhead, ok);
  ibuf[kKind] = kind;
  ibuf[kName] = name;
  if (!ok) {
    if (little) convert_data(data, text, spec, npack, m);
    xit("RECPUT", -1);
  }

  // The data record, straight from ibuf.
  wrtbuf(nf, data, ndata, ok);
  if (little) convert_data(data, text, spec, npack, m);
  if (!ok) xit("RECPUT", -2);
}
