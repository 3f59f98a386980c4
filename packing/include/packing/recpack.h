// Record pack and unpack: the data section of a record buffer to and from an
// array of reals, by the kind and packing density of the label (layouts in
// docs/record-format.md).
#pragma once

#include <cstdint>
#include <span>

// Packs lcm into the data section of ibuf (elements 9 on; index 8 here) as
// label word 8 says, after capping the density at 4 ("0 RECPK2 - WARNING:
// ..." once per run) and advising against 3 (once per run). Densities of 2
// and above are written positive. Refusals, each a listing line and an
// abnormal end:
//   data section larger than maxpk (or than ibuf holds): prtlab, then
//     xit("RECPK2", -2);
//   kind "CHAR" at density 2 or more: "0" + label line +
//     "  RECPK2: CHAR RECORDS ARE WRITTEN AT DENSITY 0 OR 1",
//     xit("RECPK2", -3);
//   more values than lcm holds: "0" + label line + "  RECPK2: <nwds> VALUES,
//     ROOM FOR <size>", xit("RECPK2", -4).
// For densities 2 and above the quantized values of lcm are rewritten with
// their decoded values.
void recpk2(std::span<std::int64_t> ibuf, std::int64_t maxpk,
            std::span<double> lcm);

// Unpacks the data section of ibuf into lcm: nwds values (lblchk). After a
// quantized unpack the imaginary part of each row's first coefficient of a
// "FOUR" record, and those of the first q coefficients of a "SPEC" record,
// are cleared. Words of negative zero in full-precision positions of ibuf
// become 0. Refusals, before anything is written:
//   more values than lcm holds: "0" + label line + "  RECUP2: <nwds> VALUES,
//     ROOM FOR <size>", xit("RECUP2", -1);
//   a data section reaching beyond ibuf: "0" + label line + "  RECUP2:
//     <words> DATA WORDS, BUFFER HOLDS <size - 8>", xit("RECUP2", -2).
void recup2(std::span<double> lcm, std::span<std::int64_t> ibuf);
