// Helpers of the packing tests: the machine model and the host's real set
// for a scope, and the packed words of a run of values built the plain way,
// half by half.
#pragma once

#include <cstdint>
#include <vector>

#include "jobenv/machtyp.h"

namespace packtest {

// Sets machtyp for the scope and puts back what was there.
class MachineModel {
 public:
  MachineModel(std::int64_t machine, std::int64_t intsize) : saved_(machtyp) {
    machtyp.machine = machine;
    machtyp.intsize = intsize;
  }
  ~MachineModel() { machtyp = saved_; }
  MachineModel(const MachineModel&) = delete;
  MachineModel& operator=(const MachineModel&) = delete;

 private:
  Machtyp saved_;
};

// Sets realtyp (and machtyp.intsize, which tells the two 32-bit IEEE hosts
// apart) for the scope and puts back what was there.
class RealModel {
 public:
  RealModel(std::int64_t bits, std::uint64_t root2, std::int64_t intsize = 1)
      : saved_(realtyp), machine_(bits == 32 ? 2 : 1, intsize) {
    realtyp.bits = bits;
    realtyp.root2 = root2;
  }
  ~RealModel() { realtyp = saved_; }
  RealModel(const RealModel&) = delete;
  RealModel& operator=(const RealModel&) = delete;

 private:
  Realtyp saved_;
  MachineModel machine_;
};

// The 64-bit words of `values` at `nbits` bits (1 to 32): each 32-bit half
// is its fields shifted in one after the other, first field first, so the
// group ends up at the bottom of the half with the first field highest.
// Missing fields of the last word are 0; a value keeps its low
// min(nbits, 31) bits.
inline std::vector<std::int64_t> reference_words(const std::vector<std::int64_t>& values,
                                                 int nbits) {
  const int npack32 = 32 / nbits;
  const std::uint64_t mask = (std::uint64_t{1} << (nbits < 31 ? nbits : 31)) - 1;
  std::vector<std::int64_t> words;
  std::size_t v = 0;
  while (v < values.size()) {
    std::uint64_t halves[2] = {0, 0};
    for (std::uint64_t& half : halves) {
      for (int f = 0; f < npack32; ++f, ++v) {
        const std::uint64_t field =
            v < values.size() ? static_cast<std::uint64_t>(values[v]) & mask : 0;
        half = (half << nbits) | field;
      }
    }
    words.push_back(static_cast<std::int64_t>((halves[0] << 32) | halves[1]));
  }
  return words;
}

}  // namespace packtest
