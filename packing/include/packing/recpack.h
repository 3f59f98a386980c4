// Record pack and unpack: the data section of a record buffer to and from an
// array of reals, by the kind and packing density of the label (layouts in
// docs/record-format.md).
#pragma once

#include <cstdint>
#include <span>

// Packs lcm into the data section of ibuf (elements 9 on; index 8 here) as
// label word 8 says, after capping the density at 4 ("0 RECPK2 - WARNING:
// ..." once per run) and advising against 3 (once per run). Densities of 2
// and above are written positive. ibuf holds at least the 8 label words.
// Refusals, in this order, each a listing line and an abnormal end, before
// anything is packed:
//   kind "CHAR" at density 2 or more: "0" + label line +
//     "  RECPK2: CHAR RECORDS ARE WRITTEN AT DENSITY 0 OR 1",
//     xit("RECPK2", -3);
//   more values than lcm holds: "0" + label line + "  RECPK2: <nwds> VALUES,
//     ROOM FOR <size>", xit("RECPK2", -4);
//   a data section larger than maxpk or than ibuf holds after the label:
//     prtlab, then xit("RECPK2", -2). The data section counted is the one
//     written: for a label whose nwds is below 0 (no values) still the 2 or
//     3 header words of a packed density.
// The label line is lblline's. For densities 2 and above the quantized
// values of lcm are rewritten with their decoded values. A "SPEC" record
// without values gets 0 in the header word of the first value.
void recpk2(std::span<std::int64_t> ibuf, std::int64_t maxpk, std::span<double> lcm);

// recpk2 of values the caller does not look at again: the same data
// section, messages and refusals, lcm left as it is (pakwex_const).
void recpk2_const(std::span<std::int64_t> ibuf, std::int64_t maxpk, std::span<const double> lcm);

// Unpacks the data section of ibuf into lcm: nwds values (lblchk); an nwds
// below 0 gives no values. After a quantized unpack the imaginary part of
// each row's first coefficient of a "FOUR" record, and those of the first q
// coefficients of a "SPEC" record, are cleared, only as far as they lie
// among the nwds values (dimensions that wrap around, or a q beyond the
// coefficients, clear no more). Words of negative zero in full-precision
// positions of ibuf become 0. Refusals, in this order, before anything is
// written:
//   more values than lcm holds: "0" + label line + "  RECUP2: <nwds> VALUES,
//     ROOM FOR <size>", xit("RECUP2", -1);
//   a data section reaching beyond ibuf: "0" + label line + "  RECUP2:
//     <words> DATA WORDS, BUFFER HOLDS <size - 8>", xit("RECUP2", -2).
void recup2(std::span<double> lcm, std::span<std::int64_t> ibuf);

// Where and how recup2 would decode the values of ibuf through the width-32
// kernel (density 2 in the 64-bit word model, a kind other than "SPEC"), for
// a caller that decodes the fields itself: value v is
// packing::value_of(field, xmin, xmax, xscal, test) of the upper field of
// words[v / 2] when v is even and of its lower one when odd (quantized.h).
// A "FOUR" record's wave-0 imaginary parts are then cleared as recup2 says.
struct Width32Fields {
  const std::int64_t* words = nullptr;
  std::int64_t count = 0;  // values, at least 1
  double xmin = 0.0, xmax = 0.0, xscal = 0.0, test = 0.0;
};
// True, with `out` set, when recup2(lcm, ibuf) with an lcm of `room` values
// would take that way; the bounds and the step are computed with its
// operations (decodr2 on the header words, which it normalises in place as
// recup2 does, the range, the step), so a caller that holds the
// floating-point traps around this and its decoding sees what recup2 would
// raise. False for any other record, recup2's refusals and constant fields
// included, after which recup2 itself is the way. Writes nothing but the
// header words, and nothing to the listing.
bool width32_fields(std::span<std::int64_t> ibuf, std::size_t room, Width32Fields& out);
