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
  std::array<std::int64_t, kLabelWords + 200> ibuf{};
  std::vector<double> g(193);
  for (std::int64_t j = 0; j < kLatitudes; ++j) {
    g[static_cast<std::size_t>(j)] = 3.0 + std::sin(0.1 * static_cast<double>(j));
  }
  setlab(ibuf, nc4to8("ZONL"), 0, nc4to8("TEMP"), 500, kLatitudes, 1, 0, npack);
  for (auto _ : state) {
    putfld2(2, g, ibuf, 193);
    benchmark::ClobberMemory();
  }
  unitio::close_unit(2);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Putfld2CrossSection)->Arg(1)->Arg(2);

}  // namespace

BENCHMARK_MAIN();
