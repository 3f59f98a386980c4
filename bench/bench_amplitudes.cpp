// The program's work on one level of a T63 density-1 set (64 waves by 96
// latitudes of coefficients, 20 levels): the record's IEEE words into the
// amplitudes of its cross-sections. BM_LevelAmplitudes/0 decodes the words
// into a field first (ieeeup) and computes the amplitudes from it, as every
// record was read before; /1 computes them from the words as they stand
// (waves_words), as wavamp reads a density-1 record into its own room.
// Coefficients per second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "jobenv/machtyp.h"
#include "main/amplitudes.h"
#include "packing/ieeewords.h"
#include "packing/recpack.h"
#include "recformat/label.h"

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
  std::vector<double> f(kValues), amp(kLm * kNlev * (kNlat + 1)), first(kNlat);
  const bool as_read = state.range(0) == 1;
  const AmplitudeKernels& k = amplitude_kernels();
  for (auto _ : state) {
    if (as_read) {
      k.waves_words(words.data(), kLm, kNlat, 0, kLm, kNlev, 3, amp.data(), first.data());
    } else {
      ieeeup(kValues, f, words);
      k.waves(f.data(), kLm, kNlat, 0, kLm, kNlev, 3, amp.data(), first.data());
    }
    benchmark::DoNotOptimize(amp.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLm * kNlat);
}
BENCHMARK(BM_LevelAmplitudes)->Arg(0)->Arg(1);

// One level of a T63 density-2 set in the cache: its record's words
// straight into the amplitudes (waves32), as wavamp makes them. With
// BM_LevelAmplitudes/1 the least the amplitudes of a run can cost.
void BM_PackedLevelAmplitudes(benchmark::State& state) {
  machtyp.machine = 1;
  machtyp.intsize = 1;
  realtyp.bits = 64;
  realtyp.root2 = 0x3FF6A09E667F3BCDu;
  std::vector<std::int64_t> rec(recformat::kLabelWords + 2 + kValues / 2);
  std::vector<double> x(kValues);
  for (std::int64_t i = 0; i < kValues; ++i) {
    x[static_cast<std::size_t>(i)] = 40.0 * std::sin(0.013 * static_cast<double>(i)) +
                                     3.0 * std::cos(0.7 * static_cast<double>(i));
  }
  setlab(rec, nc4to8("FOUR"), 0, nc4to8("TEMP"), 1, kLm, kNlat, 0, 2);
  recpk2(rec, static_cast<std::int64_t>(rec.size() - recformat::kLabelWords), x);
  packing::Density2View w;
  density2_view(rec, kValues, w);
  std::vector<double> amp(kLm * kNlev * (kNlat + 1)), first(kNlat);
  const AmplitudeKernels& k = amplitude_kernels();
  for (auto _ : state) {
    k.waves32(w, kLm, kNlat, 0, kLm, kNlev, 3, amp.data(), first.data());
    benchmark::DoNotOptimize(amp.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLm * kNlat);
}
BENCHMARK(BM_PackedLevelAmplitudes);

// The amplitudes of a whole T63 set of density-2 records (20 levels, the
// records' words about 1 MB, amp as large), then amp read as the records
// are packed. Values per second. /0 unpacks each record into a field with recup2
// and computes the amplitudes from it, as every density-2 record was read
// before; /1 makes them from the words (waves32), as wavamp now does.
void BM_SetAmplitudes32(benchmark::State& state) {
  machtyp.machine = 1;
  machtyp.intsize = 1;
  realtyp.bits = 64;
  realtyp.root2 = 0x3FF6A09E667F3BCDu;
  constexpr std::size_t kRecord = recformat::kLabelWords + 2 + kValues / 2;
  std::vector<std::int64_t> recs(kRecord * kNlev);
  std::vector<double> f(kValues * kNlev), amp(kLm * kNlev * (kNlat + 1)), first(kNlat);
  for (std::int64_t l = 0; l < kNlev; ++l) {
    std::vector<double> x(kValues);
    for (std::int64_t i = 0; i < kValues; ++i) {
      x[static_cast<std::size_t>(i)] = 40.0 * std::sin(0.013 * static_cast<double>(i + l)) +
                                       3.0 * std::cos(0.7 * static_cast<double>(i));
    }
    std::span<std::int64_t> rec(recs.data() + static_cast<std::size_t>(l) * kRecord, kRecord);
    setlab(rec, nc4to8("FOUR"), 0, nc4to8("TEMP"), l, kLm, kNlat, 0, 2);
    recpk2(rec, kRecord - recformat::kLabelWords, x);
  }
  const bool from_words = state.range(0) == 1;
  const AmplitudeKernels& k = amplitude_kernels();
  for (auto _ : state) {
    for (std::int64_t l = 0; l < kNlev; ++l) {
      std::span<std::int64_t> rec(recs.data() + static_cast<std::size_t>(l) * kRecord, kRecord);
      if (from_words) {
        packing::Density2View w;
        density2_view(rec, kValues, w);
        k.waves32(w, kLm, kNlat, 0, kLm, kNlev, l, amp.data(), first.data());
      } else {
        double* fl = f.data() + static_cast<std::size_t>(l * kValues);
        recup2(std::span<double>(fl, kValues), rec);
        k.waves(fl, kLm, kNlat, 0, kLm, kNlev, l, amp.data(), first.data());
      }
    }
    double sum = 0.0;
    for (std::size_t i = 0; i < amp.size(); i += 8) sum += amp[i];
    benchmark::DoNotOptimize(sum);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kLm * kNlat * kNlev);
}
BENCHMARK(BM_SetAmplitudes32)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
