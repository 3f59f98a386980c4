// Record throughput of the unit I/O layer: writing, reading and skipping
// records of the sizes the program moves (a 64 x 96 "FOUR" field at density
// 1, and a 193-latitude "ZONL" cross-section at density 2), in host order and
// converted.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jobenv/unitio.h"

namespace {

std::string bench_file() {
  const char* t = std::getenv("TMPDIR");
  return std::string(t && *t ? t : "/tmp") + "/wavamp-bench-" + std::to_string(getpid());
}

constexpr int kRecords = 256;

// Writes kRecords label + data record pairs of `words` data words.
void write_file(const std::string& path, std::size_t words) {
  std::vector<std::int64_t> label(8, 7), data(words, 3);
  unitio::open_unit(1, path, unitio::Form::binary);
  for (int i = 0; i < kRecords; ++i) {
    unitio::write_record(1, label);
    unitio::write_record(1, data);
  }
  unitio::close_unit(1);
}

void BM_WriteRecords(benchmark::State& state) {
  const std::size_t words = static_cast<std::size_t>(state.range(0));
  unitio::set_convert_setting(state.range(1) ? "swap" : "native");
  const std::string path = bench_file();
  for (auto _ : state) write_file(path, words);
  state.SetBytesProcessed(state.iterations() * kRecords *
                          static_cast<std::int64_t>((words + 8) * 8));
  unlink(path.c_str());
}
BENCHMARK(BM_WriteRecords)->Args({12288, 0})->Args({12288, 1})->Args({99, 0});

void BM_ReadRecords(benchmark::State& state) {
  const std::size_t words = static_cast<std::size_t>(state.range(0));
  unitio::set_convert_setting(state.range(1) ? "swap" : "native");
  const std::string path = bench_file();
  write_file(path, words);
  std::vector<std::int64_t> label(8), data(words);
  unitio::open_unit(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist);
  for (auto _ : state) {
    unitio::rewind_unit(1);
    for (int i = 0; i < kRecords; ++i) {
      unitio::read_record(1, label);
      unitio::read_record(1, data);
    }
    benchmark::DoNotOptimize(data.data());
  }
  unitio::close_unit(1);
  state.SetBytesProcessed(state.iterations() * kRecords *
                          static_cast<std::int64_t>((words + 8) * 8));
  unlink(path.c_str());
}
BENCHMARK(BM_ReadRecords)->Args({12288, 0})->Args({12288, 1})->Args({99, 0});

// Label read, data skipped: what a search for another kind costs.
void BM_SkipRecords(benchmark::State& state) {
  const std::size_t words = static_cast<std::size_t>(state.range(0));
  unitio::set_convert_setting("native");
  const std::string path = bench_file();
  write_file(path, words);
  std::vector<std::int64_t> label(8);
  unitio::open_unit(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist);
  for (auto _ : state) {
    unitio::rewind_unit(1);
    for (int i = 0; i < kRecords; ++i) {
      unitio::read_record(1, label);
      unitio::skip_record(1);
    }
  }
  unitio::close_unit(1);
  state.SetItemsProcessed(state.iterations() * kRecords);
  unlink(path.c_str());
}
BENCHMARK(BM_SkipRecords)->Arg(12288)->Arg(99);

}  // namespace

BENCHMARK_MAIN();
