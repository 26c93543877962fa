// The command shell, unpaced, on a slot's real interpreter: shell words per
// second (a direct line of set words), tokenised lines per second, and the
// start of a one-line shell program by name beside the 50 ms the launch
// waits for the child. Goals: 200,000 shell words a second on one core; a
// launch under 10 ms beside its wait.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <unistd.h>

#include "core/dialect/plus_registrar.h"
#include "core/dialect/shell/dialect_shell.h"
#include "core/interpreter/interpreter_test.h"
#include "core/plus/plus.h"
#include "files/files.h"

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

// One launch of a one-line .bat; "beyond_wait_ms" is the time past the
// launch's own 50 ms wait.
void BM_LaunchBatch(benchmark::State& state) {
  ShellSlot s;
  const std::string folder = "local/shellbench" + std::to_string(::getpid());
  (void)ambrel::files::MkdirViaProvider("/" + folder);
  const std::string text = "display 1\r\n";
  (void)ambrel::files::WriteBytesViaProvider(folder, "one.bat", ambrel::files::Bytes(text.begin(), text.end()));
  s.E().SetWorkDir("/" + folder + "/");
  double beyond = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.D().Launch(&s.E(), "one", {});
    beyond += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() - 50;
    s.E().SetChild(nullptr);
  }
  state.counters["beyond_wait_ms"] = beyond / static_cast<double>(state.iterations());
  (void)ambrel::files::DeleteViaProvider(folder + "/one.bat");
  (void)ambrel::files::DeleteViaProvider(folder);
}
BENCHMARK(BM_LaunchBatch)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
