// Record files made and read byte by byte, independently of the library:
// the length framing, the two byte orders, character words, and the data
// sections of densities 0, 1 and 2 (two 32-bit fields a word). The
// program's tests build their inputs with it and check its outputs with it.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace recordbytes {

// One record: the label (kind and name as their four characters) and the
// data section as raw 64-bit words.
struct Record {
  std::string kind;
  std::int64_t nstep = 0;
  std::string name;
  std::int64_t level = 0, dim1 = 0, dim2 = 0, extra = 0, npack = 0;
  std::vector<std::uint64_t> data;
};

inline std::uint64_t bits(double x) {
  std::uint64_t u;
  std::memcpy(&u, &x, 8);
  return u;
}
inline double real(std::uint64_t u) {
  double x;
  std::memcpy(&x, &u, 8);
  return x;
}

// The word a writer hands to the I/O layer for a character word: on this
// little-endian host the characters and blanks reversed, so that the file
// holds "    RUOF" in host order and "FOUR    " big-endian.
inline std::uint64_t charword(const std::string& four) {
  std::string s = (four + "    ").substr(0, 4) + "    ";
  std::uint64_t w = 0;
  for (int i = 0; i < 8; ++i) w = (w << 8) | static_cast<unsigned char>(s[i]);
  return w;
}
inline std::string charname(std::uint64_t w) {
  std::string s(4, ' ');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(w >> (56 - 8 * i));
  return s;
}

inline void put(std::string& out, std::uint64_t v, int nbytes, bool big) {
  for (int i = 0; i < nbytes; ++i) {
    const int shift = big ? 8 * (nbytes - 1 - i) : 8 * i;
    out.push_back(static_cast<char>(v >> shift));
  }
}
inline std::uint64_t get(const std::string& in, std::size_t at, int nbytes, bool big) {
  std::uint64_t v = 0;
  for (int i = 0; i < nbytes; ++i) {
    const std::uint64_t b = static_cast<unsigned char>(in[at + i]);
    v |= big ? b << (8 * (nbytes - 1 - i)) : b << (8 * i);
  }
  return v;
}

inline void frame(std::string& out, const std::vector<std::uint64_t>& words, bool big) {
  const std::uint64_t n = 8 * words.size();
  put(out, n, 4, big);
  for (std::uint64_t w : words) put(out, w, 8, big);
  put(out, n, 4, big);
}

inline std::string encode(const std::vector<Record>& recs, bool big = false) {
  std::string out;
  for (const Record& r : recs) {
    frame(out,
          {charword(r.kind), static_cast<std::uint64_t>(r.nstep), charword(r.name),
           static_cast<std::uint64_t>(r.level), static_cast<std::uint64_t>(r.dim1),
           static_cast<std::uint64_t>(r.dim2), static_cast<std::uint64_t>(r.extra),
           static_cast<std::uint64_t>(r.npack)},
          big);
    frame(out, r.data, big);
  }
  return out;
}

// Reads label and data records in pairs; `whole` false when the bytes do
// not end at a record boundary or a frame is damaged.
inline std::vector<Record> decode(const std::string& in, bool big, bool* whole = nullptr) {
  std::vector<Record> recs;
  std::size_t at = 0;
  auto next = [&](std::vector<std::uint64_t>& words) {
    if (at + 4 > in.size()) return false;
    const std::uint64_t n = get(in, at, 4, big);
    if (n % 8 != 0 || at + 8 + n > in.size() || get(in, at + 4 + n, 4, big) != n) return false;
    words.clear();
    for (std::size_t i = 0; i < n; i += 8) words.push_back(get(in, at + 4 + i, 8, big));
    at += 8 + n;
    return true;
  };
  std::vector<std::uint64_t> label, data;
  while (next(label) && label.size() == 8 && next(data)) {
    Record r;
    r.kind = charname(label[0]);
    r.nstep = static_cast<std::int64_t>(label[1]);
    r.name = charname(label[2]);
    r.level = static_cast<std::int64_t>(label[3]);
    r.dim1 = static_cast<std::int64_t>(label[4]);
    r.dim2 = static_cast<std::int64_t>(label[5]);
    r.extra = static_cast<std::int64_t>(label[6]);
    r.npack = static_cast<std::int64_t>(label[7]);
    r.data = data;
    recs.push_back(std::move(r));
  }
  if (whole != nullptr) *whole = at == in.size();
  return recs;
}

// Values of a data section: density 0 and 1 words as doubles; density 2 as
// xmin, xmax and two 31-bit levels a word, upper half first, decoded as
// xmin + n * (range / (2^31 - 1)) with the top level snapped to xmax.
inline std::vector<double> values(const Record& r, std::size_t n) {
  std::vector<double> v;
  if (r.npack <= 1) {
    for (std::size_t i = 0; i < n && i < r.data.size(); ++i) v.push_back(real(r.data[i]));
    return v;
  }
  const double xmin = real(r.data[0]), xmax = real(r.data[1]);
  const double range = xmax - xmin;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t w = r.data[2 + i / 2];
    const std::uint64_t level = (i % 2 == 0 ? w >> 32 : w) & 0x7FFFFFFF;
    if (range <= 1.0e-38 && range >= -1.0e-38) {
      v.push_back(xmin);
      continue;
    }
    const double scal = range / 2147483647.0;
    double x = xmin + static_cast<double>(level) * scal;
    if (x - xmax < scal * 0.5 && xmax - x < scal * 0.5) x = xmax;
    v.push_back(x);
  }
  return v;
}

}  // namespace recordbytes
