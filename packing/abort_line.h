// The end of the lowest conversions of the codec (bit fields, IEEE words):
// one error line in the listing, then the run is aborted without a status
// line.
#pragma once

#include <string_view>

#include "jobenv/unitio.h"

namespace packing_detail {

[[noreturn]] inline void abort_with_line(std::string_view line) {
  unitio::write_line(unitio::kStdout, line);
  unitio::abort_run();
}

}  // namespace packing_detail
