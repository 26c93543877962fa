// Integer BASIC, unpaced, on a slot's real interpreter: statements per
// second of a FOR loop of arithmetic, 9-token expressions, typing 500
// lines (each rewrites the program image), one image rewrite by program
// size, and loading 2,000 lines. Goal: a
// million simple statements a second on one core; image rewrites linear in
// the program's size. The machine ran about 1,000 statements a second.
#include <benchmark/benchmark.h>

#include <string>

#include "core/dialect/appleinteger/dialect_appleinteger.h"
#include "core/dialect/appleinteger/registration.h"
#include "core/interpreter/interpreter_test.h"

namespace {

using ambrel::appleinteger::DialectAppleInteger;
using ambrel::interpreter::testing::Slot;

struct IntegerSlot : Slot {
  IntegerSlot() {
    ambrel::appleinteger::RegisterAppleInteger();
    (void)E().Bootstrap("int", true);
    // No pause after any statement: the loop measures the statements alone.
    E().GetDialect()->SetThrottle(1e30f);
  }
  DialectAppleInteger& D() { return static_cast<DialectAppleInteger&>(*E().GetDialect()); }
  // Runs the direct line or program to its end; the statements stepped (a
  // step that finds the interpreter still waiting runs none).
  long Run() {
    long n = 0;
    while (E().IsRunning() || E().IsRunningDirect()) {
      if (E().IsWaiting()) continue;
      if (E().IsRunning()) {
        E().RunStatement();
      } else {
        E().RunStatementDirect();
      }
      ++n;
    }
    return n;
  }
};

void BM_ForLoopArithmetic(benchmark::State& state) {
  IntegerSlot s;
  (void)s.E().Parse("10 FOR I=1 TO 30000: A=A+I MOD 7: NEXT I");
  long statements = 0;
  for (auto _ : state) {
    (void)s.E().Parse("RUN");
    statements += s.Run();
  }
  state.SetItemsProcessed(statements);
}
BENCHMARK(BM_ForLoopArithmetic)->Unit(benchmark::kMillisecond);

void BM_NineTokenExpression(benchmark::State& state) {
  IntegerSlot s;
  (void)s.E().Parse("A=3: B=4: C=5: D=6");
  s.Run();
  const auto tokens = s.D().TokenizeText("A+B*C-D/2+7 MOD 3");
  const ambrel::interfaces::Caller caller(s.E());
  for (auto _ : state) benchmark::DoNotOptimize(s.D().ParseTokensForResult(caller, tokens));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_NineTokenExpression);

void BM_Type500Lines(benchmark::State& state) {
  IntegerSlot s;
  for (auto _ : state) {
    for (int i = 1; i <= 500; ++i)
      (void)s.E().Parse(std::to_string(i * 10) + " PRINT \"LINE\";I: A=A+1");
  }
  state.SetItemsProcessed(state.iterations() * 500);
}
BENCHMARK(BM_Type500Lines)->Unit(benchmark::kMillisecond);

// One rewrite of the image below $9600 for a program of n lines: the cost
// grows with n alone (the fitted complexity shows it).
void BM_ImageRewrite(benchmark::State& state) {
  IntegerSlot s;
  const auto n = static_cast<int>(state.range(0));
  for (int i = 1; i <= n; ++i) (void)s.E().Parse(std::to_string(i) + " PRINT \"LINE\";I: A=A+1");
  for (auto _ : state) s.D().WriteImage(s.E());
  state.SetComplexityN(n);
}
BENCHMARK(BM_ImageRewrite)->Arg(250)->Arg(500)->Arg(1000)->Arg(2000)->Complexity(benchmark::oN);

void BM_Load2000Lines(benchmark::State& state) {
  IntegerSlot s;
  std::string text;
  for (int i = 1; i <= 2000; ++i)
    text += std::to_string(i * 10) + " FOR I=1 TO 10: PRINT \"LINE\";I: NEXT I\r\n";
  for (auto _ : state) {
    s.E().SetFeedBuffer(text);
    (void)s.E().Parse("LOAD \"!\"");
    s.Run();
  }
  state.SetItemsProcessed(state.iterations() * 2000);
}
BENCHMARK(BM_Load2000Lines)->Unit(benchmark::kMillisecond);

}  // namespace
