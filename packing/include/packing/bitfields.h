// Bit-field store and fetch: runs of small unsigned integers packed nbits to
// a field into 64-bit words, in the layout of docs/record-format.md (fields
// never cross a 32-bit half; the first field of a half is its most
// significant; unused top bits and unused trailing positions are 0). Both
// word models of machtyp are built: machine = 1 (64-bit words) and
// machine = 2 (one 32-bit group per element); they give the same bit stream.
#pragma once

#include <cstdint>
#include <span>

// Stores values 1..idim of j into jpak, nbits (1 to 32) bits each; a value
// keeps only its low min(nbits, 31) bits. Clears and writes
// ceil(idim / npack64) words of jpak (twice as many elements when
// machine = 2). A width above 32 (or below 1) prints
// "0*** ERROR *** SBYTESB: NBITS > 32 IS ILLEGAL." and aborts; a machine
// other than 1 or 2 prints "0*** ERROR *** SBYTESB: ILLEGAL MACHINE TYPE."
// and aborts. An idim of 0 or less stores nothing. With machine = 2 and
// intsize = 2 value v is element 2v + 2 of j (counting from 1). When jpak
// or j is shorter than the call needs, the line
// "0*** ERROR *** SBYTESB: ARRAYS TOO SHORT FOR THE VALUES." and an abort
// come before anything is written.
void sbytesb(std::span<std::int64_t> jpak, std::span<const std::int64_t> j, std::int64_t nbits,
             std::int64_t idim);
// Fetches idim values from jpak into j (never sign-extended); exactly idim
// elements of j are written, and of jpak only the words (machine = 2: the
// groups) that hold values are read. Same checks, with "GBYTESB" in the
// lines.
void gbytesb(std::span<const std::int64_t> jpak, std::span<std::int64_t> j, std::int64_t nbits,
             std::int64_t idim);
