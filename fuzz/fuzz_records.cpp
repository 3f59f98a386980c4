// Fuzz target for the record reader of the unit I/O layer: any bytes, read
// as a record file in either byte order with any word counts, must give
// records, an end or an error, never a crash, a hang or a read outside the
// destination.
//
// Built with clang's -fsanitize=fuzzer (WAVAMP_FUZZ=ON) it is a libFuzzer
// target; in every build fuzz_records_main.cpp drives it over a fixed,
// seeded set of damaged files, and replay_main.cpp over its corpus, as part
// of the test suite.
#include <cstddef>
#include <cstdint>
#include <string>

#include "harness.h"
#include "jobenv/unitio.h"
#include "jobenv/unitio_test_hooks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string path = fuzzharness::scratch_path("records");
  if (size < 1) return 0;
  // Byte 0 chooses the byte order and the word counts asked for.
  const std::uint8_t control = data[0];
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return 0;
  std::fwrite(data + 1, 1, size - 1, f);
  std::fclose(f);

  unitio::reset_for_tests();
  unitio::set_convert_setting(control & 1 ? "big_endian" : "native");
  if (unitio::try_open(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist,
                       unitio::Position::start) != 0) {
    return 0;
  }
  std::int64_t words[64];
  // Reading goes on after an error, from wherever the failed read left the
  // unit, up to 16 errors: past those a damaged file gives only more of the
  // same.
  int errors = 0;
  for (int i = 0; i < 256 && errors < 16; ++i) {
    const std::size_t n = ((control >> 1) + static_cast<unsigned>(i) * 7) % 65;
    const unitio::Io r = (control & 0x80) && i % 3 == 0
                             ? unitio::skip_record(1)
                             : unitio::read_record(1, std::span<std::int64_t>(words, n));
    if (r == unitio::Io::end) break;
    if (r == unitio::Io::error) ++errors;
  }
  unitio::close_unit(1);
  return 0;
}
