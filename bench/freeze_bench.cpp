// Freeze snapshots of a full slot: capture and save (`NewFreezeState` +
// `SaveToBytes`) and load and restore (`LoadFromBytes` + `Apply`) of a
// slot built from the //e profile with its 64K of RAM holding a program
// and its screens drawn, with its drives empty and with a 140K disk in
// drive 1 (held as a bit stream, so the snapshot carries its WOZ image).
// Reported: milliseconds per operation and the snapshot's size. Goal: each
// under 200 ms on one core.
#include <benchmark/benchmark.h>

#include "freeze/freeze_test.h"
#include "freeze/freezestate.h"

namespace {

using ambrel::freeze::FreezeState;
using ambrel::freeze::testing::Machine;

void BM_FreezeSave(benchmark::State& state) {
  Machine m(2, state.range(0) != 0);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto out = ambrel::freeze::NewFreezeState(m.s.E(), false).SaveToBytes();
    bytes = out ? out->size() : 0;
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_FreezeSave)->Arg(0)->Arg(1)->ArgName("disks")->Unit(benchmark::kMillisecond);

void BM_FreezeRestore(benchmark::State& state) {
  Machine from(2, state.range(0) != 0), to(3, false);
  auto bytes = ambrel::freeze::NewFreezeState(from.s.E(), false).SaveToBytes();
  if (!bytes) {
    state.SkipWithError(bytes.error().message().c_str());
    return;
  }
  for (auto _ : state) {
    FreezeState st;
    if (auto err = st.LoadFromBytes(*bytes); err) state.SkipWithError(err.message().c_str());
    if (auto err = st.Apply(to.s.E()); err) state.SkipWithError(err.message().c_str());
  }
  state.counters["bytes"] = static_cast<double>(bytes->size());
}
BENCHMARK(BM_FreezeRestore)->Arg(0)->Arg(1)->ArgName("disks")->Unit(benchmark::kMillisecond);

}  // namespace
