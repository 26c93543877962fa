// Logo's engine, unpaced (as FAST runs it), on a dialect without a slot,
// and its primitives, printing on a slot's text screen.
// Goals: 500,000 statements a second on one core, a typed line beside 200
// procedures that call an undefined name in under 2 ms, 1,000 routine
// spawns a second; 500,000 primitive calls, 200,000 printed characters and
// 100,000 channel values a second, a load of 1,000 procedures 20 times a
// second, and slow pacing at 1,000 ± 20 statements a second.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "core/dialect/logo/dialect_logo.h"
#include "core/dialect/logo/logo_test.h"
#include "files/files.h"

namespace {

using ambrel::logo::DialectLogo;
using ambrel::logo::NewDialectLogo;

std::shared_ptr<DialectLogo> Unpaced() {
  auto d = NewDialectLogo();
  d->Driver->InstDelay = std::chrono::nanoseconds(0);
  return d;
}

void BM_RepeatMake(benchmark::State& state) {
  auto d = Unpaced();
  for (auto _ : state) {
    (void)d->Parse(std::nullopt, "make \"x 0");
    (void)d->Parse(std::nullopt, "repeat 100000 [make \"x :x + 1]");
  }
  state.SetItemsProcessed(state.iterations() * 100001);
  state.counters["goal_items_per_second"] = 500'000;
}
BENCHMARK(BM_RepeatMake)->Unit(benchmark::kMillisecond);

void BM_Deep500(benchmark::State& state) {
  auto d = Unpaced();
  for (const char* l : {"to deep :n", "if :n = 0 [output 0]", "output deep :n - 1", "end"})
    (void)d->Parse(std::nullopt, l);
  for (auto _ : state) (void)d->Parse(std::nullopt, "make \"r deep 500");
  state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(BM_Deep500)->Unit(benchmark::kMillisecond);

void BM_LineBesideUnresolvedProcedures(benchmark::State& state) {
  auto d = Unpaced();
  for (int i = 0; i < 200; ++i) {
    (void)d->Parse(std::nullopt, "to p" + std::to_string(i) + " :a");
    (void)d->Parse(std::nullopt, "repeat 4 [make \"q :a + 1 nothere :q]");
    (void)d->Parse(std::nullopt, "end");
  }
  for (auto _ : state) (void)d->Parse(std::nullopt, "make \"a 1");
}
BENCHMARK(BM_LineBesideUnresolvedProcedures)->Unit(benchmark::kMicrosecond);

// Routines started in batches as large as a slot allows, then waited for:
// the wall-clock rate of starting, running and ending them. The wait looks
// every 5 ms, so a batch pays at most that once.
void BM_RoutineSpawn(benchmark::State& state) {
  auto d = Unpaced();
  ambrel::types::TokenList body = *d->Driver->Parse(*d->Lexer, "make \"y 1");
  constexpr int kBatch = 60;
  for (auto _ : state) {
    for (int i = 0; i < kBatch; ++i) {
      auto id = d->Driver->SpawnCoroutine(&body);
      benchmark::DoNotOptimize(id);
    }
    (void)d->Driver->WaitAllCoroutines();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RoutineSpawn)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LexLine(benchmark::State& state) {
  auto d = Unpaced();
  for (auto _ : state) {
    auto r = d->Driver->Parse(*d->Lexer, "repeat 4 [fd :size rt 90] print sum 1 2 + :x * 3");
    benchmark::DoNotOptimize(r);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LexLine)->Unit(benchmark::kMicrosecond);

// Reporters and a command in a loop: each pass calls MAKE, COUNT, LPUT,
// ITEM and SUM. Counters: primitive calls a second, heap allocations per
// call.
void BM_ReportersInLoop(benchmark::State& state) {
  auto d = Unpaced();
  (void)d->Parse(std::nullopt, "make \"x 0");
  constexpr int kPasses = 20000, kCalls = 5;
  const std::int64_t before = ambrel::bench::AllocationCount();
  for (auto _ : state)
    (void)d->Parse(std::nullopt, "repeat 20000 [make \"x sum count lput 1 [a b c] item 2 [4 5 6]]");
  const double calls = static_cast<double>(state.iterations()) * kPasses * kCalls;
  state.SetItemsProcessed(static_cast<std::int64_t>(calls));
  state.counters["allocs/call"] = static_cast<double>(ambrel::bench::AllocationCount() - before) / calls;
}
BENCHMARK(BM_ReportersInLoop)->Unit(benchmark::kMillisecond);

// Run with --benchmark_repetitions=N, these also report the fastest and the
// slowest of the N runs beside the median.
void WithSpread(benchmark::internal::Benchmark* b) {
  b->ComputeStatistics("min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); })
      ->ComputeStatistics("max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
}

// A list of 10,000 items built one LPUT at a time. Goal: about 60 ms.
void BM_LputBuild(benchmark::State& state) {
  auto d = Unpaced();
  for (auto _ : state) {
    (void)d->Parse(std::nullopt, "make \"l []");
    (void)d->Parse(std::nullopt, "repeat 10000 [make \"l lput repcount :l]");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LputBuild)->Unit(benchmark::kMillisecond)->Apply(WithSpread);

// The same build reading the list as it grows (COUNT, FIRST, ITEM), then
// taking it apart one BUTFIRST at a time: none of these copies the list.
void BM_LputBuildReadAndTakeApart(benchmark::State& state) {
  auto d = Unpaced();
  for (auto _ : state) {
    (void)d->Parse(std::nullopt, "make \"l []");
    (void)d->Parse(std::nullopt,
                   "repeat 10000 [make \"l lput repcount :l make \"n count :l make \"f first :l "
                   "make \"i item :n :l]");
    (void)d->Parse(std::nullopt, "repeat 10000 [make \"l butfirst :l]");
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_LputBuildReadAndTakeApart)->Unit(benchmark::kMillisecond)->Apply(WithSpread);

// Long prints onto a slot's text screen: characters a second.
void BM_LongPrint(benchmark::State& state) {
  ambrel::logo::testing::LogoSlot slot(7);
  const std::string line = "print [" + std::string(60, 'a') + " " + std::string(60, 'b') + "]";
  const std::int64_t chars = 60 + 1 + 60 + 3;  // the list, its blank, CR LF
  for (auto _ : state) (void)slot.E().Parse("repeat 100 [" + line + "]");
  state.SetItemsProcessed(state.iterations() * 100 * chars);
}
BENCHMARK(BM_LongPrint)->Unit(benchmark::kMillisecond);

// A workspace of 1,000 procedures loaded from its file.
void BM_Load1000Procedures(benchmark::State& state) {
  auto d = Unpaced();
  std::string text;
  for (int i = 0; i < 1000; ++i)
    text += "to p" + std::to_string(i) + " :a\r\nrepeat 4 [make \"q :a + 1]\r\noutput :q\r\nend\r\n";
  const std::string name = "benchws" + std::to_string(::getpid());
  (void)ambrel::files::Files().WriteBytesViaProvider("local", name + ".lgo", ambrel::files::Bytes(text.begin(), text.end()));
  d->SilentDefines = true;
  for (auto _ : state) (void)d->Parse(std::nullopt, "load \"/local/" + name);
  (void)ambrel::files::Files().DeleteViaProvider("local/" + name + ".lgo");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Load1000Procedures)->Unit(benchmark::kMillisecond);

// Values through a channel from a routine to the line that receives them,
// on a slot that runs fast (its routines too).
void BM_ChannelTraffic(benchmark::State& state) {
  ambrel::logo::testing::LogoSlot slot(8);
  (void)slot.E().Parse("channel \"c");
  for (auto _ : state) {
    (void)slot.E().Parse("logo [repeat 20000 [transmit \"c repcount]]");
    (void)slot.E().Parse("repeat 20000 [make \"v receive \"c]");
  }
  state.SetItemsProcessed(state.iterations() * 20000);
}
BENCHMARK(BM_ChannelTraffic)->Unit(benchmark::kMillisecond)->UseRealTime();

// Slow pacing: the driver's own 1 ms between statements, in real time.
void BM_SlowPacing(benchmark::State& state) {
  auto d = NewDialectLogo();
  for (auto _ : state) (void)d->Parse(std::nullopt, "repeat 1000 [make \"x 1]");
  state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(BM_SlowPacing)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
