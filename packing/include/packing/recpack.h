// Record pack and unpack: the data section of a record buffer to and from an
// array of reals, by the kind and packing density of the label (layouts in
// docs/record-format.md).
#pragma once

#include <cstdint>
#include <span>

#include "packing/density2.h"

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

// The view of ibuf's record (packing/density2.h) through which recup2(lcm,
// ibuf), with an lcm of `room` values, decodes it: true, with `out` set,
// for a density-2 record of the 64-bit word model on an IEEE host, of a
// kind other than "SPEC", whose range is not constant, that passes
// recup2's checks. The bounds and the step are computed with recup2's
// operations (decodr2 on the header words, which it normalises in place
// as recup2 does, the range, the step), so a caller that holds the
// floating-point traps around this and its decoding sees what recup2 would
// raise. False for any other record, after which recup2 itself is the way.
// Writes nothing but the header words, and nothing to the listing.
bool density2_view(std::span<std::int64_t> ibuf, std::size_t room, packing::Density2View& out);
