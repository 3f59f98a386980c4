// The end of every run: a status line in the listing and the exit status.
#pragma once

#include <cstdint>
#include <string_view>

// Writes the 104-column status line naming `name` (first 8 characters) and
// the code `n` to unit 6, then ends the process: status 0 for n >= 0 and for
// n < -100 (a warning end after a star line), an abort (status 134) for
// -100 <= n <= -1.
[[noreturn]] void xit(std::string_view name, std::int64_t n);
