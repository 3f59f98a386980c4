// The bit-field store and fetch behind sbytesb and gbytesb, with the stride
// of the unpacked values given by the caller instead of taken from the
// machine model. pakwex moves its quantized integers through a contiguous
// block of its own and uses these directly; sbytesb and gbytesb pass the
// stride the machine model asks for. Checks, messages and the packed words
// are those of sbytesb and gbytesb.
#pragma once

#include <cstdint>
#include <span>

namespace packing_detail {

// Value v (from 0) of the unpacked array is element (v + 1) * jstride - 1;
// jstride is 1 or 2.
void store_fields(std::span<std::int64_t> jpak, std::span<const std::int64_t> j,
                  std::int64_t jstride, std::int64_t nbits, std::int64_t idim);
void fetch_fields(std::span<const std::int64_t> jpak, std::span<std::int64_t> j,
                  std::int64_t jstride, std::int64_t nbits, std::int64_t idim);

}  // namespace packing_detail
