// recdump: one line per record of a record file, in either byte order: the
// label as prtlab prints it, then the minimum, maximum and mean of the
// record's values ("LABL" and "CHAR" records: their text).
//
//   recdump [-b] FILE
//
// Exit status 0 when the file ends at a record boundary, 1 when a record
// could not be read (the unit I/O layer names it on standard error: a
// damaged file, or one of the other byte order).
//
// -b reads the file as big-endian (as GFORTRAN_CONVERT_UNIT=big_endian
// does); without it the byte-order setting of the environment applies.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>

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

}  // namespace

int main(int argc, char** argv) {
  unitio::start_run(argc, argv);
  int at = 1;
  if (argc > 1 && std::strcmp(argv[1], "-b") == 0) {
    unitio::set_convert_setting("big_endian");
    at = 2;
  }
  if (argc != at + 1) {
    std::fprintf(stderr, "usage: recdump [-b] FILE\n");
    return 2;
  }
  unitio::open_unit(1, argv[at], unitio::Form::binary, unitio::OpenStatus::must_exist);
  const std::int64_t knext = nc4to8("NEXT");
  for (;;) {
    bool ok = false;
    recget(1, -1, -1, knext, -1, ibuf, kMaxData, ok);
    if (!ok) break;
    std::int64_t len = 0, nwds = 0, npack = 0;
    lblchk(len, nwds, npack, ibuf);
    unitio::Line line;
    prtline(line, ibuf);
    const bool text = recformat::is_char_kind(ibuf[kKind]);
    if (text && npack <= 1) {
      // Character data: eight characters a word, in natural order.
      line.text("  '");
      const std::int64_t words = std::min<std::int64_t>(nwds, 10);
      for (std::int64_t w = 0; w < words; ++w) {
        char c[8];
        std::memcpy(c, &ibuf[kLabelWords + static_cast<std::size_t>(w)], 8);
        for (char ch : c) {
          const char shown = ch >= 32 && ch < 127 ? ch : ' ';
          line.text(std::string_view(&shown, 1));
        }
      }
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
  }
  if (!unitio::last_error(1).empty()) {
    unitio::flush_all();
    return 1;
  }
  unitio::stop_run();
}
