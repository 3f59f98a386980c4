// Runs the record-reader fuzz target over a fixed set of inputs: valid files
// of a few records, then the same with bytes changed, cut or inserted, from
// a seeded generator so that every run tries the same inputs.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void put32(std::vector<std::uint8_t>& v, std::int32_t x) {
  std::uint8_t b[4];
  std::memcpy(b, &x, 4);
  v.insert(v.end(), b, b + 4);
}

// A control byte, then records of 0 to 20 words, some split into pieces.
std::vector<std::uint8_t> valid_file(std::mt19937& rng) {
  std::vector<std::uint8_t> v{static_cast<std::uint8_t>(rng())};
  const int records = static_cast<int>(rng() % 6);
  for (int r = 0; r < records; ++r) {
    const std::int32_t bytes = static_cast<std::int32_t>(rng() % 21) * 8;
    const bool split = bytes >= 16 && rng() % 2 == 0;
    const std::int32_t first = split ? bytes / 2 : bytes;
    put32(v, split ? -first : first);
    for (std::int32_t i = 0; i < first; ++i) v.push_back(static_cast<std::uint8_t>(rng()));
    put32(v, first);
    if (split) {
      put32(v, bytes - first);
      for (std::int32_t i = first; i < bytes; ++i) v.push_back(static_cast<std::uint8_t>(rng()));
      put32(v, -(bytes - first));
    }
  }
  return v;
}

}  // namespace

int main() {
  std::mt19937 rng(20261220);
  int runs = 0;
  for (int i = 0; i < 3000; ++i) {
    std::vector<std::uint8_t> v = valid_file(rng);
    const int edits = static_cast<int>(rng() % 4);
    for (int e = 0; e < edits && v.size() > 1; ++e) {
      const std::size_t at = 1 + rng() % (v.size() - 1);
      switch (rng() % 3) {
        case 0:
          v[at] = static_cast<std::uint8_t>(rng());
          break;
        case 1:
          v.resize(at);
          break;
        default:
          v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), static_cast<std::uint8_t>(rng()));
          break;
      }
    }
    LLVMFuzzerTestOneInput(v.data(), v.size());
    ++runs;
  }
  std::printf("%d inputs read without a fault\n", runs);
  return 0;
}
