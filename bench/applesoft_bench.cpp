// Applesoft statement speed, unpaced, through the stand-in interpreter of
// the dialect's tests. Each benchmark reports statements per second
// ("items_per_second"); a real Apple II runs about 1,000 simple statements
// a second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "core/dialect/applesoft/fake_interpreter_test.h"

namespace {

using ambrel::applesoft::testing::FakeInterpreter;

void RunBench(benchmark::State& state, const std::vector<std::string>& program) {
  long statements = 0;
  for (auto _ : state) {
    state.PauseTiming();
    FakeInterpreter e;
    e.d->SetThrottle(1e9f);
    e.maxSteps = 100'000'000;
    e.Type(program);
    e.steps = 0;
    state.ResumeTiming();
    e.Type({"RUN"});
    statements += e.steps;
    benchmark::DoNotOptimize(e.echoed);
  }
  state.SetItemsProcessed(statements);
}

void BM_EmptyForLoop(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 100000: NEXT I"});
}
BENCHMARK(BM_EmptyForLoop)->Unit(benchmark::kMillisecond);

void BM_ArithmeticWithSqr(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 10000", "20 X = SQR(I) * 2.5 + I / 3 - INT(I / 7)", "30 NEXT"});
}
BENCHMARK(BM_ArithmeticWithSqr)->Unit(benchmark::kMillisecond);

void BM_StringConcatenation(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 5000", "20 A$ = \"AB\" + STR$(I) + \"CD\"",
                   "30 IF I - INT(I / 500) * 500 = 0 THEN F = FRE(0)", "40 NEXT"});
}
BENCHMARK(BM_StringConcatenation)->Unit(benchmark::kMillisecond);

// The string-array pass should grow linearly with the number of strings.
void BM_StringArray(benchmark::State& state) {
  const std::string n = std::to_string(state.range(0));
  RunBench(state, {"10 DIM A$(" + n + ")", "20 FOR I = 0 TO " + n + ": A$(I) = STR$(I): NEXT",
                   "30 F = FRE(0)"});
}
BENCHMARK(BM_StringArray)->Arg(250)->Arg(500)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_GosubReturn(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 20000: GOSUB 100: NEXT", "20 END", "100 RETURN"});
}
BENCHMARK(BM_GosubReturn)->Unit(benchmark::kMillisecond);

void BM_Sieve(benchmark::State& state) {
  RunBench(state, {"10 S = 8190: DIM F%(8191): C = 0", "20 FOR I = 0 TO S: F%(I) = 1: NEXT I",
                   "30 FOR I = 0 TO S", "40 IF F%(I) = 0 THEN 80", "50 P = I + I + 3: K = I + P",
                   "60 IF K <= S THEN F%(K) = 0: K = K + P: GOTO 60", "70 C = C + 1", "80 NEXT I",
                   "90 PRINT C"});
}
BENCHMARK(BM_Sieve)->Unit(benchmark::kMillisecond);

void BM_PrintThroughput(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 5000: PRINT I; \" \"; I / 3: NEXT"});
}
BENCHMARK(BM_PrintThroughput)->Unit(benchmark::kMillisecond);

}  // namespace
