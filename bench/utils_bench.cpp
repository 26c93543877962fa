// Number printing runs for every number a BASIC program shows.
#include <benchmark/benchmark.h>

#include "utils/numbers.h"

namespace {

void BM_FormatApple(benchmark::State& state) {
  double v = 1.0 / 3;
  for (auto _ : state) {
    benchmark::DoNotOptimize(ambrel::utils::FormatApple(v));
    v += 0.001;
  }
}
BENCHMARK(BM_FormatApple);

void BM_StrToFloat64(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ambrel::utils::StrToFloat64(" 12 345.678E-2"));
}
BENCHMARK(BM_StrToFloat64);

}  // namespace
