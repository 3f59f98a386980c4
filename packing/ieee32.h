// The IEEE word conversion of hosts whose default real is a 32-bit IEEE
// single, and the telling apart of the host that every conversion does
// first. ieeewords.cpp hands these hosts' calls over here; its own loops
// are the 64-bit double's.
//
// On these hosts an integer word, and so an element of every array, is 32
// bits wide. Here an element keeps its 32-bit word in its low-order bits:
// the higher bits are not looked at and are written 0, as in the 32-bit
// word model of the bit-field store. A file word is two elements, upper half
// first. A real is one element (a single, intsize 1) or two (intsize 2).
#pragma once

#include <cstdint>
#include <span>

#include "jobenv/machtyp.h"

namespace ieee32 {

// The host's real, from realtyp and machtyp.intsize, told apart afresh on
// every call.
enum class Host {
  kDouble,      // a 64-bit IEEE double: the file word itself
  kSingle,      // a 32-bit IEEE single, one element a real: widened and narrowed
  kSinglePair,  // a 32-bit IEEE single, two elements a real: copied in pairs
  kOther,       // not IEEE: refused
};

// sqrt(2) held in the host's real equals sqrt(2) held in a double when the
// real is 64 bits wide; that real is IEEE when the upper half of its bits
// is 0x3FF6A09E. A 32-bit real is IEEE when it holds sqrt(2) as the nearest
// single, 0x3FB504F3. Inline: ieeeup and ieeepk ask on every record.
inline Host host() {
  if (realtyp.bits == 64) {
    return (realtyp.root2 >> 32) == 0x3FF6A09Eu ? Host::kDouble : Host::kOther;
  }
  if (realtyp.bits == 32 && realtyp.root2 == 0x3FB504F3u) {
    return machtyp.intsize == 2 ? Host::kSinglePair : Host::kSingle;
  }
  return Host::kOther;
}

inline bool single_host() {
  const Host h = host();
  return h == Host::kSingle || h == Host::kSinglePair;
}

// The conversions of kSingle and kSinglePair hosts, with the arguments of
// ieeepk, ieeeup, encodr2 and decodr2 counted in elements.
void ieeepk(std::int64_t nwds, std::span<const double> lcm, std::span<std::int64_t> ieeef);
void ieeeup(std::int64_t nwds, std::span<double> lcm, std::span<std::int64_t> ieeef);
void encodr2(std::span<std::int64_t> ieeef, std::span<const double> x);
void decodr2(std::span<std::int64_t> ieeef, std::span<double> x);

}  // namespace ieee32
