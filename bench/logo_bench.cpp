// Logo's engine, unpaced (as FAST runs it), on a dialect without a slot.
// Goals: 500,000 statements a second on one core, a typed line beside 200
// procedures that call an undefined name in under 2 ms, 1,000 routine
// spawns a second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/dialect/logo/dialect_logo.h"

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
    (void)d->Parse(nullptr, "make \"x 0");
    (void)d->Parse(nullptr, "repeat 100000 [make \"x :x + 1]");
  }
  state.SetItemsProcessed(state.iterations() * 100001);
}
BENCHMARK(BM_RepeatMake)->Unit(benchmark::kMillisecond);

void BM_Deep500(benchmark::State& state) {
  auto d = Unpaced();
  for (const char* l : {"to deep :n", "if :n = 0 [output 0]", "output deep :n - 1", "end"})
    (void)d->Parse(nullptr, l);
  for (auto _ : state) (void)d->Parse(nullptr, "make \"r deep 500");
  state.SetItemsProcessed(state.iterations() * 1001);
}
BENCHMARK(BM_Deep500)->Unit(benchmark::kMillisecond);

void BM_LineBesideUnresolvedProcedures(benchmark::State& state) {
  auto d = Unpaced();
  for (int i = 0; i < 200; ++i) {
    (void)d->Parse(nullptr, "to p" + std::to_string(i) + " :a");
    (void)d->Parse(nullptr, "repeat 4 [make \"q :a + 1 nothere :q]");
    (void)d->Parse(nullptr, "end");
  }
  for (auto _ : state) (void)d->Parse(nullptr, "make \"a 1");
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

}  // namespace
