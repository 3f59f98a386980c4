// The size a classic netCDF file (CDF-1, CDF-2, CDF-5) must have by its
// own header. netCDF-C reads zeros past the end of such a file, so a copy
// cut short would read as a field of zeros: the header's variables (where
// each one's data begin, how many bytes they take, how many records there
// are) give the last byte of data the file must hold, checked before a
// value is read.
#pragma once

#include <cstdint>
#include <string>

namespace nc2four {

struct ClassicSize {
  std::int64_t needed = 0;  // the bytes the data reach to (0: no data)
  std::string last;         // what ends there: "ta's record 4", "lat"
};

// Reads the header of the classic file open on `fd`, `size` bytes long,
// into `out`: "" then, or why the header cannot be read (itself cut short,
// or not a classic header). The record count of a file being written as a
// stream (numrecs all ones) is not known: its record variables count no
// bytes.
[[nodiscard]] std::string classic_size(int fd, std::int64_t size, ClassicSize& out);

}  // namespace nc2four
