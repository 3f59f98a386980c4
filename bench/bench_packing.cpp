// Throughput of the packing codec on a T63 "FOUR" field (64 waves by 96
// latitudes, 12,288 values): bit-field store and fetch, and quantized pack
// and unpack, at the widths of densities 2, 4 and 8 and the narrowest, in
// values per second; and the full-precision words of density 1 both ways,
// on that field and on one cross-section of 96 latitudes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "jobenv/machtyp.h"
#include "packing/bitfields.h"
#include "packing/ieeewords.h"
#include "packing/pakwex.h"

namespace {

constexpr std::int64_t kValues = 12288;

std::int64_t words_for(std::int64_t nbits) {
  const std::int64_t np = 2 * (32 / nbits);
  return (kValues + np - 1) / np;
}

// A smooth field with some structure, like Fourier coefficients.
std::vector<double> field() {
  std::vector<double> x(kValues);
  for (std::int64_t i = 0; i < kValues; ++i) {
    x[static_cast<std::size_t>(i)] = 40.0 * std::sin(0.013 * static_cast<double>(i)) +
                                     3.0 * std::cos(0.7 * static_cast<double>(i));
  }
  return x;
}

std::vector<std::int64_t> levels(std::int64_t nbits) {
  const std::int64_t mask = (std::int64_t{1} << std::min<std::int64_t>(nbits, 31)) - 1;
  std::vector<std::int64_t> j(kValues);
  for (std::int64_t i = 0; i < kValues; ++i)
    j[static_cast<std::size_t>(i)] = (i * 2654435761) & mask;
  return j;
}

void set_machine() {
  machtyp.machine = 1;
  machtyp.intsize = 1;
}

void BM_Sbytesb(benchmark::State& state) {
  set_machine();
  const std::int64_t nbits = state.range(0);
  const std::vector<std::int64_t> j = levels(nbits);
  std::vector<std::int64_t> jpak(static_cast<std::size_t>(words_for(nbits)));
  for (auto _ : state) {
    sbytesb(jpak, j, nbits, kValues);
    benchmark::DoNotOptimize(jpak.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Sbytesb)->Arg(32)->Arg(16)->Arg(8)->Arg(2);

void BM_Gbytesb(benchmark::State& state) {
  set_machine();
  const std::int64_t nbits = state.range(0);
  std::vector<std::int64_t> jpak(static_cast<std::size_t>(words_for(nbits)));
  sbytesb(jpak, levels(nbits), nbits, kValues);
  std::vector<std::int64_t> j(kValues);
  for (auto _ : state) {
    gbytesb(jpak, j, nbits, kValues);
    benchmark::DoNotOptimize(j.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_Gbytesb)->Arg(32)->Arg(16)->Arg(8)->Arg(2);

// A pack rewrites the field with its decoded values; packing those again
// costs the same per value, so the field is not restored between packs.
void BM_PakwexPack(benchmark::State& state) {
  set_machine();
  const std::int64_t nbits = state.range(0);
  std::vector<double> x = field();
  std::vector<std::int64_t> ixpak(static_cast<std::size_t>(words_for(nbits)));
  double xmin = 0.0, xmax = 0.0;
  for (auto _ : state) {
    pakwex(x, ixpak, kValues, nbits, xmin, xmax, 1);
    benchmark::DoNotOptimize(ixpak.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PakwexPack)->Arg(32)->Arg(16)->Arg(8)->Arg(2);

// The pack of one output cross-section: 96 values (one per latitude of a
// T63 grid) at width 32, where the per-record work (the extremes, the two
// divisions) weighs most.
void BM_PakwexPackRecord(benchmark::State& state) {
  set_machine();
  constexpr std::int64_t kRecord = 96;
  std::vector<double> x = field();
  x.resize(kRecord);
  std::vector<std::int64_t> ixpak(kRecord / 2);
  double xmin = 0.0, xmax = 0.0;
  for (auto _ : state) {
    pakwex(x, ixpak, kRecord, 32, xmin, xmax, 1);
    benchmark::DoNotOptimize(ixpak.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kRecord);
}
BENCHMARK(BM_PakwexPackRecord);

void BM_PakwexUnpack(benchmark::State& state) {
  set_machine();
  const std::int64_t nbits = state.range(0);
  std::vector<double> x = field();
  std::vector<std::int64_t> ixpak(static_cast<std::size_t>(words_for(nbits)));
  double xmin = 0.0, xmax = 0.0;
  pakwex(x, ixpak, kValues, nbits, xmin, xmax, 1);
  for (auto _ : state) {
    double lo = xmin, hi = xmax;
    pakwex(x, ixpak, kValues, nbits, lo, hi, -1);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kValues);
}
BENCHMARK(BM_PakwexUnpack)->Arg(32)->Arg(16)->Arg(8)->Arg(2);

// Density 1: the field to file words and back. ieeeup normalises the
// words in place, so every pass reads the same words.
void BM_Ieeepk(benchmark::State& state) {
  set_machine();
  const std::int64_t n = state.range(0);
  const std::vector<double> x = field();
  std::vector<std::int64_t> words(static_cast<std::size_t>(n));
  for (auto _ : state) {
    ieeepk(n, x, words);
    benchmark::DoNotOptimize(words.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Ieeepk)->Arg(kValues)->Arg(96);

void BM_Ieeeup(benchmark::State& state) {
  set_machine();
  const std::int64_t n = state.range(0);
  std::vector<double> x = field();
  std::vector<std::int64_t> words(static_cast<std::size_t>(n));
  ieeepk(n, x, words);
  for (auto _ : state) {
    ieeeup(n, x, words);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_Ieeeup)->Arg(kValues)->Arg(96);

}  // namespace

BENCHMARK_MAIN();
