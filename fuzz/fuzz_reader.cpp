// Fuzz target for the record reader: any bytes as the record file on unit 1,
// read by a script of recget, fbuffin (label only, in two steps, whole with
// buffer sizes around the record's), fbuffin_data, filev, rdbuf, rdskip and
// rewinds, in either byte order and either word model. Every call must
// come back with a defined outcome (ok, k) or end the run through xit, never
// store outside the record buffer or the level list, never hang.
//
// Input: byte 0 is the control byte (bit 0 big-endian, bit 1 the 32-bit word
// model, bits 2-3 the record buffer), bytes 1 to 23 the script, one
// operation a byte (its low 3 bits the operation, the rest its arguments),
// the rest the file.
//
// The buffers are whole static arrays of different sizes, each passed as a
// span over all of it, so that AddressSanitizer sees a store past a span.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

#include "harness.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "recformat/label.h"
#include "recio/reader.h"

namespace {

constexpr std::size_t kHeader = 24;
constexpr std::int64_t kMaxx = 12672;  // the program's data capacity

std::array<std::int64_t, 8 + kMaxx> ibuf_full;
std::array<std::int64_t, 8> ibuf_label;  // room for the label words only
std::array<std::int64_t, 8 + 24> ibuf_small;
std::array<std::int64_t, 8 + 101> ibuf_odd;

std::array<std::int64_t, 100> levels_full;
std::array<std::int64_t, 1> levels_one;
std::array<std::int64_t, 3> levels_three;

std::span<std::int64_t> buffer(unsigned c) {
  switch (c & 3) {
    case 0:
      return ibuf_full;
    case 1:
      return ibuf_label;
    case 2:
      return ibuf_small;
    default:
      return ibuf_odd;
  }
}

std::span<std::int64_t> levels(unsigned c) {
  switch (c & 3) {
    case 0:
      return levels_full;
    case 1:
      return {};  // no room at all: filev must only count
    case 2:
      return levels_one;
    default:
      return levels_three;
  }
}

// a + b wrapping around, as sizes derived from a label may be anything.
std::int64_t wrap(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}

void check_k(std::int64_t k) {
  if (k < -2 || k > 2) __builtin_trap();
}

struct Words {
  std::int64_t four, labl, chr, next, minus1, temp;
};

void step(std::uint8_t b, std::size_t i, std::span<std::int64_t> ibuf, const Words& w) {
  const unsigned q = b >> 3;
  const std::int64_t size = static_cast<std::int64_t>(ibuf.size());
  std::int64_t k = 0, len = 0;
  bool ok = false;
  switch (b & 7) {
    case 0:
    case 1: {
      const std::int64_t kinds[4] = {-1, w.four, w.labl, w.chr};
      const std::int64_t kind = kinds[((b & 1u) << 1) | ((q >> 1) & 1u)];
      std::int64_t name = -1, nstep = -1, level = -1;
      switch ((q >> 2) & 7) {
        case 0:
          break;
        case 1:
          name = 0, nstep = 5, level = 5;
          break;
        case 2:
          name = w.next;
          break;
        case 3:
          name = w.minus1, level = ibuf[recformat::kLevel];
          break;
        case 4:
          name = w.temp, nstep = 0;
          break;
        case 5:
          name = ibuf[recformat::kName], nstep = ibuf[recformat::kNstep],
          level = ibuf[recformat::kLevel];
          break;
        case 6:
          nstep = ibuf[recformat::kNstep];
          break;
        default:
          level = wrap(ibuf[recformat::kLevel], 1);
          break;
      }
      const std::int64_t maxpks[5] = {size - 8, size - 9, 0, -1, INT64_MAX};
      recget((q & 1) ? -1 : 1, kind, nstep, name, level, ibuf, maxpks[i % 5], ok);
      break;
    }
    case 2: {
      // The label only, the data record skipped.
      const std::int64_t imaxs[4] = {-8, -1, -size, INT64_MIN};
      fbuffin(1, ibuf, imaxs[q & 3], k, len);
      check_k(k);
      break;
    }
    case 3: {
      // The label, then its data record for a buffer around its size, read
      // by fbuffin or, once in a while, by fbuffin_data (read or passed over).
      fbuffin(-1, ibuf, -8, k, len);
      check_k(k);
      if (k >= 0) break;
      std::int64_t need = 0, nwds = 0, npack = 0;
      lblchk(need, nwds, npack, ibuf);
      const std::int64_t imaxs[8] = {wrap(need, -2), wrap(need, -1), need, wrap(need, 1),
                                     wrap(need, 2),  INT64_MAX,      8,    9};
      if ((q & 24) == 24) {
        bool whole = false;
        const bool pass = (q & 7) == 7;
        fbuffin_data(-1, ibuf, pass ? 0 : imaxs[q & 7], k, len, whole);
        if (whole && pass) __builtin_trap();  // passed over: nothing read
      } else {
        fbuffin(-1, ibuf, imaxs[q & 7], k, len);
      }
      check_k(k);
      break;
    }
    case 4: {
      const std::int64_t imaxs[8] = {size, size - 1, size + 1, 9, 8, 1, 0, INT64_MAX};
      fbuffin(1, ibuf, imaxs[q & 7], k, len);
      check_k(k);
      break;
    }
    case 5: {
      std::int64_t nlev = -1;
      filev(levels(q), nlev, ibuf, (q & 4) ? -1 : 1);
      if (nlev < 0) __builtin_trap();
      break;
    }
    case 6: {
      if (q & 1) {
        unitio::rewind_unit(1);
      } else if (q & 2) {
        rdskip(1, len, ok);
      } else {
        const std::int64_t lengths[5] = {0, 1, 8, size, size + 1};
        len = lengths[(q >> 2) % 5];
        rdbuf(1, ibuf, len, ok);
      }
      break;
    }
    default: {
      // The data record of the label already in the buffer, whatever it
      // holds; unit 0 once in a while.
      const std::int64_t imaxs[4] = {size, 9, 1, INT64_MAX};
      fbuffin(q == 31 ? 0 : -1, ibuf, imaxs[q & 3], k, len);
      check_k(k);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzharness::scratch_path("reader");
  static const Words w = [] {
    // The first character word sets the machine model; it is chosen per
    // input afterwards.
    return Words{nc4to8("FOUR"), nc4to8("LABL"), nc4to8("CHAR"),
                 nc4to8("NEXT"), nc4to8("  -1"), nc4to8("TEMP")};
  }();
  if (size < kHeader) return 0;
  const std::uint8_t control = data[0];
  if (!fuzzharness::write_bytes(path, data + kHeader, size - kHeader)) return 0;

  const std::int64_t model = (control & 2) ? 2 : 1;
  machtyp.machine = model;
  machtyp.intsize = model;
  const std::span<std::int64_t> ibuf = buffer(control >> 2);
  std::memset(ibuf.data(), 0, ibuf.size_bytes());

  try {
    if (!fuzzharness::open_unit1(path, (control & 1) != 0)) return 0;
    for (std::size_t i = 1; i < kHeader; ++i) step(data[i], i, ibuf, w);
    unitio::close_unit(1);
  } catch (const fuzzharness::RunEnded&) {
    // A defined end of the run (xit or the unit I/O layer).
  }
  return 0;
}
