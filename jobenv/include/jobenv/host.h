// Facts of the host that every layer asks: its byte order, byte reversal of
// words and length fields, and whether the processor has AVX2. The bottom of
// the library: it includes nothing of the project, so any layer may use it.
#pragma once

#include <bit>
#include <cstdint>

namespace host {

// True on a little-endian host (x86-64): the byte order of the host's words,
// known when the program is compiled.
inline constexpr bool kLittleEndian = std::endian::native == std::endian::little;
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "a host of mixed byte order is not supported");

// Byte reversal of a 64-bit word and of a 32-bit length field or half word.
constexpr std::uint64_t bswap64(std::uint64_t v) { return __builtin_bswap64(v); }
constexpr std::uint32_t bswap32(std::uint32_t v) { return __builtin_bswap32(v); }
constexpr std::int64_t bswap64(std::int64_t v) {
  return static_cast<std::int64_t>(__builtin_bswap64(static_cast<std::uint64_t>(v)));
}
static_assert(bswap64(std::uint64_t{0x0102030405060708u}) == 0x0807060504030201u);
static_assert(bswap32(std::uint32_t{0x01020304u}) == 0x04030201u);

// Whether the processor has AVX2, asked once.
inline bool cpu_has_avx2() {
#if defined(__x86_64__)
  static const bool yes = __builtin_cpu_supports("avx2");
  return yes;
#else
  return false;
#endif
}

}  // namespace host
