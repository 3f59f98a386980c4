// Directory test of a command-line argument, and the append-mode open.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

// Tells whether `arg` (trailing blanks not part of it) names a directory, by
// running the command chkfldr PATH .tmp_dirtst, found through the command
// search path, with PATH handed over as one argument and no shell. chkfldr
// writes the directory name, with a trailing "/", as the first line of
// ".tmp_dirtst" when PATH is a directory, and creates nothing otherwise.
//   directory:     ldir = true, dirnam = that line (first 128 characters,
//                  blank-filled), lendir = its length without trailing blanks
//   anything else: ldir = false, lendir = length of `arg` without trailing
//                  blanks, dirnam unchanged
// ".tmp_dirtst" is read on unit 98 and removed. An empty ".tmp_dirtst" ends
// the run with a failure report.
void dirtst(std::string_view arg, bool& ldir, std::int64_t& lendir, std::array<char, 128>& dirnam);

// Connects `unit` to the file `filname` (trailing blanks ignored), created
// when missing, positioned at its end, so that what is written follows the
// present contents. `format` is "FORMATTED" (text lines) or "UNFORMATTED"
// (binary records), any case, trailing blanks ignored. ios = 0 on success,
// else a positive error number (EINVAL for a unit outside 1 to 100 or an
// unknown form, which leave the unit as it was); nothing is printed.
void ofappnd(std::int64_t unit, std::string_view filname, std::string_view format,
             std::int64_t& ios);
