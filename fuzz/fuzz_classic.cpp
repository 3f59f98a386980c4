// Fuzz target for nc2four's reading of a classic netCDF header: any bytes
// as a file, read through its descriptor. The read must end with the size
// the header gives or a reason, never read outside its buffer nor past the
// file, and a size it gives must be one that the header's offsets and
// counts can reach (not negative).
//
// Input: the file's bytes as they are (a classic file begins "CDF" and a
// version byte 1, 2 or 5).
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "classic.h"
#include "harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzharness::scratch_path("classic");
  if (!fuzzharness::write_bytes(path, data, size)) return 0;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return 0;
  nc2four::ClassicSize need;
  const std::string why = nc2four::classic_size(fd, static_cast<std::int64_t>(size), need);
  close(fd);
  if (!why.empty() && (need.needed != 0 || !need.last.empty())) std::abort();
  if (need.needed < 0) std::abort();
  return 0;
}
