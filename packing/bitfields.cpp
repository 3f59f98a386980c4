// Bit-field store and fetch in the two word models.
//
// 64-bit words (machine = 1): the full words go through a loop made for
// each width, whose shifts are constants; the last, partly filled word is
// done apart, value by value.
// 32-bit groups (machine = 2): one group per element, group by group.
#include "packing/bitfields.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>
#include <utility>

#include "abort_line.h"
#include "fieldstore.h"
#include "jobenv/machtyp.h"
#include "recformat/format.h"

namespace {

using u64 = std::uint64_t;

// The layout of one width, the format's row of it: fields in one 32-bit
// group (npack32) and in one 64-bit word (npack64). npack32 < 1 marks a
// width the layout has no room for (above 32 bits; a width below 1 is taken
// the same way).
struct Fields : recformat::Density {
  u64 mask;  // the value bits of a field: at most 31
};

Fields fields(std::int64_t nbits) {
  Fields f{};
  if (nbits >= 1 && nbits <= 32) {
    static_cast<recformat::Density&>(f) = recformat::kWidths[static_cast<std::size_t>(nbits)];
  } else {
    f.nbits = nbits;
  }
  f.mask = (u64{1} << std::clamp<std::int64_t>(nbits, 0, 31)) - 1;
  return f;
}

// Bit of the word where the field at position p (0 to npack64 - 1) has its
// least significant bit: the upper group first, first field highest.
int start_bit(const Fields& f, std::int64_t p) {
  const std::int64_t q = p < f.npack32 ? p : p - f.npack32;
  const std::int64_t in_group = (f.npack32 - 1 - q) * f.nbits;
  return static_cast<int>(p < f.npack32 ? 32 + in_group : in_group);
}

using packing_detail::abort_with_line;

// ceil(a / b) for a >= 0, b > 0.
std::int64_t ceil_div(std::int64_t a, std::int64_t b) { return a / b + (a % b != 0 ? 1 : 0); }

// The checks that both directions make before touching anything, in the
// order of their lines. Returns the layout and the machine (1 or 2).
struct Checked {
  Fields f;
  std::int64_t machine;
};
Checked check(std::int64_t nbits, std::string_view width_line, std::string_view machine_line) {
  const Fields f = fields(nbits);
  if (f.npack32 < 1) abort_with_line(width_line);
  const std::int64_t machine = machtyp.machine;
  if (machine != 1 && machine != 2) abort_with_line(machine_line);
  return {f, machine};
}

// True when values 0 .. idim - 1 at stride jstride lie inside a span of n.
bool holds_values(std::size_t n, std::int64_t idim, std::int64_t jstride) {
  return static_cast<u64>(idim) <= n / static_cast<u64>(jstride);
}

// Full words at a width fixed at compile time: the positions of a word are
// unrolled, so each shift is a constant and the loop over the words
// vectorizes (every vector operation shifts consecutive words by one
// constant).
template <int NBITS>
struct Width {
  static constexpr int npack32 = static_cast<int>(recformat::kWidths[NBITS].npack32);
  static constexpr int npack64 = static_cast<int>(recformat::kWidths[NBITS].npack64);
  static constexpr u64 mask = (u64{1} << (NBITS < 31 ? NBITS : 31)) - 1;
  static constexpr int start_bit(std::size_t p) {
    const int q =
        static_cast<int>(p) < npack32 ? static_cast<int>(p) : static_cast<int>(p) - npack32;
    return (static_cast<int>(p) < npack32 ? 32 : 0) + (npack32 - 1 - q) * NBITS;
  }
};

template <int NBITS, std::size_t... P>
void store_words(std::int64_t* __restrict jpak, const std::int64_t* __restrict j,
                 std::int64_t nfull, std::index_sequence<P...>) {
  using W = Width<NBITS>;
  for (std::int64_t w = 0; w < nfull; ++w) {
    const std::int64_t* v = j + w * W::npack64;
    jpak[w] =
        static_cast<std::int64_t>((((static_cast<u64>(v[P]) & W::mask) << W::start_bit(P)) | ...));
  }
}

template <int NBITS, std::size_t... P>
void fetch_words(const std::int64_t* __restrict jpak, std::int64_t* __restrict j,
                 std::int64_t nfull, std::index_sequence<P...>) {
  using W = Width<NBITS>;
  for (std::int64_t w = 0; w < nfull; ++w) {
    const u64 word = static_cast<u64>(jpak[w]);
    std::int64_t* v = j + w * W::npack64;
    ((v[P] = static_cast<std::int64_t>((word >> W::start_bit(P)) & W::mask)), ...);
  }
}

using StoreWords = void (*)(std::int64_t* __restrict, const std::int64_t* __restrict, std::int64_t);
using FetchWords = void (*)(const std::int64_t* __restrict, std::int64_t* __restrict, std::int64_t);

template <int NBITS>
void store_width(std::int64_t* __restrict jpak, const std::int64_t* __restrict j,
                 std::int64_t nfull) {
  store_words<NBITS>(jpak, j, nfull, std::make_index_sequence<Width<NBITS>::npack64>{});
}
template <int NBITS>
void fetch_width(const std::int64_t* __restrict jpak, std::int64_t* __restrict j,
                 std::int64_t nfull) {
  fetch_words<NBITS>(jpak, j, nfull, std::make_index_sequence<Width<NBITS>::npack64>{});
}

// Indexed by nbits - 1, widths 1 to 32.
template <std::size_t... I>
constexpr std::array<StoreWords, 32> store_table(std::index_sequence<I...>) {
  return {&store_width<static_cast<int>(I) + 1>...};
}
template <std::size_t... I>
constexpr std::array<FetchWords, 32> fetch_table(std::index_sequence<I...>) {
  return {&fetch_width<static_cast<int>(I) + 1>...};
}
constexpr std::array<StoreWords, 32> kStoreWords = store_table(std::make_index_sequence<32>{});
constexpr std::array<FetchWords, 32> kFetchWords = fetch_table(std::make_index_sequence<32>{});

void store64(std::int64_t* jpak, const std::int64_t* j, const Fields& f, std::int64_t idim) {
  const std::int64_t np = f.npack64;
  const std::int64_t nfull = idim / np;
  kStoreWords[static_cast<std::size_t>(f.nbits - 1)](jpak, j, nfull);
  // The last word: its positions beyond the last value stay 0.
  const std::int64_t rest = idim - nfull * np;
  if (rest > 0) {
    u64 word = 0;
    for (std::int64_t p = 0; p < rest; ++p) {
      word |= (static_cast<u64>(j[nfull * np + p]) & f.mask) << start_bit(f, p);
    }
    jpak[nfull] = static_cast<std::int64_t>(word);
  }
}

void fetch64(const std::int64_t* jpak, std::int64_t* j, const Fields& f, std::int64_t idim) {
  const std::int64_t np = f.npack64;
  const std::int64_t nfull = idim / np;
  kFetchWords[static_cast<std::size_t>(f.nbits - 1)](jpak, j, nfull);
  // Of the last word only the positions that hold values: the upper group
  // first, then the lower one as far as values remain.
  const std::int64_t rest = idim - nfull * np;
  for (std::int64_t p = 0; p < rest; ++p) {
    j[nfull * np + p] =
        static_cast<std::int64_t>((static_cast<u64>(jpak[nfull]) >> start_bit(f, p)) & f.mask);
  }
}

// 32-bit groups: value v in element v div npack32, field v mod npack32.
void store32(std::int64_t* __restrict jpak, const std::int64_t* __restrict j, std::int64_t jstride,
             const Fields& f, std::int64_t idim) {
  const std::int64_t groups = ceil_div(idim, f.npack32);
  for (std::int64_t g = 0, v = 0; g < groups; ++g) {
    u64 group = 0;
    for (std::int64_t q = 0; q < f.npack32 && v < idim; ++q, ++v) {
      const int sh = static_cast<int>((f.npack32 - 1 - q) * f.nbits);
      group |= (static_cast<u64>(j[(v + 1) * jstride - 1]) & f.mask) << sh;
    }
    jpak[g] = static_cast<std::int64_t>(group);
  }
}

void fetch32(const std::int64_t* __restrict jpak, std::int64_t* __restrict j, std::int64_t jstride,
             const Fields& f, std::int64_t idim) {
  const std::int64_t groups = ceil_div(idim, f.npack32);
  for (std::int64_t g = 0, v = 0; g < groups; ++g) {
    const u64 group = static_cast<u64>(jpak[g]);
    for (std::int64_t q = 0; q < f.npack32 && v < idim; ++q, ++v) {
      const int sh = static_cast<int>((f.npack32 - 1 - q) * f.nbits);
      j[(v + 1) * jstride - 1] = static_cast<std::int64_t>((group >> sh) & f.mask);
    }
  }
}

}  // namespace

namespace packing_detail {

void store_fields(std::span<std::int64_t> jpak, std::span<const std::int64_t> j,
                  std::int64_t jstride, std::int64_t nbits, std::int64_t idim) {
  const Checked c = check(nbits, "0*** ERROR *** SBYTESB: NBITS > 32 IS ILLEGAL.",
                          "0*** ERROR *** SBYTESB: ILLEGAL MACHINE TYPE.");
  if (idim <= 0) return;
  const std::int64_t words = recformat::packed_words(idim, c.f);
  // Elements written: the words, twice as many in the 32-bit model.
  if (!holds_values(j.size(), idim, jstride) ||
      static_cast<u64>(words) > jpak.size() / static_cast<u64>(c.machine)) {
    abort_with_line("0*** ERROR *** SBYTESB: ARRAYS TOO SHORT FOR THE VALUES.");
  }
  if (c.machine == 1) {
    store64(jpak.data(), j.data(), c.f, idim);
  } else {
    // The lower group of a last word with no values left stays 0.
    std::fill_n(jpak.data(), 2 * words, 0);
    store32(jpak.data(), j.data(), jstride, c.f, idim);
  }
}

void fetch_fields(std::span<const std::int64_t> jpak, std::span<std::int64_t> j,
                  std::int64_t jstride, std::int64_t nbits, std::int64_t idim) {
  const Checked c = check(nbits, "0*** ERROR *** GBYTESB: NBITS > 32 IS ILLEGAL.",
                          "0*** ERROR *** GBYTESB: ILLEGAL MACHINE TYPE.");
  if (idim <= 0) return;
  // Elements read: whole words, or in the 32-bit model the groups that
  // hold values.
  const std::int64_t read =
      c.machine == 1 ? recformat::packed_words(idim, c.f) : ceil_div(idim, c.f.npack32);
  if (!holds_values(j.size(), idim, jstride) || static_cast<u64>(read) > jpak.size()) {
    abort_with_line("0*** ERROR *** GBYTESB: ARRAYS TOO SHORT FOR THE VALUES.");
  }
  if (c.machine == 1) {
    fetch64(jpak.data(), j.data(), c.f, idim);
  } else {
    fetch32(jpak.data(), j.data(), jstride, c.f, idim);
  }
}

}  // namespace packing_detail

namespace {
// Stride of the unpacked values: intsize elements in the 32-bit model.
std::int64_t value_stride() { return machtyp.machine == 2 && machtyp.intsize == 2 ? 2 : 1; }
}  // namespace

void sbytesb(std::span<std::int64_t> jpak, std::span<const std::int64_t> j, std::int64_t nbits,
             std::int64_t idim) {
  packing_detail::store_fields(jpak, j, value_stride(), nbits, idim);
}

void gbytesb(std::span<const std::int64_t> jpak, std::span<std::int64_t> j, std::int64_t nbits,
             std::int64_t idim) {
  packing_detail::fetch_fields(jpak, j, value_stride(), nbits, idim);
}
