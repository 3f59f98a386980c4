// What the record reader and the record writer share: the word model of the
// run, the conversion of character words and data elements between host and
// file form, and the data length of a label. The places of the label words
// in a label record are the format's (recformat/format.h).
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>

#include "jobenv/host.h"
#include "jobenv/machtyp.h"
#include "recformat/format.h"

namespace recfile_layout {

using recformat::kLabelPos;

// The word model of the run, as the layout of a record depends on it.
struct Model {
  std::int64_t machine;  // integer words per file word: 1, or 2 in the 32-bit model
  std::int64_t intsize;  // integer words per real
  std::int64_t lhead;    // integer words of a label record
  std::int64_t nbytes;   // width of a character word's byte reversal
};
inline Model model() {
  const std::int64_t m = machtyp.machine == 2 ? 2 : 1;
  return {m, machtyp.intsize, recformat::label_record_words(m), m == 2 ? 4 : 8};
}

// A character word between host and file form on a little-endian host: its
// 8 bytes reversed, or in the 32-bit word model the 4 bytes of its low half
// with the high half cleared. Its own inverse.
inline std::int64_t reversed(std::int64_t w, const Model& m) {
  if (m.nbytes == 8) return host::bswap64(w);
  return static_cast<std::int64_t>(host::bswap32(static_cast<std::uint32_t>(w)));
}

// Data elements between host form and file form on a little-endian host;
// the conversion is its own inverse, so the writer makes the file form and
// restores its buffer with it, and the reader undoes the writer's. Character
// data ("LABL", "CHAR") are byte-reversed like character words. With two
// integer words a real, the halves of each unpacked real are exchanged, or
// for packed data only those of the header reals (two, three for "SPEC");
// the bit fields stay. In the 32-bit word model an element carries one
// 32-bit word in its low half, and only that half is reversed (the high
// half comes back 0, as reversed() leaves it).
inline void convert_data(std::span<std::int64_t> d, bool text, bool is_spec, std::int64_t npack,
                         const Model& m) {
  if (text) {
    if (m.nbytes == 8) {
      for (std::int64_t& w : d) w = host::bswap64(w);
    } else {
      for (std::int64_t& w : d)
        w = static_cast<std::int64_t>(host::bswap32(static_cast<std::uint32_t>(w)));
    }
  } else if (m.intsize == 2) {
    std::size_t pairs = d.size() / 2;
    const std::size_t header = is_spec ? 3 : 2;
    if (npack >= 2 && pairs > header) pairs = header;
    for (std::size_t i = 0; i < pairs; ++i) {
      const std::int64_t t = d[2 * i];
      d[2 * i] = d[2 * i + 1];
      d[2 * i + 1] = t;
    }
  }
}

// Words of the data record: len - lhead for a len from lblchk, which may be
// any value (its arithmetic wraps around); below every possible count it is
// the least value, which reads or writes no data words, as any length below
// 0 does.
inline std::int64_t data_words(std::int64_t len, std::int64_t lhead) {
  return len < INT64_MIN + lhead ? INT64_MIN : len - lhead;
}

}  // namespace recfile_layout
