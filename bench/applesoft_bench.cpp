// Applesoft statement speed, unpaced, through a slot's real interpreter and
// its machine's own loop: every statement is one turn of the loop
// (`VM::Turn`, as the loop thread takes it), with the inbox checked between
// statements. Each benchmark reports statements per second
// ("items_per_second") and the heap allocations per statement once the
// program runs ("allocs_per_statement"); a real Apple II runs about 1,000
// simple statements a second. Goal: 2 million simple statements (FOR/NEXT,
// GOSUB/RETURN, assignments) a second on one core.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "allocation_count.h"
#include "applesoft_prompt_slot.h"
#include "core/memory/input_view.h"

namespace {

using Slot = ambrel::bench::ApplesoftPromptSlot;
constexpr int kSlot = Slot::kSlot;

// Types the program, then per iteration starts it with RUN (the line
// editor's passes and the direct RUN, untimed) and turns the machine's loop
// until the program ends, counting one statement a turn.
void RunBench(benchmark::State& state, const std::vector<std::string>& program) {
  Slot s;
  s.Type("NEW");
  for (const auto& line : program) s.Type(line);
  long statements = 0;
  std::int64_t allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (char c : std::string("RUN\r")) {
      ambrel::memory::InputView(s.mm).KeyBufferAddNoRedirect(kSlot,
                                                             static_cast<ambrel::memory::Word>(c));
      s.E().Interactive();
    }
    while (s.E().IsRunningDirect()) s.E().RunStatementDirect();
    state.ResumeTiming();
    const std::int64_t before = ambrel::bench::AllocationCount();
    while (s.E().IsRunning() && s.vm->Turn()) ++statements;
    allocations += ambrel::bench::AllocationCount() - before;
  }
  state.SetItemsProcessed(statements);
  state.counters["allocs_per_statement"] =
      statements > 0 ? static_cast<double>(allocations) / static_cast<double>(statements) : 0.0;
}

constexpr double kSimpleStatementsGoal = 2'000'000;

void BM_EmptyForLoop(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 100000: NEXT I"});
  state.counters["goal_items_per_second"] = kSimpleStatementsGoal;
}
BENCHMARK(BM_EmptyForLoop)->Unit(benchmark::kMillisecond);

void BM_GosubReturn(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 20000: GOSUB 100: NEXT", "20 END", "100 RETURN"});
  state.counters["goal_items_per_second"] = kSimpleStatementsGoal;
}
BENCHMARK(BM_GosubReturn)->Unit(benchmark::kMillisecond);

void BM_Assignments(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 20000: A = 1: B = A + 2: C% = B: D = C% * 2: NEXT"});
  state.counters["goal_items_per_second"] = kSimpleStatementsGoal;
}
BENCHMARK(BM_Assignments)->Unit(benchmark::kMillisecond);

void BM_ArithmeticWithSqr(benchmark::State& state) {
  RunBench(state, {"10 FOR I = 1 TO 10000", "20 X = SQR(I) * 2.5 + I / 3 - INT(I / 7)", "30 NEXT"});
}
BENCHMARK(BM_ArithmeticWithSqr)->Unit(benchmark::kMillisecond);

// A user function per statement: each call enters and leaves a call of its
// own around its body.
void BM_UserFunction(benchmark::State& state) {
  RunBench(state, {"10 DEF FN F(X) = X * 2 + 1", "20 FOR I = 1 TO 5000: Y = FN F(I): NEXT"});
}
BENCHMARK(BM_UserFunction)->Unit(benchmark::kMillisecond);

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
