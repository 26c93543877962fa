// Scan-line decoding runs for every changed line of every drawn frame, and
// a turtle drawing is replayed in full on every render.
#include <benchmark/benchmark.h>

#include <vector>

#include "core/hires/dhr.h"
#include "core/hires/hgr.h"
#include "core/types/turtle.h"
#include "core/types/vectors.h"

namespace {

using namespace ambrel;

// Times decoding one hi-res and one double hi-res line into 32-bit values, and rendering a
// turtle's command list. Input is filled once, before the timed loop, so iterations repeat the
// same work on the same buffers. DoNotOptimize keeps the decoded output from being dropped as
// unused.
void BM_HiresScanLine(benchmark::State& state) {
  std::vector<std::uint64_t> row(40);
  // One byte per 64-bit word. As 73 is odd, the 40 values all differ: 11, 84, 157, 230, then 303
  // wraps to 47.
  for (int i = 0; i < 40; ++i) row[i] = (i * 73 + 11) & 0xFF;
  std::vector<std::uint32_t> out(280);
  for (auto _ : state) {
    hires::DecodeHiresLine(row, false, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HiresScanLine);

void BM_DoubleHiresScanLine(benchmark::State& state) {
  std::vector<std::uint64_t> row(80);
  for (int i = 0; i < 80; ++i) row[i] = (i * 37 + 5) & 0xFF;
  std::vector<std::uint32_t> out(560);
  for (auto _ : state) {
    hires::DecodeDoubleHiresLine(row, false, state.range(0) != 0, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["lines/s"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                 benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DoubleHiresScanLine)->Arg(0)->Arg(1);

void BM_TurtleReplay(benchmark::State& state) {
  auto mem = types::NewWordVector(0x10000);
  types::VectorBuffer vb(0x20000, 0x10000, mem);
  types::Turtle& t = vb.GetTurtle(1);
  // Even steps add command 5 with 1.0, odd ones command 10 with 3.0, so 1000 steps hold 500 of
  // each.
  for (int i = 0; i < state.range(0); ++i) t.AddCommand(i % 2 == 0 ? 5 : 10, i % 2 == 0 ? 1.0f : 3.0f);
  for (auto _ : state) {
    auto err = vb.Render();
    if (err) state.SkipWithError(err.message().c_str());
  }
  state.counters["steps"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_TurtleReplay)->Arg(1000)->Arg(8000)->Unit(benchmark::kMicrosecond);

}  // namespace
