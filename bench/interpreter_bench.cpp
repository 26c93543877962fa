// The slot runtime's speed: statements per second of the program step with
// the tests' small language (no pacing of its own), with no and with two
// armed triggers; and the round trip of a task ("vm.memory.set") through a
// machine's inbox while the slot is idle at its prompt, runs a statement
// loop, or runs 6502 code. Goals: 5 million trivial statements a second on
// one core; a round trip under 1 ms at p99 on an idle slot.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

#include "core/interpreter/interpreter_test.h"

namespace {

using ambrel::interpreter::testing::Slot;
using ambrel::interpreter::testing::Words;
using ambrel::types::EntityState;

void BM_RunStatement(benchmark::State& state) {
  Slot s;
  s.E().Parse("10 nop : nop : nop : nop : nop : nop : nop : goto 10");
  s.E().Run(false);
  // Conditions that stay false: peek( 50 ) reads 0.
  for (int i = 0; i < state.range(0); ++i) s.E().Triggers().Add(2, Words("peek( 50 )"), 10);
  for (auto _ : state) s.E().RunStatement();
  state.SetItemsProcessed(state.iterations());
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RunStatement)->Arg(0)->Arg(2)->ArgName("triggers");

enum Load { kIdle = 0, kStatements = 1, kMachineCode = 2 };

void BM_TaskRoundTrip(benchmark::State& state) {
  Slot s;
  switch (state.range(0)) {
    case kIdle:
      s.E().SetState(EntityState::kStopped);
      break;
    case kStatements:
      s.E().Parse("10 nop : goto 10");
      s.E().Run(false);
      break;
    case kMachineCode:
      // JMP $0300: a loop the processor runs until it is halted.
      for (auto [a, b] : {std::pair{0x300, 0x4C}, std::pair{0x301, 0x00}, std::pair{0x302, 0x03}}) {
        s.mm.WriteInterpreterMemory(2, a, b);
      }
      s.E().SetState(EntityState::kRunningInteractive);
      s.E().Start6502(0x300, 0, 0, 0, 0, 0x1FF);
      break;
  }
  s.vm->Start();
  std::vector<double> micros;
  std::int64_t n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    auto reply = s.vm->ExecuteRequest("vm.memory.set", {std::int64_t{50}, ++n & 0xFF});
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(reply);
    micros.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  s.vm->Stop();
  std::sort(micros.begin(), micros.end());
  auto at = [&](double q) { return micros[static_cast<std::size_t>(q * (micros.size() - 1))]; };
  state.counters["p50_us"] = at(0.5);
  state.counters["p99_us"] = at(0.99);
}
BENCHMARK(BM_TaskRoundTrip)
    ->Arg(kIdle)
    ->Arg(kStatements)
    ->Arg(kMachineCode)
    ->ArgName("load")
    ->Iterations(2000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
