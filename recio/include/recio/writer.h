// The record writer: one record of the buffer as a label record and a data
// record (recput), and one physical record of whole words (wrtbuf).
#pragma once

#include <cstdint>
#include <span>

// Writes words 1..length of ibuf (nothing when length <= 0: a record with
// no data) as one physical record of unit nf. ok false before the write,
// true after a successful one. length beyond ibuf's size ends the run with
// xit("WRTBUF", -1) after a line naming the two sizes. Prints nothing else.
void wrtbuf(std::int64_t nf, std::span<const std::int64_t> ibuf, std::int64_t length, bool& ok);

// Writes the record in ibuf (label set, data section packed) to unit nf:
// the label record (8 words; kind and name byte-reversed on a
// little-endian host), then the data record of len - 8 words from element 9
// (words of "LABL" and "CHAR" records byte-reversed likewise). ibuf is
// converted in place and restored bit for bit before every return, also
// before the run ends on a failed write: xit("RECPUT", -1) for the label
// record, xit("RECPUT", -2) for the data record. A data section beyond
// ibuf's size (or an ibuf without room for the 8 label words) ends the run
// with xit("RECPUT", -3) before anything is written or converted.
void recput(std::int64_t nf, std::span<std::int64_t> ibuf);
