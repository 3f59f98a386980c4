// Fuzz target for recup2: any label and any data section, unpacked into a
// value array of fixed size, in either word model. Every label must give
// nwds values within the array, or a refusal through xit, never a read or a
// store outside the record buffer or the array.
//
// Input: byte 0 is the control byte (bit 0 the 32-bit word model, bits 1-3
// the size of the value array, bits 4-6 the kind put into the label), then
// the 8 label words in host order, then the data section, whole words.
//
// The record buffer and the value array are spans that end where their
// static storage ends, so that AddressSanitizer sees a step past either.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "harness.h"
#include "jobenv/machtyp.h"
#include "packing/recpack.h"
#include "recformat/format.h"

namespace {

constexpr std::size_t kMaxData = 12680;  // the largest record buffer's data words
constexpr std::size_t kLcmSizes[8] = {0, 1, 7, 24, 193, 1000, 12672, 2 * 633600};

std::array<std::int64_t, recformat::kLabelWords + kMaxData> ibuf_store;
std::array<double, 2 * 633600> lcm_store;

// The layer is set up again only after a run has ended (every unit closed).
bool fresh = false;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::array<std::int64_t, 4> kinds = {nc4to8("FOUR"), nc4to8("SPEC"), nc4to8("LABL"),
                                                    nc4to8("CHAR")};
  if (size < 1 + 8 * recformat::kLabelWords) return 0;
  const std::uint8_t control = data[0];
  const std::size_t words = std::min((size - 1) / 8, recformat::kLabelWords + kMaxData);

  const std::span<std::int64_t> ibuf(ibuf_store.data() + ibuf_store.size() - words, words);
  std::memcpy(ibuf.data(), data + 1, words * 8);
  const unsigned kind = (control >> 4) & 7;
  if (kind >= 1 && kind <= 4) ibuf[recformat::kKind] = kinds[kind - 1];

  const std::size_t values = kLcmSizes[(control >> 1) & 7];
  const std::span<double> lcm(lcm_store.data() + lcm_store.size() - values, values);

  const std::int64_t model = (control & 1) ? 2 : 1;
  machtyp.machine = model;
  machtyp.intsize = model;
  try {
    if (!fresh) fuzzharness::fresh_layer();
    fresh = true;
    recup2(lcm, ibuf);
  } catch (const fuzzharness::RunEnded&) {
    // A refusal: the label and the line naming it, then xit.
    fresh = false;
  }
  return 0;
}
