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

// Turns per second of a loop, with and without the command in it; the
// difference is the command's cost. Allocations are reported per loop turn.
// The slot and its program are made once: each iteration runs it again.
void RunLoop(benchmark::State& state, const std::string& body) {
  FakeInterpreter e;
  e.d->SetThrottle(1e9f);
  e.maxSteps = 1'000'000'000;
  e.Type({"10 FOR I = 1 TO 20000", "20 " + body, "30 NEXT"});
  long turns = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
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

// The loop around the call: the statement with a constant.
void BM_LoopWithoutCall(benchmark::State& state) { RunLoop(state, "X = 768"); }
BENCHMARK(BM_LoopWithoutCall)->Unit(benchmark::kMillisecond);

// The command alone, called as an expression calls it: calls per second on
// one core and allocations per call.
void BM_PeekCommandCall(benchmark::State& state) {
  FakeInterpreter e;
  auto f = e.d->PlusFunctions.GetFunctionByNameContext("", "@mem.peek{").function;
  const auto address = ambrel::types::NewToken(ambrel::types::TokenType::NUMBER, "768");
  std::int64_t allocations = 0;
  for (auto _ : state) {
    const std::int64_t before = ambrel::bench::AllocationCount();
    ambrel::types::TokenList args;
    args.Push(address);
    f->SetEntity(&e);
    f->SetQuery(true);
    (void)f->FunctionExecute(&args);
    f->SetQuery(false);
    benchmark::DoNotOptimize(f->GetStack()->Pop());
    allocations += ambrel::bench::AllocationCount() - before;
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["allocs_per_call"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_PeekCommandCall);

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
