// The operations on a record label: lblchk, which derives the record length
// and the number of values from it; setlab, which sets its words; the two
// listing lines of a label (lblline, prtlab and prtline); and lblxit, which
// ends the run on a record after its label line. The words, densities and
// layouts they work with are in recformat/format.h.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "recformat/format.h"

namespace unitio {
class Line;
}

// From label words 1, 5, 6, 8 of ibuf: the record length `len` in integer
// words (label included), the number of values `nwds` and the density
// `npack` (magnitude of word 8). A density above 32 prints the label line
// (" " then lblline) and ends the run with xit("LBLCHK", -1). The dimensions
// are not checked: a product or length beyond 64 bits wraps around. A label
// looked at before the run's machine model is set (by jclpnt or nc4to8)
// sets it. `ibuf` holds at least the 8 label words.
void lblchk(std::int64_t& len, std::int64_t& nwds, std::int64_t& npack,
            std::span<const std::int64_t> ibuf);

// Appends the label words of ibuf to `line` as the 50 characters that follow
// column 1 of the label line of lblchk (and of the reader's "BUFFER IS TOO
// SMALL" line, whose column 1 is "0"): the first four characters of `kind`
// (4 columns), `nstep` (10), two blanks, the first four characters of `name`
// (4), then `level`, `dim1`, `dim2`, `extra` and word 8 with its sign (6
// columns each). Numbers are right-justified; one too wide is asterisks.
void lblline(unitio::Line& line, std::span<const std::int64_t> ibuf);

// Ends the run on the record of ibuf: one listing line of `column1`, the
// label line (lblline) and `tail`, then xit(name, code). The refusals of the
// reader, the writer, the codec and the programs that name a record go
// through it.
[[noreturn]] void lblxit(std::span<const std::int64_t> ibuf, std::string_view tail,
                         std::string_view name, std::int64_t code, std::string_view column1 = "0");

// Sets label word k to ik unless ik is -1.
void setlab(std::span<std::int64_t> ibuf, std::int64_t i1, std::int64_t i2, std::int64_t i3,
            std::int64_t i4, std::int64_t i5, std::int64_t i6, std::int64_t i7, std::int64_t i8);

// Writes label words 1 to 8 as one 63-column line to unit 6: a blank, `kind`
// (4 columns), `nstep` (10), two blanks, `name` (4), `level` (10), then
// `dim1`, `dim2`, `extra` and `npack` (8 columns each).
void prtlab(std::span<const std::int64_t> ibuf);
// Appends that same 63-column line to `line` (for tools that print more
// after the label).
void prtline(unitio::Line& line, std::span<const std::int64_t> ibuf);
