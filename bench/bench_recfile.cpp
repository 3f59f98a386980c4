// The cost of writing one output cross-section, the record the program
// writes most: putfld2 of 96 values (one per latitude of a T63 grid) as a
// "ZONL" record at densities 1 and 2, label and data record framed into the
// unit buffer and moved to /dev/null, so that only the program's own work
// per record is measured. Records per second.
#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "recfile/field.h"
#include "recformat/label.h"

namespace {

constexpr std::int64_t kLatitudes = 96;

void BM_Putfld2CrossSection(benchmark::State& state) {
  const std::int64_t npack = state.range(0);
  unitio::open_unit(2, "/dev/null", unitio::Form::binary);
  std::array<std::int64_t, recformat::kLabelWords + 200> ibuf{};
  std::vector<double> g(193);
  for (std::int64_t j = 0; j < kLatitudes; ++j) {
    g[static_cast<std::size_t>(j)] = 3.0 + std::sin(0.1 * static_cast<double>(j));
  }
  setlab(ibuf, nc4to8("ZONL"), 0, nc4to8("TEMP"), 500, kLatitudes, 1, 0, npack);
  const bool keep = state.range(1) == 1;
  for (auto _ : state) {
    if (keep) {
      putfld2_const(2, g, ibuf, 193);
    } else {
      putfld2(2, g, ibuf, 193);
    }
    benchmark::ClobberMemory();
  }
  unitio::close_unit(2);
  state.SetItemsProcessed(state.iterations());
}
// /1/0 and /2/0 through putfld2, /1/1 and /2/1 through putfld2_const (the
// values left as they are), as wavamp writes its cross-sections.
BENCHMARK(BM_Putfld2CrossSection)->Args({1, 0})->Args({2, 0})->Args({1, 1})->Args({2, 1});

}  // namespace

BENCHMARK_MAIN();
