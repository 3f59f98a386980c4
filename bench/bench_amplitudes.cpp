// The program's work on one level of a T63 density-1 set (64 waves by 96
// latitudes of coefficients, 20 levels): the record's IEEE words into the
// amplitudes of its cross-sections. BM_LevelAmplitudes/0 decodes the words
// into a field first (ieeeup) and computes the amplitudes from it, as every
// record was read before; /1 computes them from the words as they stand, as
// wavamp now reads a density-1 record into its field storage itself.
// Coefficients per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "jobenv/machtyp.h"
#include "main/amplitudes.h"
#include "packing/ieeewords.h"

namespace {

constexpr std::int64_t kLm = 64, kNlat = 96, kNlev = 20;
constexpr std::int64_t kValues = 2 * kLm * kNlat;

void BM_LevelAmplitudes(benchmark::State& state) {
  machtyp.machine = 1;
  machtyp.intsize = 1;
  realtyp.bits = 64;
  realtyp.root2 = 0x3FF6A09E667F3BCDu;
  std::vector<std::int64_t> words(kValues);
  for (std::int64_t i = 0; i < kValues; ++i) {
    const double x = 40.0 * std::sin(0.013 * static_cast<double>(i)) +
                     3.0 * std::cos(0.7 * static_cast<double>(i));
    std::memcpy(&words[static_cast<std::size_t>(i)], &x, sizeof x);
  }
  std::vector<double> f(kValues), amp(kLm * kNlev * (kNlat + 1));
  const bool as_read = state.range(0) == 1;
  std::vector<double> in_place(kValues);
  std::memcpy(in_place.data(), words.data(), sizeof(double) * kValues);
  const AmplitudeKernels& k = amplitude_kernels();
  for (auto _ : state) {
    if (as_read) {
      k.level(in_place.data(), kLm, kNlat, kNlev, 3, amp.data());
    } else {
      ieeeup(kValues, f, words);
      k.level(f.data(), kLm, kNlat, kNlev, 3, amp.data());
    }
    benchmark::DoNotOptimize(amp.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLm * kNlat);
}
BENCHMARK(BM_LevelAmplitudes)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
