// The command shell, unpaced, on a slot's real interpreter: shell words per
// second (a direct line of set words, and the same words as a stored
// program), tokenised lines per second, and the start of a one-line shell
// program by name beside the 50 ms the launch waits for the child. Goals:
// 200,000 shell words a second on one core; a launch under 10 ms beside
// its wait.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <string>

#include "core/dialect/applesoft/applesoft_slot_driver_test.h"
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

// A launch clears the hi-res page and shows the text page: it needs the
// slot the Applesoft benchmarks run on, with its graphics layers.
struct LaunchSlot {
  LaunchSlot() : vm(ambrel::applesoft::testing::MakeApplesoftSlot(mm, kSlot)) {
    ambrel::dialect::SetShellPlusRegistrar(&ambrel::plus::RegisterShellFunctions);
    ambrel::dialect::SetPlusFactory(&ambrel::plus::NewCommand);
    ambrel::shell::RegisterShell();
    (void)E().Bootstrap("shell", true);
    E().GetDialect()->SetThrottle(1e30f);
  }
  ~LaunchSlot() { ambrel::apple2helpers::TrashCPU(E()); }
  ambrel::interpreter::Interpreter& E() { return vm->Root(); }
  // The typed line run until the shell stands at its prompt again.
  void Line(const std::string& text) {
    (void)E().Parse(text);
    while (E().IsRunning() || E().IsRunningDirect()) {
      if (E().IsRunning()) {
        E().RunStatement();
      } else {
        E().RunStatementDirect();
      }
    }
  }
  static constexpr int kSlot = 3;
  ambrel::memory::MemoryMap mm;
  std::unique_ptr<ambrel::interpreter::VM> vm;
};

// The same words stored as a program and run: each line tokenised once.
void BM_ShellProgramWords(benchmark::State& state) {
  ShellSlot s;
  (void)s.E().Parse("10 set $a = 1");
  for (int i = 0; i < 99; ++i) (void)s.E().Parse(std::to_string(20 + i) + " set $a = $a + 1");
  long words = 0;
  for (auto _ : state) {
    s.E().Run(false);
    words += s.Run();
  }
  state.SetItemsProcessed(words);
}
BENCHMARK(BM_ShellProgramWords)->Unit(benchmark::kMillisecond);

// `one` typed at the prompt starts one.bat, which displays 1 and hands the
// slot back; "beyond_wait_ms" is the time past the launch's own 50 ms. The
// wait sleeps, so the CPU time per iteration is the launch's own work also
// on a loaded machine, where the clock time beyond the wait grows.
void BM_LaunchBatch(benchmark::State& state) {
  LaunchSlot s;
  const std::string folder = "local/shellbench" + std::to_string(::getpid());
  (void)ambrel::files::Files().MkdirViaProvider("/" + folder);
  const std::string text = "display 1\r\n";
  (void)ambrel::files::Files().WriteBytesViaProvider(folder, "one.bat", ambrel::files::Bytes(text.begin(), text.end()));
  s.E().SetWorkDir("/" + folder + "/");
  double beyond = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    s.Line("one");
    beyond += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() - 50;
    if (s.E().GetChild() != nullptr) state.SkipWithError("the program did not hand the slot back");
  }
  state.counters["beyond_wait_ms"] = beyond / static_cast<double>(state.iterations());
  (void)ambrel::files::Files().DeleteViaProvider(folder + "/one.bat");
  (void)ambrel::files::Files().DeleteViaProvider(folder);
}
BENCHMARK(BM_LaunchBatch)->Unit(benchmark::kMillisecond)->Iterations(40);

}  // namespace
