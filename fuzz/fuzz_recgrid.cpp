// Fuzz target for recgrid, the passes that rec2nc and recplot share: any
// bytes as the record file on unit 1, its labels scanned (every label
// checked, the records placed on their fields' grids) and the values of
// every placed record read and handed on. Every value handed on must lie
// on its record's place, its count that of the field's grid; every grid,
// holes included, must hold no more values than the file could; nothing
// may read or store outside its storage, overflow, hang or end the run (a
// label the library would refuse must have been left out by the scan).
//
// Input: byte 0 is the control byte (bit 0 big-endian), the rest the file.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "harness.h"
#include "jobenv/unitio.h"
#include "recformat/label.h"
#include "recgrid.h"

namespace {

void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The values of one record of field f, from the grid's shape.
std::int64_t record_values(const recgrid::Field& f) {
  switch (f.layout) {
    case recgrid::Layout::zonl:
      return f.nlat;
    case recgrid::Layout::four:
      return 2 * static_cast<std::int64_t>(f.waves.size()) * f.nlat;
    case recgrid::Layout::complex:
      return 2 * f.dim1 * f.dim2;
    case recgrid::Layout::text:
      return 0;
    case recgrid::Layout::generic:
      break;
  }
  return f.dim1 * f.dim2;
}

// The values of a field's whole grid fit in what a file of `words` words
// holds at 32 values a word.
void check_grid(const recgrid::Field& f, std::int64_t words) {
  std::int64_t cells = f.count, v = 0;
  if (f.layout == recgrid::Layout::zonl) {
    check(!__builtin_mul_overflow(cells, static_cast<std::int64_t>(f.waves.size()), &cells));
  }
  if (f.layout == recgrid::Layout::zonl || f.layout == recgrid::Layout::four) {
    check(!__builtin_mul_overflow(cells, static_cast<std::int64_t>(f.levels.size()), &cells));
  }
  check(!__builtin_mul_overflow(cells, record_values(f), &v));
  check(v / 32 <= words);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzharness::scratch_path("recgrid");
  try {
    fuzzharness::RecordInput in;
    if (!fuzzharness::open_record_input(path, data, size, in)) return 0;
    const std::int64_t words = in.words;
    recgrid::Scan scan = recgrid::scan(1, words);
    check(scan.placed <= scan.records);
    for (const recgrid::Field& f : scan.fields) check_grid(f, words);
    std::int64_t taken = 0, last = -1;
    recgrid::read_values(1, scan, [&](const recgrid::Record& rec) {
      const std::int64_t r = rec.index;
      const std::span<const std::int64_t> ibuf = rec.ibuf;
      const std::span<const double> values = rec.values;
      check(r > last && r < scan.records);
      last = r;
      ++taken;
      const recgrid::Place& p = rec.place;
      check(p.field >= 0 && static_cast<std::size_t>(p.field) < scan.fields.size());
      const recgrid::Field& f = scan.fields[static_cast<std::size_t>(p.field)];
      check(p.index >= 0 && p.index < f.count);
      if (f.layout == recgrid::Layout::zonl) {
        check(p.wave >= 0 && p.wave < static_cast<std::int64_t>(f.waves.size()));
      }
      if (f.layout == recgrid::Layout::zonl || f.layout == recgrid::Layout::four) {
        check(p.level >= 0 && p.level < static_cast<std::int64_t>(f.levels.size()));
      }
      check(static_cast<std::int64_t>(values.size()) == record_values(f));
      if (f.layout == recgrid::Layout::text) {
        std::int64_t len = 0, nwds = 0, npack = 0;
        lblchk(len, nwds, npack, ibuf);
        check(recgrid::record_text(ibuf, nwds).size() <= 8 * static_cast<std::size_t>(nwds));
      }
      return true;
    });
    // The second pass places every record the scan placed, no other.
    check(!scan.complete || taken == scan.placed);
    unitio::close_unit(1);
  } catch (const fuzzharness::RunEnded&) {
    // The scan let through a record that the reader or the codec refused.
    __builtin_trap();
  }
  return 0;
}
