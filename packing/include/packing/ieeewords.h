// Conversion between host reals and the 64-bit IEEE file words of the record
// format: ieeepk and ieeeup for runs of values, encodr2 and decodr2 for one
// value. On this host (64-bit IEEE doubles) a conversion is a copy in which
// negative zero becomes +0. A host whose real is a 32-bit IEEE single
// (realtyp, set by tests) widens a single to a file word of two elements,
// upper half first, and narrows it back, or, with two elements a real,
// copies the elements in pairs; a narrowed exponent too large for a single
// prints "0 *** ERROR *** IEEEUP: IEEE 32-BIT OVERFLOW." (DECODR2 for
// decodr2) and aborts, the values before it stored. Elements of those
// hosts keep their 32-bit word in their low-order bits. A real of any other
// format prints "... UNKNOWN MACHINE FORMAT." and aborts.
#pragma once

#include <cstdint>
#include <span>

// nwds host reals of lcm to nwds file words of ieeef; -0.0 is written as 0.
// Both spans hold at least nwds values (nwds <= 0 converts nothing);
// a longer run prints "0 *** ERROR *** IEEEPK: ARRAYS TOO SHORT." (IEEEUP
// for ieeeup) and aborts before converting anything.
void ieeepk(std::int64_t nwds, std::span<const double> lcm, std::span<std::int64_t> ieeef);
// nwds file words of ieeef to host reals of lcm. Words holding negative zero
// are first set to 0 in ieeef itself; then every word is copied bit for bit.
void ieeeup(std::int64_t nwds, std::span<double> lcm, std::span<std::int64_t> ieeef);
// True when the host's real is the 64-bit IEEE double, so that a file word
// read as a real is the value ieeeup gives (negative zero aside, which
// ieeeup makes +0).
bool ieee_words_are_reals();
// One real to one file word, negative zero written as 0.
void encodr2(std::int64_t& ieeef, double x);
// One file word to one real; a word holding negative zero is set to 0 first.
void decodr2(std::int64_t& ieeef, double& x);
// The same on the elements of one file word and of one real, for every
// host. On a host whose real is a 32-bit single a file word is two
// elements, and a real one element or two (machtyp.intsize); the forms
// above see one element and refuse there with "0 *** ERROR *** ENCODR2:
// ARRAYS TOO SHORT." (DECODR2 for decodr2), as these forms do for arrays
// shorter than that.
void encodr2(std::span<std::int64_t> ieeef, std::span<const double> x);
void decodr2(std::span<std::int64_t> ieeef, std::span<double> x);

// The two 32-bit halves of a file word, the upper half (sign, exponent, top
// 20 fraction bits) first.
struct Halves {
  std::uint32_t hi;
  std::uint32_t lo;
};
// Widens the bits of a 32-bit IEEE single to a file word: 0 and 0x80000000
// give two zero halves; every other pattern is rebiased by 896 whatever its
// exponent field (subnormals as if normal, infinities and NaNs to exponent
// 1151), the three low fraction bits going to the top of the lower half.
Halves widen32(std::uint32_t single);
// Narrows a file word to the bits of a 32-bit IEEE single, truncating the
// fraction. `w` is normalised in place first ((0x80000000, 0) becomes
// (0, 0)). Returns false, leaving `single` unset, when the exponent is too
// large for a single (the caller reports the overflow); a too small exponent
// gives 0. `drop_negative_zero` (ieeeup's rule, not decodr2's) turns a
// result of 0x80000000 into 0.
bool narrow32(Halves& w, std::uint32_t& single, bool drop_negative_zero);
