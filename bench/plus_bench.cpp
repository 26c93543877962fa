// Extended commands: `@mem.peek` calls per second in a running program,
// throttle off (goal 500,000 on one core, and no more allocations per call
// than one evaluation makes), and `RegisterFunctions` per dialect instance
// (goal 5,000 instances per second).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "allocation_count.h"
#include "core/dialect/applesoft/fake_interpreter_test.h"
#include "core/dialect/plus_registrar.h"
#include "core/plus/plus.h"

namespace {

using ambrel::applesoft::testing::FakeInterpreter;

const bool kInstalled = (ambrel::dialect::SetPlusRegistrar(&ambrel::plus::RegisterFunctions), true);

// Statements per second of a loop, with and without the command in it; the
// difference is the command's cost. Allocations are reported per loop turn.
void RunLoop(benchmark::State& state, const std::string& body) {
  long turns = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FakeInterpreter e;
    e.d->SetThrottle(1e9f);
    e.maxSteps = 100'000'000;
    e.Type({"10 FOR I = 1 TO 20000", "20 " + body, "30 NEXT"});
    state.ResumeTiming();
    const std::int64_t before = ambrel::bench::AllocationCount();
    e.Type({"RUN"});
    allocations += ambrel::bench::AllocationCount() - before;
    turns += 20000;
    benchmark::DoNotOptimize(e.echoed);
  }
  state.SetItemsProcessed(turns);
  state.counters["allocs_per_turn"] = static_cast<double>(allocations) / static_cast<double>(turns);
}

void BM_PeekCommandInLoop(benchmark::State& state) { RunLoop(state, "X = @mem.peek{768}"); }
BENCHMARK(BM_PeekCommandInLoop)->Unit(benchmark::kMillisecond);

// The same loop with the built-in PEEK, for the per-evaluation baseline.
void BM_PeekFunctionInLoop(benchmark::State& state) { RunLoop(state, "X = PEEK(768)"); }
BENCHMARK(BM_PeekFunctionInLoop)->Unit(benchmark::kMillisecond);

// One instance's set of 334 objects, filed into a dialect's tables (each
// run replaces the objects of the run before, as a new instance would fill
// fresh tables).
void BM_RegisterFunctions(benchmark::State& state) {
  FakeInterpreter e;
  for (auto _ : state) {
    ambrel::plus::RegisterFunctions(*e.d);
    benchmark::DoNotOptimize(e.d->PlusFunctions.Content.size());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RegisterFunctions)->Unit(benchmark::kMicrosecond);

}  // namespace
