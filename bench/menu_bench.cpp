// The on-screen menu on a plain slot: the root box and the largest
// submenu (the preset list, 18 rows) drawn with their refresh hooks, the
// whole tree built as each opening builds it, and the machine-profile
// list read from the built-in assets. Figures are per second of host
// time; the draws also count the heap allocations they make once warm.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <functional>

#include "allocation_count.h"
#include "core/hardware/apple2helpers/slot_test.h"
#include "ui/machines.h"
#include "ui/menu_parts.h"

namespace {

using namespace ambrel;
using apple2helpers::testing::TestSlot;

ui::Opening Prepared(TestSlot& s) {
  ui::Opening o(s, *s.GetMemoryMap(), 1);
  o.settingsFolders.assign(16, "01_empty");
  o.settingsFolders[4] = "05_Work";
  o.machines = ui::GetMachineList();
  o.TakeProfile("apple2e-en.yaml");
  return o;
}

void Draws(benchmark::State& state, const std::function<ui::Menu&(ui::Menu&)>& pick) {
  TestSlot s(1);
  ui::Opening o = Prepared(s);
  ui::MenuPtr root = ui::BuildTree(o);
  // The display as an opening leaves it: without it the boxes would not
  // fit the grid and every row would scroll the screen.
  ui::ClearOSDForMenu(s);
  ui::Menu& m = pick(*root);
  for (int i = 0; i < 3; ++i) m.Draw(s);
  const std::int64_t before = bench::AllocationCount();
  for (auto _ : state) m.Draw(s);
  state.counters["draws/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["allocs/draw"] = static_cast<double>(bench::AllocationCount() - before) /
                                  static_cast<double>(std::max<benchmark::IterationCount>(1, state.iterations()));
}

void BM_MenuRootDraw(benchmark::State& state) {
  Draws(state, [](ui::Menu& root) -> ui::Menu& {
    root.X = 1;
    root.Y = 1;
    return root;
  });
}
BENCHMARK(BM_MenuRootDraw)->Unit(benchmark::kMicrosecond);

void BM_MenuPresetListDraw(benchmark::State& state) {
  Draws(state, [](ui::Menu& root) -> ui::Menu& {
    ui::Menu& list = *root.Find("presets")->Find("load");
    list.X = 26;
    list.Y = 7;
    return list;
  });
}
BENCHMARK(BM_MenuPresetListDraw)->Unit(benchmark::kMicrosecond);

void BM_MenuTreeBuild(benchmark::State& state) {
  TestSlot s(1);
  ui::Opening o = Prepared(s);
  for (auto _ : state) benchmark::DoNotOptimize(ui::BuildTree(o));
  state.counters["trees/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MenuTreeBuild)->Unit(benchmark::kMicrosecond);

void BM_GetMachineList(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(ui::GetMachineList());
  state.counters["lists/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GetMachineList)->Unit(benchmark::kMillisecond);

}  // namespace
