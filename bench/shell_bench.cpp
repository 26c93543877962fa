// The command shell, unpaced, on a slot's real interpreter: shell words per
// second (a direct line of set words) and tokenised lines per second. Goal:
// 200,000 shell words a second on one core.
#include <benchmark/benchmark.h>

#include <string>

#include "core/dialect/plus_registrar.h"
#include "core/dialect/shell/dialect_shell.h"
#include "core/interpreter/interpreter_test.h"
#include "core/plus/plus.h"

namespace {

using ambrel::interpreter::testing::Slot;
using ambrel::shell::DialectShell;

struct ShellSlot : Slot {
  ShellSlot() {
    ambrel::dialect::SetShellPlusRegistrar(&ambrel::plus::RegisterShellFunctions);
    ambrel::dialect::SetPlusFactory(&ambrel::plus::NewCommand);
    ambrel::shell::RegisterShell();
    (void)E().Bootstrap("shell", true);
    // No pause after any word: the loop measures the words alone.
    E().GetDialect()->SetThrottle(1e30f);
  }
  DialectShell& D() { return static_cast<DialectShell&>(*E().GetDialect()); }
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

void BM_ShellWords(benchmark::State& state) {
  ShellSlot s;
  std::string line = "set $a = 1";
  for (int i = 0; i < 99; ++i) line += " : set $a = $a + 1";
  long words = 0;
  for (auto _ : state) {
    (void)s.E().Parse(line);
    words += s.Run();
  }
  state.SetItemsProcessed(words);
}
BENCHMARK(BM_ShellWords)->Unit(benchmark::kMillisecond);

void BM_TokeniseLine(benchmark::State& state) {
  ShellSlot s;
  const auto line = ambrel::runestring::Cast("ls /local/games/*.bas : display 7 / 2 + abs(-5) : set $n = \"x\"");
  for (auto _ : state) benchmark::DoNotOptimize(s.D().Tokenize(line));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TokeniseLine);

}  // namespace
