// Record framing: a binary record as its length fields and data, cut into
// pieces when it is longer than one piece may be (docs/record-format.md).
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "jobenv/host.h"
#include "jobenv/unitio_test_hooks.h"
#include "transport.h"
#include "unit_table.h"

namespace unitio {
using namespace detail;

namespace {

// The data bytes of one record, cut into pieces of at most g_max_piece
// bytes, each between its two length fields.
class Framer {
 public:
  Framer(int unit, std::int64_t bytes) : unit_(unit), left_(bytes) {}

  bool begin() { return open_piece(); }

  bool data(const unsigned char* p, std::size_t n) {
    while (n > 0) {
      const std::size_t k = static_cast<std::size_t>(
          std::min<std::int64_t>(piece_left_, static_cast<std::int64_t>(n)));
      if (!append_bytes(unit_, p, k)) return false;
      p += k;
      n -= k;
      piece_left_ -= static_cast<std::int64_t>(k);
      left_ -= static_cast<std::int64_t>(k);
      if (piece_left_ == 0 && left_ > 0 && !(close_piece() && open_piece())) return false;
    }
    return true;
  }

  bool end() { return close_piece(); }

 private:
  bool marker(std::int64_t v) {
    std::uint32_t m = static_cast<std::uint32_t>(static_cast<std::int32_t>(v));
    if (g_unit[unit_].swap) m = host::bswap32(m);
    return append_bytes(unit_, &m, sizeof m);
  }
  // Leading field: negative when a further piece of the record follows.
  bool open_piece() {
    piece_ = std::min(left_, g_max_piece);
    piece_left_ = piece_;
    return marker(left_ > piece_ ? -piece_ : piece_);
  }
  // Trailing field: negative when a piece of the record precedes this one.
  bool close_piece() {
    const bool preceded = !first_;
    first_ = false;
    return marker(preceded ? -piece_ : piece_);
  }

  int unit_;
  std::int64_t left_;       // data bytes of the record not yet framed
  std::int64_t piece_ = 0;  // size of the open piece
  std::int64_t piece_left_ = 0;
  bool first_ = true;
};

// A length field too large for the file that would fit it byte-reversed:
// the file was most likely written in the other byte order.
void other_order_hint(Line& why, int unit, std::int32_t field, std::int64_t left) {
  const std::int32_t reversed =
      static_cast<std::int32_t>(host::bswap32(static_cast<std::uint32_t>(field)));
  const std::int64_t len = reversed < 0 ? -static_cast<std::int64_t>(reversed) : reversed;
  if (len > left) return;
  // The unit reads in the host's order unless the setting reverses it.
  const bool file_big = host::kLittleEndian != g_unit[unit].swap;
  const std::string_view order = file_big ? "big_endian" : "little_endian";
  why.text("; the file is probably ")
      .text(file_big ? "big-endian" : "little-endian")
      .text(": run with GFORTRAN_CONVERT_UNIT=")
      .text(order)
      .text(" (or ")
      .text(order)
      .text(":")
      .num(unit)
      .text(" for this unit alone)");
}

std::int32_t load_marker(const unsigned char* p, bool swap) {
  std::uint32_t m;
  std::memcpy(&m, p, sizeof m);
  if (swap) m = host::bswap32(m);
  return static_cast<std::int32_t>(m);
}

// Reads the next record's first `want` bytes into `dst`. See
// docs/record-format.md for the frame; every length is checked against what
// the file holds before it is used. With `got_out`, a record shorter than
// `want` is not an error: the bytes it holds are stored and counted there.
[[gnu::noinline]] Io read_frame_framed(int unit, unsigned char* dst, std::size_t want,
                                       std::size_t* got_out) {
  Unit& u = connected_unit(unit, "a record read");
  if (u.form != Form::binary) fail_unit(unit, "a record read on a unit connected for text");
  enter_read(unit);
  const std::int64_t start = position(u);
  const std::int64_t recno = u.recno + 1;
  std::size_t got = 0;
  bool first = true;
  Line why;
  auto error = [&](const Line& w) {
    set_error(unit, recno, start, w);
    ++u.recno;
    return Io::error;
  };
  while (true) {
    const std::int64_t a = fill(unit, 4);
    if (a < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    if (a == 0) {
      if (first) return Io::end;
      return error(why.text("the file ends after a piece that announces a further one"));
    }
    if (a < 4) return error(why.text("the file ends inside a length field"));
    const std::int32_t lead = load_marker(g_buf[unit] + u.lo, u.swap);
    u.lo += 4;
    const std::int64_t len = lead < 0 ? -static_cast<std::int64_t>(lead) : lead;
    if (u.size >= 0 && len > u.size - position(u)) {
      // The file may have grown since reading began (another unit wrote it).
      struct stat st;
      if (::fstat(u.fd, &st) == 0) u.size = st.st_size;
    }
    if (u.size >= 0 && len > u.size - position(u)) {
      const std::int64_t left = std::max<std::int64_t>(u.size - position(u), 0);
      why.text("length field ")
          .num(len)
          .text(" is larger than what is left of the file (")
          .num(left)
          .text(" bytes)");
      other_order_hint(why, unit, lead, left);
      return error(why);
    }
    const std::size_t k = static_cast<std::size_t>(
        std::min<std::int64_t>(len, static_cast<std::int64_t>(want - got)));
    // A large piece read, or one passed unread (skip_record, or the rest of
    // a record read in part): what follows it is read only a little ahead,
    // not a whole buffer that the next skip would pass over again.
    if (k >= kDirectBytes ||
        len - static_cast<std::int64_t>(k) >= static_cast<std::int64_t>(kDirectBytes)) {
      u.large_records = true;
      u.small_run = 0;
    } else if (u.large_records && ++u.small_run >= kSmallRun) {
      u.large_records = false;
    }
    const std::int64_t t = take(unit, dst + got, k);
    if (t < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    got += static_cast<std::size_t>(t);
    const std::int64_t rest = len - static_cast<std::int64_t>(k);
    const std::int64_t s = t < static_cast<std::int64_t>(k) ? 0 : skip_bytes(unit, rest);
    if (s < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    if (t < static_cast<std::int64_t>(k) || s < rest)
      return error(why.text("the file ends inside a record"));
    const std::int64_t b = fill(unit, 4);
    if (b < 0) return error(why.text("read failed: ").text(std::strerror(errno)));
    if (b < 4) return error(why.text("the file ends inside a length field"));
    const std::int32_t trail = load_marker(g_buf[unit] + u.lo, u.swap);
    u.lo += 4;
    if (trail != (first ? len : -len)) {
      return error(why.text("trailing length field ")
                       .num(trail)
                       .text(" differs from the leading one ")
                       .num(lead));
    }
    if (lead >= 0) break;
    first = false;
  }
  ++u.recno;
  if (got_out != nullptr) {
    *got_out = got;
    return Io::ok;
  }
  if (got < want) {
    set_error(unit, recno, start,
              why.text("the record holds ")
                  .num(static_cast<std::int64_t>(got))
                  .text(" bytes, fewer than the ")
                  .num(static_cast<std::int64_t>(want))
                  .text(" asked for"));
    return Io::error;
  }
  return Io::ok;
}

// read_frame_framed, with a record of one piece whose frame lies whole in
// the buffer, as most small records do, read in place: its length fields
// agree and it holds the bytes asked for (or got_out takes fewer), so that
// the general path would do the same. Every other record (in pieces,
// running past the buffer, length fields that differ, too short) takes
// that path, which finds and names what is wrong.
inline Io read_frame(int unit, unsigned char* dst, std::size_t want,
                     std::size_t* got_out = nullptr) {
  Unit& u = connected_unit(unit, "a record read");
  if (u.form == Form::binary && u.mode == Mode::reading && u.hi - u.lo >= 8) {
    const std::size_t avail = u.hi - u.lo;
    const unsigned char* p = g_buf[unit] + u.lo;
    const std::int32_t lead = load_marker(p, u.swap);
    const auto len = static_cast<std::size_t>(lead);
    if (lead >= 0 && len <= avail - 8 && (got_out != nullptr || len >= want) &&
        load_marker(p + 4 + len, u.swap) == lead) {
      const std::size_t k = std::min(len, want);
      if (k >= kDirectBytes || len - k >= kDirectBytes) {
        u.large_records = true;
        u.small_run = 0;
      } else if (u.large_records && ++u.small_run >= kSmallRun) {
        u.large_records = false;
      }
      if (dst != nullptr && k > 0) std::memcpy(dst, p + 4, k);
      u.lo += len + 8;
      ++u.recno;
      if (got_out != nullptr) *got_out = k;
      return Io::ok;
    }
  }
  return read_frame_framed(unit, dst, want, got_out);
}

// write_record for a record that does not fit what is left of the buffer,
// or that goes in pieces: the general framing, out of line (aligned for its
// byte-reversing loop, as write_record is).
[[gnu::noinline, gnu::aligned(64)]] Io write_framed(int unit, std::span<const std::int64_t> words) {
  Unit& u = g_unit[unit];
  Framer f(unit, static_cast<std::int64_t>(words.size()) * 8);
  bool ok = f.begin();
  if (!u.swap) {
    ok = ok && f.data(reinterpret_cast<const unsigned char*>(words.data()), words.size() * 8);
  } else {
    std::uint64_t chunk[512];
    for (std::size_t i = 0; ok && i < words.size(); i += 512) {
      const std::size_t k = std::min<std::size_t>(512, words.size() - i);
      for (std::size_t j = 0; j < k; ++j) {
        chunk[j] = host::bswap64(static_cast<std::uint64_t>(words[i + j]));
      }
      ok = f.data(reinterpret_cast<const unsigned char*>(chunk), k * 8);
    }
  }
  ok = ok && f.end();
  ++u.recno;
  return ok && !u.write_failed ? Io::ok : Io::error;
}

}  // namespace

// Aligned, as the converted read's reversal is, so that the byte-reversing
// loop of a converted write does not move with the code before it (the
// read's fast path placed above it made bench_unitio's converted writes of
// large records about 5 % slower).
[[gnu::aligned(64)]] Io write_record(int unit, std::span<const std::int64_t> words) {
  Unit& u = connected_unit(unit, "a record write");
  if (u.form != Form::binary) fail_unit(unit, "a record write on a unit connected for text");
  if (u.write_failed || (u.mode != Mode::writing && !enter_write(unit))) return Io::error;
  const std::int64_t bytes = static_cast<std::int64_t>(words.size()) * 8;
  const std::size_t frame = static_cast<std::size_t>(bytes) + 8;
  if (bytes <= g_max_piece && u.hi + frame <= kBufferBytes) {
    // A one-piece record that fits the buffer, as most do: both length
    // fields and the words go straight into it.
    unsigned char* out = g_buf[unit] + u.hi;
    std::uint32_t m = static_cast<std::uint32_t>(bytes);
    if (u.swap) m = host::bswap32(m);
    std::memcpy(out, &m, sizeof m);
    if (!u.swap) {
      if (bytes > 0) std::memcpy(out + 4, words.data(), static_cast<std::size_t>(bytes));
    } else {
      for (std::size_t i = 0; i < words.size(); ++i) {
        const std::uint64_t w = host::bswap64(static_cast<std::uint64_t>(words[i]));
        std::memcpy(out + 4 + 8 * i, &w, sizeof w);
      }
    }
    std::memcpy(out + 4 + bytes, &m, sizeof m);
    u.hi += frame;
    ++u.recno;
    return Io::ok;
  }
  return write_framed(unit, words);
}

namespace {

// The words of a converted read byte-reversed. A function of its own,
// aligned, so that its loop stays inside one 32-byte block of code whatever
// the read before it inlines (straddling one halves the speed of converted
// reads of large records).
[[gnu::noinline, gnu::aligned(64)]] void swap_words(std::int64_t* w, const std::int64_t* end) {
  do {
    *w = host::bswap64(*w);
  } while (++w != end);
}

}  // namespace

Io read_record(int unit, std::span<std::int64_t> dest) {
  const Io r = read_frame(unit, reinterpret_cast<unsigned char*>(dest.data()), dest.size() * 8);
  if (r == Io::ok && g_unit[unit].swap && !dest.empty()) {
    swap_words(dest.data(), dest.data() + dest.size());
  }
  return r;
}

Io skip_record(int unit) { return read_frame(unit, nullptr, 0); }

Io read_record_upto(int unit, std::span<std::int64_t> dest, std::size_t& words) {
  std::size_t got = 0;
  const Io r =
      read_frame(unit, reinterpret_cast<unsigned char*>(dest.data()), dest.size() * 8, &got);
  words = r == Io::ok ? got / 8 : 0;
  if (g_unit[unit].swap && words > 0) swap_words(dest.data(), dest.data() + words);
  return r;
}

void report_missing_record(int unit, std::string_view why) {
  const Unit& u = connected_unit(unit, "a record read");
  Line l;
  l.text(why);
  set_error(unit, u.recno + 1, position(u), l);
}

void set_max_piece(std::int64_t bytes) {
  g_max_piece = std::clamp<std::int64_t>(bytes, 1, kMaxPiece);
}

}  // namespace unitio
