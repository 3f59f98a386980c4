// The machine model of the run and the character words built on it.
//
// `machtyp` says how many integer words one 64-bit file word occupies
// (`machine`) and how many one real occupies (`intsize`); both are 1 in this
// 64-bit build and 0 until jclpnt or the first nc4to8 sets them. A character
// word holds a four-character name in one integer word: in memory the four
// characters followed by four blanks (docs/record-format.md shows how it
// lies in a file).
#pragma once

#include <cstdint>
#include <string_view>

struct Machtyp {
  std::int64_t machine = 0;  // integer words per 64-bit file word: 1 or 2
  std::int64_t intsize = 0;  // integer words per real: 1 or 2
};

extern Machtyp machtyp;

// True when the host stores the least significant byte of an integer first.
bool lendian();

// 1 in the 64-bit word model, 2 in the 32-bit one: the value for `machine`.
std::int64_t me32o64(std::int64_t idummy);

// 1 when an integer word holds a whole real, else 2: the value for `intsize`.
std::int64_t inteflt(std::int64_t idummy);

// The character word of the name `cho4` (exactly four characters; a shorter
// text is blank-padded, a longer one cut). The first call also sets
// `machtyp`.
std::int64_t nc4to8(std::string_view cho4);

// Reverses the byte order of `ix`: all 8 bytes (nbytes = 8), or the low 4
// bytes with the high 4 cleared (nbytes = 4). Any other nbytes ends the run
// with "REVERSE CALLED WITH INVALID NBYTES" on the standard error stream and
// a failure status; `ix` is not changed.
void reverse(std::int64_t& ix, std::int64_t nbytes);

// The host's default real as the IEEE word conversion tells it apart: its
// width in bits and the bits that sqrt(2) has when held in it. Set from
// this build's real (64 bits, 0x3FF6A09E667F3BCD: the 64-bit IEEE double);
// tests set a 32-bit IEEE single (32, 0x3FB504F3), or a format of another
// kind, to run the conversions of those hosts.
struct Realtyp {
  std::int64_t bits = 0;
  std::uint64_t root2 = 0;
};

extern Realtyp realtyp;
